/*
 * Creates the site output services, publishes them through a shared pointer, and routes the
 * settings request of a sub-category inside a site to its own popover. The output root and the
 * popover are looked up or made when asked for, not at start-up.
 */
#include "app/site/SiteWiring.h"

#include "app/QMRZNHelper.h"
#include "app/resources/QMRAppResources.h"
#include "export/catedit/CatEditPopovers.h"
#include "export/catedit/QMRCatEditFloderOnViewController.h"
#include "export/site/SiteOutputServices.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/popovers/QMRCatEditBaseViewController.h"

#include <QPointer>

#include <memory>

void installSiteServices(QMRZNHelper &helper)
{
    // Static, because setShared receives a raw pointer that has to stay valid after this function
    // returns.
    static std::unique_ptr<SiteOutputServices> services;
    services = std::make_unique<SiteOutputServices>(helper.prfs(), [] {
        return QMRAppResources::applicationThemesDirectoryDefaultSiteOutput();
    });
    SiteOutputServices::setShared(services.get());
    // Asks the shared services at each call, and gives an empty URL when there are none.
    QMRCatEditBaseViewController::siteOutputRootHook() = [] {
        return SiteOutputServices::shared() ? SiteOutputServices::shared()->libraryModeBuildSiteURL() : QUrl();
    };

    // Sub-categories inside a site get their own popover; every other node keeps the popover
    // registered before.
    auto &library = LibraryWindowServices::shared();
    auto previous = library.settingCatWithTreeNode;
    library.settingCatWithTreeNode = [previous](QMRLibraryWindowController *window, const QMRCatTreeItem::Ptr &node,
                                                QWidget *anchor, const QRect &rect) {
        if (!CatEditPopovers::isSubCategoryInSite(node)) {
            if (previous)
                previous(window, node, anchor, rect);
            return;
        }
        // One popover is reused for all windows. The guarded pointer turns null if it is deleted,
        // and the next request makes a new one; window and node are therefore set again before
        // each showing.
        static QPointer<QMRCatEditFloderOnViewController> popover;
        if (!popover)
            popover = new QMRCatEditFloderOnViewController({}, velto::platform::NotificationCenter::defaultCenter(),
                                                           anchor);
        popover->setWinCtl(window);
        popover->setCatData(node);
        popover->showBelow(anchor, rect);
    };
}
