#pragma once

#include "library/QMRCatTreeItem.h"
#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <vector>

class QMRCatEditFloderOffViewController;
class QMRCatEditFloderOnViewController;
class QMRCatEditSiteOffViewController;
class QMRCatEditSiteOnViewController;
class QMRLibraryWindowController;

// The sidebar's category settings popovers: one pane of each kind, kept and reused, chosen by
// the category (a site, an ordinary top-level category, a sub-category inside or outside a
// site). When a pane turns its category into a site or back, the other pane takes its place
// with the same category.
class CatEditPopovers : public QObject
{
    Q_OBJECT

public:
    using Node = QMRCatTreeItem::Ptr;

    explicit CatEditPopovers(QMRCatEditBaseViewController::DbProvider dbManager = {},
                             velto::platform::NotificationCenter &center =
                                 velto::platform::NotificationCenter::defaultCenter(),
                             QObject *parent = nullptr);
    ~CatEditPopovers() override;

    // The top-level category above a category node (the node itself at the top level).
    static Node topCategory(const Node &node);
    // Whether a sub-category lies inside a static site.
    static bool isSubCategoryInSite(const Node &node);

    // The pane for a node: null for nodes that are not categories.
    QMRCatEditBaseViewController *paneForNode(const Node &node);
    // Shows the node's pane below the anchor's rectangle.
    void showWithNode(QMRLibraryWindowController *window, const Node &node, QWidget *anchor, const QRect &rect);
    // The pane shown last.
    QMRCatEditBaseViewController *currentPane() const { return m_current; }

    QMRCatEditSiteOnViewController *siteOn();
    QMRCatEditSiteOffViewController *siteOff();
    QMRCatEditFloderOffViewController *folderOff();
    QMRCatEditFloderOnViewController *folderOn();

private:
    void swapTo(QMRCatEditBaseViewController *next);
    void showPane(QMRCatEditBaseViewController *pane, const QPoint &at);

    QMRCatEditBaseViewController::DbProvider m_dbManager;
    velto::platform::NotificationCenter &m_center;
    std::vector<velto::platform::ScopedObserver> m_observers;
    QPointer<QMRCatEditSiteOnViewController> m_siteOn;
    QPointer<QMRCatEditSiteOffViewController> m_siteOff;
    QPointer<QMRCatEditFloderOffViewController> m_folderOff;
    QPointer<QMRCatEditFloderOnViewController> m_folderOn;
    QPointer<QMRCatEditBaseViewController> m_current;
};
