#pragma once

#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The icon picker's symbol categories and lists, and the icons of the library and external-folder
// sidebar rows. It keeps no state of its own, so the lists may be built on a background queue;
// row icons are made on the main thread.
class QMRSFSymbolHelper
{
public:
    // Node kinds of sidebar rows that choose their image (see createIconByIconType).
    enum IconType : qint64 {
        kIconTypeSiteCategory = 11,
        kIconTypeGeneralCategory = 12,
        kIconTypeSubCategory = 13,
        kIconTypeTrash = 14,
        kIconTypeAll = 15,
        kIconTypeTrashAlso = 16,
        kIconTypeRecent = 18,
        kIconTypeUncategorised = 19,
        kIconTypeFile = 50,
        kIconTypeTags = 99,
    };
    enum FolderType : qint64 {
        kFolderTypeLink = 2,
        kFolderTypeCloud = 5,
    };

    static constexpr qreal kRowSymbolPointSize = 15;

    static QMRSFSymbolHelper &shared();

    // The 26 category names, "sf_all" first.
    QStringList fetchSFSymbolCatsData() const;
    // Each category's usable symbol names ("sf_all": every symbol).
    QMap<QString, QStringList> fetchSFSymbolListData() const;
    // The symbol names listed for the category; nothing when the category or the icon set is
    // unknown.
    std::optional<QStringList> fetchSymboolDataWithFileName(const QString &category) const;
    // The category's non-empty names that are in `allArr`, in the category's order.
    QStringList fetchAvailableSymboolDataWithFileName(const QString &category, const QStringList &allArr) const;

    // The image of a sidebar row: for a library row the chosen symbol (or the default one of its
    // kind) in the label colour, else the application's image for its kind, "_dark" variant when
    // `isDark`. A null image when the image is missing.
    QImage createIconByIconType(qint64 iconType, qint64 folderType, bool isLib, const QString &sfSymbolName,
                                bool isDark) const;

    // The application image name a row falls back to (library table and external-folder rule).
    static QString libraryImageName(qint64 iconType);
    static QString externalImageName(qint64 iconType, qint64 folderType);
    // The symbol a library row shows when none was chosen: "folder" for sub-categories,
    // "network" for static-site categories, none for the rest.
    static QString defaultSymbolName(qint64 iconType);
};
