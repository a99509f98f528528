/*
 * Supplies the symbol lists for choosing an icon and draws the icons of library and external rows.
 * The lists start from the category "sf_all", which serves as the set of usable names against
 * which the other categories are filtered. Icons of library rows are first tried as a symbol from
 * the shared icon set; if that gives nothing, and for external rows in any case, the row's type is
 * mapped to an image name that ApplicationImages draws. The helper holds no state between calls in
 * the code here.
 */
#include "foundation/platform/QMRSFSymbolHelper.h"

#include "foundation/platform/ApplicationImages.h"
#include "foundation/platform/SymbolCategories.h"
#include "foundation/platform/SymbolIconSet.h"

#include <QGuiApplication>
#include <QPalette>

using velto::foundation::ApplicationImages;
using velto::foundation::SymbolIconSet;
namespace SymbolCategories = velto::foundation::SymbolCategories;

namespace {

// Falls back to 1 when no application object exists, so icons can be drawn without one.
qreal deviceRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

QMRSFSymbolHelper &QMRSFSymbolHelper::shared()
{
    static QMRSFSymbolHelper helper;
    return helper;
}

QStringList QMRSFSymbolHelper::fetchSFSymbolCatsData() const
{
    return SymbolCategories::names();
}

std::optional<QStringList> QMRSFSymbolHelper::fetchSymboolDataWithFileName(const QString &category) const
{
    return SymbolCategories::symbolNames(SymbolIconSet::shared(), category);
}

// Keeps the category's own order and drops names that are not in `allArr`. An unknown category
// gives an empty list here, where fetchSymboolDataWithFileName() can answer with no value at all.
QStringList QMRSFSymbolHelper::fetchAvailableSymboolDataWithFileName(const QString &category,
                                                                     const QStringList &allArr) const
{
    QStringList available;
    // A hash set makes each test constant in time on average; searching the list would repeat a
    // long scan for every name.
    const QSet<QString> usable(allArr.cbegin(), allArr.cend());
    for (const QString &name : fetchSymboolDataWithFileName(category).value_or(QStringList())) {
        if (!name.isEmpty() && usable.contains(name))
            available << name;
    }
    return available;
}

QMap<QString, QStringList> QMRSFSymbolHelper::fetchSFSymbolListData() const
{
    // Every listed name comes from the installed set, so each one can be drawn: "sf_all" is taken
    // as it stands, without drawing each symbol to test it.
    QStringList all;
    for (const QString &name : fetchSymboolDataWithFileName(QStringLiteral("sf_all")).value_or(QStringList())) {
        if (!name.isEmpty())
            all << name;
    }
    QMap<QString, QStringList> lists;
    // QMap sorts by key, so the order of fetchSFSymbolCatsData() is not kept; a caller that needs
    // that order has to go through the names itself.
    for (const QString &category : fetchSFSymbolCatsData())
        lists.insert(category, category == QLatin1String("sf_all")
                                   ? all
                                   : fetchAvailableSymboolDataWithFileName(category, all));
    return lists;
}

// Only two row types have a default symbol. An empty answer makes createIconByIconType() go
// straight to the application image.
QString QMRSFSymbolHelper::defaultSymbolName(qint64 iconType)
{
    if (iconType == kIconTypeSubCategory)
        return QStringLiteral("folder");
    if (iconType == kIconTypeSiteCategory)
        return QStringLiteral("network");
    return {};
}

QString QMRSFSymbolHelper::libraryImageName(qint64 iconType)
{
    switch (iconType) {
    case kIconTypeSiteCategory:
        return QStringLiteral("sidebar_site");
    case kIconTypeGeneralCategory:
        return QStringLiteral("sidebar_folder_lib");
    case kIconTypeSubCategory:
        return QStringLiteral("sidebar_folder");
    case kIconTypeTrash:
    case kIconTypeTrashAlso:
        return QStringLiteral("sidebar_trash");
    case kIconTypeAll:
        return QStringLiteral("sidebar_all");
    case kIconTypeRecent:
        return QStringLiteral("sidebar_history");
    case kIconTypeUncategorised:
        return QStringLiteral("sidebar_uncategory");
    case kIconTypeFile:
        return QStringLiteral("sidebar_doc_txt");
    case kIconTypeTags:
        return QStringLiteral("sidebar_tag");
    // Unknown types get the plain folder, so the answer is never empty.
    default:
        return QStringLiteral("sidebar_folder");
    }
}

// The folder type takes precedence: any positive value means a folder, whatever the icon type
// says. Only zero or a negative value lets the icon type choose between document and folder.
QString QMRSFSymbolHelper::externalImageName(qint64 iconType, qint64 folderType)
{
    if (folderType == kFolderTypeCloud)
        return QStringLiteral("sidebar_folder_cloud");
    if (folderType == kFolderTypeLink)
        return QStringLiteral("sidebar_folder_link");
    if (folderType > 0)
        return QStringLiteral("sidebar_folder");
    return iconType == kIconTypeFile ? QStringLiteral("sidebar_doc_txt") : QStringLiteral("sidebar_folder");
}

QImage QMRSFSymbolHelper::createIconByIconType(qint64 iconType, qint64 folderType, bool isLib,
                                               const QString &sfSymbolName, bool isDark) const
{
    if (isLib) {
        // The symbol chosen for the row wins over the type's default, which is used only when none
        // was chosen.
        const QString symbol = sfSymbolName.isEmpty() ? defaultSymbolName(iconType) : sfSymbolName;
        if (!symbol.isEmpty()) {
            // The label colour of the current palette follows the appearance by itself, so the dark
            // flag plays no part here.
            const QColor label = qGuiApp ? QGuiApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
            QImage image = SymbolIconSet::shared().symbolImage(symbol, kRowSymbolPointSize, QFont::Light, label,
                                                               deviceRatio());
            // A null image, as for a symbol the set cannot draw, is not final: control falls
            // through to the application image below.
            if (!image.isNull())
                return image;
        }
    }
    // From here the appearance is chosen by name: with the dark flag, "sidebar_trash" becomes
    // "sidebar_trash_dark", which ApplicationImages draws in its light grey. The point size is the
    // same as for symbols, so both kinds of icon line up in a list.
    QString name = isLib ? libraryImageName(iconType) : externalImageName(iconType, folderType);
    if (isDark)
        name += QLatin1String("_dark");
    return ApplicationImages::imageNamed(name, kRowSymbolPointSize, deviceRatio());
}
