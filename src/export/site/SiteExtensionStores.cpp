/*
 * Keeps one definition store per database file and category, and merges a theme's definitions into
 * a category's own list. Store requests go through storeIn(), which creates a missing entry in the
 * hash it is given. Merges by theme name find the theme's folder and read its JSON file, merges by
 * path read the file directly, and both end in mergeWithText(). The merging methods touch neither
 * hash.
 */
#include "export/site/SiteExtensionStores.h"

#include "export/site/SiteTheme.h"
#include "library/QMRDBManager.h"

#include <QSet>

SiteExtensionStores::SiteExtensionStores(QString userThemesFolder, QString bundledThemesFolder,
                                         velto::platform::NotificationCenter *center)
    : m_userThemesFolder(std::move(userThemesFolder)), m_bundledThemesFolder(std::move(bundledThemesFolder)),
      m_center(center)
{
}

template<class Store>
std::shared_ptr<Store> SiteExtensionStores::storeIn(QHash<Key, std::shared_ptr<Store>> &stores,
                                                    const std::shared_ptr<QMRDBManager> &dbManager, qint64 uuid) const
{
    if (!dbManager)
        return nullptr;
    // operator[] adds an empty entry for a new key, and the reference lets the store be put
    // straight into it. The key holds dbURL() and not the manager, so a second manager with the
    // same dbURL() gets the store that was made with the first.
    std::shared_ptr<Store> &store = stores[Key(dbManager->dbURL(), uuid)];
    if (!store)
        store = std::make_shared<Store>(dbManager, uuid, m_center);
    return store;
}

std::shared_ptr<QMRLibraryCatExtensionItemManager>
SiteExtensionStores::catExtensionItemManagerWithDBManager(const std::shared_ptr<QMRDBManager> &dbManager, qint64 uuid)
{
    return storeIn(m_catStores, dbManager, uuid);
}

std::shared_ptr<QMRLibraryDocumentExtensionItemManager>
SiteExtensionStores::documentExtensionItemManagerWithDBManager(const std::shared_ptr<QMRDBManager> &dbManager,
                                                               qint64 uuid)
{
    return storeIn(m_documentStores, dbManager, uuid);
}

QMRLibraryExtensionItem::List
SiteExtensionStores::siteExtensionWithThemeName(const QString &themeName,
                                                const QMRLibraryExtensionItem::List &mergeArray) const
{
    return mergeWithThemeFile(themeName, QStringLiteral("extensions/site.json"), mergeArray);
}

QMRLibraryExtensionItem::List
SiteExtensionStores::documentExtensionWithThemeName(const QString &themeName,
                                                    const QMRLibraryExtensionItem::List &mergeArray) const
{
    return mergeWithThemeFile(themeName, QStringLiteral("extensions/document.json"), mergeArray);
}

QMRLibraryExtensionItem::List SiteExtensionStores::siteExtensionWithPath(const QString &path,
                                                                         const QMRLibraryExtensionItem::List &mergeArray)
{
    return mergeWithText(SiteTheme::readTextFile(path), mergeArray);
}

QMRLibraryExtensionItem::List
SiteExtensionStores::mergeWithThemeFile(const QString &themeName, const QString &relativePath,
                                        const QMRLibraryExtensionItem::List &mergeArray) const
{
    // An empty name stops here, before the fallback below, so a category without a theme doesn't
    // pick up the default theme's definitions.
    if (themeName.isEmpty())
        return mergeArray;
    // A name that could lead out of the theme folders means the default theme, as for the builder.
    const QString name = SiteTheme::isUsableThemeName(themeName) ? themeName : QString::fromLatin1(SiteTheme::kDefaultThemeName);
    const std::optional<QString> folder = SiteTheme::themeFolderWithName(name, m_userThemesFolder, m_bundledThemesFolder);
    if (!folder)
        return mergeArray;
    return mergeWithText(SiteTheme(*folder).readThemeFile(relativePath), mergeArray);
}

QMRLibraryExtensionItem::List SiteExtensionStores::mergeWithText(const std::optional<QString> &text,
                                                                 const QMRLibraryExtensionItem::List &mergeArray)
{
    // This early return hands the list back as it came, duplicates included. Once the text passes
    // the check, even a text that yields no items leads to a merge that drops later items of a
    // repeated name.
    if (!text || !QMRLibraryExtensionItem::isJsonText(*text))
        return mergeArray;
    // Shared by both loops, and the theme's loop must run first for its names to win. With theme
    // items a, b, a and own items b, c, c, the first loop keeps a and b, the second skips b and
    // keeps one c, and the result is c, a, b. Items without a name all count as the same empty
    // name, so one of them at most remains.
    QSet<QString> seen;
    QMRLibraryExtensionItem::List themePart;
    for (const QMRLibraryExtensionItem::Ptr &item : QMRLibraryExtensionItem::itemsWithJsonText(*text)) {
        const QString name = item->variableNameOrEmpty();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        item->setIsThemeExtension(true);
        themePart.append(item);
    }
    QMRLibraryExtensionItem::List merged;
    for (const QMRLibraryExtensionItem::Ptr &item : mergeArray) {
        const QString name = item->variableNameOrEmpty();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        merged.append(item);
    }
    merged.append(themePart);
    return merged;
}
