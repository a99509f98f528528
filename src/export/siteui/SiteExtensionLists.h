#pragma once

#include "export/site/LibraryExtensionItemStore.h"
#include "export/site/QMRLibraryExtensionItem.h"

#include <memory>

class QMRDBManager;

// The definition lists the site panes show, by kind (0 site variables, 1 document variables):
// the stored list of a site category and the effective list with its theme's definitions.
class SiteExtensionLists
{
public:
    static constexpr int kSite = 0;
    static constexpr int kDocument = 1;

    // The stored list of that kind (none without registered stores or a manager).
    static std::shared_ptr<LibraryExtensionItemStore> store(int kind, const std::shared_ptr<QMRDBManager> &dbManager,
                                                            qint64 catUUID);
    // The stored list merged with the definitions of the site's theme (`siteSkinName`).
    static QMRLibraryExtensionItem::List effective(int kind, const std::shared_ptr<QMRDBManager> &dbManager,
                                                   qint64 catUUID);
};
