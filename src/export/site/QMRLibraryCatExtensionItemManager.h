#pragma once

#include "export/site/LibraryExtensionItemStore.h"

// The stored definitions of a site category's site fields (one value per site): the
// column `siteExtDef`; saves post kQMRLibraryCatExtensionItemManagerItemsDidChanged.
class QMRLibraryCatExtensionItemManager : public LibraryExtensionItemStore
{
public:
    static inline const QString kItemsDidChangedNotification =
        QStringLiteral("kQMRLibraryCatExtensionItemManagerItemsDidChanged");

    // Notices go to `center`, the default centre when none is given.
    QMRLibraryCatExtensionItemManager(std::shared_ptr<QMRDBManager> dbManager, qint64 uuid,
                                     velto::platform::NotificationCenter *center = nullptr);
};
