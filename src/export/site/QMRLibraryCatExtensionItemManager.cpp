/*
 * Binds the shared store to the site-field column and its notice name; the base keeps only a
 * reference to the centre, so one passed in must outlive this object.
 */
#include "export/site/QMRLibraryCatExtensionItemManager.h"

#include "platform/NotificationCenter.h"

QMRLibraryCatExtensionItemManager::QMRLibraryCatExtensionItemManager(std::shared_ptr<QMRDBManager> dbManager,
                                                                       qint64 uuid,
                                                                       velto::platform::NotificationCenter *center)
    : LibraryExtensionItemStore(std::move(dbManager), uuid, Column::SiteExtDef, kItemsDidChangedNotification,
                                center ? *center : velto::platform::NotificationCenter::defaultCenter())
{
}
