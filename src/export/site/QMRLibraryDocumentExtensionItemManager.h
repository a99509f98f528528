#pragma once

#include "export/site/LibraryExtensionItemStore.h"

// The stored definitions of a site category's document fields (one value per document of the site): the
// column `sitePostExtDef`; saves post kQMRLibraryDocumentExtensionItemManagerItemsDidChanged.
class QMRLibraryDocumentExtensionItemManager : public LibraryExtensionItemStore
{
public:
    static inline const QString kItemsDidChangedNotification =
        QStringLiteral("kQMRLibraryDocumentExtensionItemManagerItemsDidChanged");

    // Notices go to `center`, the default centre when none is given.
    QMRLibraryDocumentExtensionItemManager(std::shared_ptr<QMRDBManager> dbManager, qint64 uuid,
                                     velto::platform::NotificationCenter *center = nullptr);
};
