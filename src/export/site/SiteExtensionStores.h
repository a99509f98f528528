#pragma once

#include "export/site/QMRLibraryCatExtensionItemManager.h"
#include "export/site/QMRLibraryDocumentExtensionItemManager.h"

#include <QHash>
#include <QPair>
#include <QString>

#include <memory>

namespace velto::platform {
class NotificationCenter;
}

// The definition stores of every site category the panes have asked for, and the merge of a
// site theme's own definitions ("extensions/site.json", "extensions/document.json") into a
// category's list. The application controller owns one and forwards its operations here.
//
// A store is made on the first request for a library database file and a category and kept
// for the life of the process, so every pane editing one category works on the same items.
class SiteExtensionStores
{
public:
    // The user's site-theme folder and the bundled one, which the merge looks in by theme name.
    SiteExtensionStores(QString userThemesFolder, QString bundledThemesFolder,
                        velto::platform::NotificationCenter *center = nullptr);

    // The store of that category in that library; none without a database manager.
    std::shared_ptr<QMRLibraryCatExtensionItemManager>
    catExtensionItemManagerWithDBManager(const std::shared_ptr<QMRDBManager> &dbManager, qint64 uuid);
    std::shared_ptr<QMRLibraryDocumentExtensionItemManager>
    documentExtensionItemManagerWithDBManager(const std::shared_ptr<QMRDBManager> &dbManager, qint64 uuid);

    // The effective list of a category whose theme is `themeName`: the category's own items
    // whose names the theme does not define, then the theme's items (marked as theme items, the
    // first of each name). Without a theme name, theme folder, readable file or valid JSON,
    // `mergeArray` itself. A theme name that is not one path component means the default theme.
    QMRLibraryExtensionItem::List siteExtensionWithThemeName(const QString &themeName,
                                                            const QMRLibraryExtensionItem::List &mergeArray) const;
    QMRLibraryExtensionItem::List documentExtensionWithThemeName(const QString &themeName,
                                                                const QMRLibraryExtensionItem::List &mergeArray) const;
    // The same merge with the definition file at `path`.
    static QMRLibraryExtensionItem::List siteExtensionWithPath(const QString &path,
                                                              const QMRLibraryExtensionItem::List &mergeArray);

private:
    using Key = QPair<QString, qint64>;

    template<class Store>
    std::shared_ptr<Store> storeIn(QHash<Key, std::shared_ptr<Store>> &stores,
                                   const std::shared_ptr<QMRDBManager> &dbManager, qint64 uuid) const;

    QMRLibraryExtensionItem::List mergeWithThemeFile(const QString &themeName, const QString &relativePath,
                                                     const QMRLibraryExtensionItem::List &mergeArray) const;
    static QMRLibraryExtensionItem::List mergeWithText(const std::optional<QString> &text,
                                                       const QMRLibraryExtensionItem::List &mergeArray);

    const QString m_userThemesFolder;
    const QString m_bundledThemesFolder;
    velto::platform::NotificationCenter *m_center;
    QHash<Key, std::shared_ptr<QMRLibraryCatExtensionItemManager>> m_catStores;
    QHash<Key, std::shared_ptr<QMRLibraryDocumentExtensionItemManager>> m_documentStores;
};
