/*
 * Binds the shared store to the document-field column and its notice name; as the base holds the
 * centre by reference, a centre given here must live longer than the manager.
 */
#include "export/site/QMRLibraryDocumentExtensionItemManager.h"

#include "platform/NotificationCenter.h"

QMRLibraryDocumentExtensionItemManager::QMRLibraryDocumentExtensionItemManager(std::shared_ptr<QMRDBManager> dbManager,
                                                                       qint64 uuid,
                                                                       velto::platform::NotificationCenter *center)
    : LibraryExtensionItemStore(std::move(dbManager), uuid, Column::SitePostExtDef, kItemsDidChangedNotification,
                                center ? *center : velto::platform::NotificationCenter::defaultCenter())
{
}
