/*
 * Finds a site category's stored extension list of one kind; for the effective list it passes
 * those items, with the category's theme name, to the registered stores, which return the merged
 * result.
 */
#include "export/siteui/SiteExtensionLists.h"

#include "export/site/SiteExtensionStores.h"
#include "export/siteui/SiteUiServices.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"

std::shared_ptr<LibraryExtensionItemStore> SiteExtensionLists::store(int kind,
                                                                     const std::shared_ptr<QMRDBManager> &dbManager,
                                                                     qint64 catUUID)
{
    const auto &hook = SiteUiServices::shared().extensionStores;
    SiteExtensionStores *stores = hook ? hook() : nullptr;
    if (!stores || !dbManager)
        return nullptr;
    // A kind other than kSite gets the document list, whatever its number.
    if (kind == kSite)
        return stores->catExtensionItemManagerWithDBManager(dbManager, catUUID);
    return stores->documentExtensionItemManagerWithDBManager(dbManager, catUUID);
}

QMRLibraryExtensionItem::List SiteExtensionLists::effective(int kind, const std::shared_ptr<QMRDBManager> &dbManager,
                                                            qint64 catUUID)
{
    const auto stored = store(kind, dbManager, catUUID);
    if (!stored)
        return {};
    // A non-null list means store() found both the hook and the manager, so neither is tested
    // again.
    const auto &hook = SiteUiServices::shared().extensionStores;
    SiteExtensionStores *stores = hook();
    const auto record = dbManager->itemDBCatWithUUID(catUUID);
    // A category without a record gives an empty theme name; the stored items are still passed on.
    const QString theme = record ? record->siteSkinName : QString();
    return kind == kSite ? stores->siteExtensionWithThemeName(theme, stored->items())
                         : stores->documentExtensionWithThemeName(theme, stored->items());
}
