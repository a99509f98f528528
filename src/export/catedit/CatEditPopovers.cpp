/*
 * Chooses, places and swaps the settings popovers of sidebar categories. showWithNode() picks a
 * pane by category type and hands it the window and node, then showPane() puts it on screen and
 * records it in m_current. The handlers of the two change-of-type notices take no node from them,
 * so swapTo() reads node, position and visibility from m_current and passes them to the other
 * pane.
 */
#include "export/catedit/CatEditPopovers.h"

#include "export/catedit/QMRCatEditFloderOffViewController.h"
#include "export/catedit/QMRCatEditFloderOnViewController.h"
#include "export/catedit/QMRCatEditSiteOffViewController.h"
#include "export/catedit/QMRCatEditSiteOnViewController.h"
#include "foundation/views/PopupPlacement.h"

#include <QLineEdit>

CatEditPopovers::Node CatEditPopovers::topCategory(const Node &node)
{
    Node top = node;
    // A parent with a uuid of 1000 or less is not entered: for 5003 under 5002 under 1, the result
    // is 5002. The step limit ends the walk if the parent links form a loop.
    for (int steps = 0; top && steps < 1001; ++steps) {
        const auto parent = top->parent.lock();
        if (!parent || parent->uuid <= 1000)
            break;
        top = parent;
    }
    return top;
}

bool CatEditPopovers::isSubCategoryInSite(const Node &node)
{
    if (!node || node->catType != QMRBaseTreeItem::CatTypeSub)
        return false;
    const Node top = topCategory(node);
    return top != node && top->catType == QMRBaseTreeItem::CatTypeSite;
}

CatEditPopovers::CatEditPopovers(QMRCatEditBaseViewController::DbProvider dbManager,
                                 velto::platform::NotificationCenter &center, QObject *parent)
    : QObject(parent)
    , m_dbManager(std::move(dbManager))
    , m_center(center)
{
    m_observers.emplace_back(m_center, m_center.addObserver(QMRCatEditSiteChangeCatTypeOnNotification, nullptr,
                                                            [this](const auto &) { swapTo(siteOn()); }));
    m_observers.emplace_back(m_center, m_center.addObserver(QMRCatEditSiteChangeCatTypeOffNotification, nullptr,
                                                            [this](const auto &) { swapTo(siteOff()); }));
}

CatEditPopovers::~CatEditPopovers()
{
    // The panes are made without a parent, so they are deleted by hand; a pane never asked for is
    // a null QPointer, and deleting null does nothing.
    for (QWidget *pane : std::initializer_list<QWidget *>{m_siteOn, m_siteOff, m_folderOff, m_folderOn})
        delete pane;
}

QMRCatEditSiteOnViewController *CatEditPopovers::siteOn()
{
    // Made on first use and kept, so a later call returns the same pane with the node it last
    // held; the other three getters work alike.
    if (!m_siteOn)
        m_siteOn = new QMRCatEditSiteOnViewController(m_dbManager, m_center);
    return m_siteOn;
}

QMRCatEditSiteOffViewController *CatEditPopovers::siteOff()
{
    if (!m_siteOff)
        m_siteOff = new QMRCatEditSiteOffViewController(m_dbManager, m_center);
    return m_siteOff;
}

QMRCatEditFloderOffViewController *CatEditPopovers::folderOff()
{
    if (!m_folderOff)
        m_folderOff = new QMRCatEditFloderOffViewController(m_dbManager, m_center);
    return m_folderOff;
}

QMRCatEditFloderOnViewController *CatEditPopovers::folderOn()
{
    if (!m_folderOn)
        m_folderOn = new QMRCatEditFloderOnViewController(m_dbManager, m_center);
    return m_folderOn;
}

QMRCatEditBaseViewController *CatEditPopovers::paneForNode(const Node &node)
{
    if (!node)
        return nullptr;
    switch (node->catType) {
    case QMRBaseTreeItem::CatTypeSite:
        return siteOn();
    case QMRBaseTreeItem::CatTypeGeneral:
        return siteOff();
    case QMRBaseTreeItem::CatTypeSub:
        return isSubCategoryInSite(node) ? static_cast<QMRCatEditBaseViewController *>(folderOn()) : folderOff();
    default:
        return nullptr;
    }
}

void CatEditPopovers::showWithNode(QMRLibraryWindowController *window, const Node &node, QWidget *anchor,
                                   const QRect &rect)
{
    QMRCatEditBaseViewController *pane = paneForNode(node);
    if (!pane)
        return;
    pane->setWinCtl(window);
    pane->setCatData(node);
    // rect is in the anchor's coordinates: with the anchor at (100, 200) on screen and a rect of
    // (0, 40, 180, 24), bottomLeft() is (0, 63) and the popup is aimed at (100, 263).
    showPane(pane, anchor ? anchor->mapToGlobal(rect.bottomLeft()) : QPoint());
}

void CatEditPopovers::showPane(QMRCatEditBaseViewController *pane, const QPoint &at)
{
    m_current = pane;
    // setWindowFlags() hides the widget, so show() has to come after it; the size is settled
    // before the pane is placed.
    pane->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    pane->adjustSize();
    velto::views::movePopupOnScreen(pane, at);
    pane->show();
    if (auto *name = pane->findChild<QLineEdit *>(QStringLiteral("tbName"))) {
        name->setFocus();
        name->selectAll();
    }
}

void CatEditPopovers::swapTo(QMRCatEditBaseViewController *next)
{
    QMRCatEditBaseViewController *previous = m_current;
    if (!previous || previous == next)
        return;
    const Node node = previous->catData();
    const QPoint at = previous->pos();
    // Read before hide(), since isVisible() would be false afterwards.
    const bool wasVisible = previous->isVisible();
    previous->hide();
    next->setWinCtl(previous->winCtl());
    // The same node may already be set from an earlier showing: refresh from the record.
    if (next->catData() == node) {
        // The plain pane's setCatData() returns early for a node it already holds, so the fields
        // are refilled directly; this happens when a category is turned into a site and back.
        if (auto *site = qobject_cast<QMRCatEditSiteOnViewController *>(next))
            site->setupData();
        else if (auto *plain = qobject_cast<QMRCatEditSiteOffViewController *>(next))
            plain->setupData();
    } else {
        next->setCatData(node);
    }
    if (wasVisible)
        showPane(next, at);
    else
        m_current = next;
}
