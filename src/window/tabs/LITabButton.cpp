/*
 * Turns mouse input on one tab into calls on the tab control and notifications, and leaves the
 * drawing to a replaceable cell. A left press tries the close area first, then selects the tab and
 * may arm a drag; moves past the drag distance start and continue a reorder, and the release ends
 * it. Close requests, from the pointer or the context menu, are posted for an item and do not
 * remove the tab here. The button tagged kMoreTabsButtonTag follows a separate path: it is not
 * selected, closed or dragged and has no context menu.
 */
#include "window/tabs/LITabButton.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/Localization.h"
#include "window/tabs/LITabControl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

using velto::platform::localizedString;

namespace {

QVariant listVariant(const QList<LITabItemPtr> &items)
{
    return QVariant::fromValue(items);
}

} // namespace

LITabButton::LITabButton(std::unique_ptr<LITabCell> cell, QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves would arrive only while a button is held, and mouseMoveEvent could
    // not follow the pointer over the menu button area.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setCell(std::move(cell));
}

LITabButton::~LITabButton()
{
    // Deleting the menu here, ahead of QWidget's own clean-up of children, ends it while the
    // button's members still exist.
    delete m_contextMenu;
}

void LITabButton::setCell(std::unique_ptr<LITabCell> cell)
{
    m_cell = std::move(cell);
    if (!m_cell)
        return;
    // A new cell takes over the view and the state the button already has, so swapping cells does
    // not lose the tab's state.
    m_cell->setControlView(this);
    m_cell->setTabState(m_tabState);
    constrainSizeWithCell(*m_cell);
    update();
}

void LITabButton::constrainSizeWithCell(const LITabCell &cell)
{
    // Zero or less means no limit. Widths are cut to whole pixels: a maximum of 120.7 becomes 120,
    // a maximum of 0 becomes QWIDGETSIZE_MAX.
    setMinimumWidth(cell.minWidth() > 0 ? int(cell.minWidth()) : 0);
    setMaximumWidth(cell.maxWidth() > 0 ? int(cell.maxWidth()) : QWIDGETSIZE_MAX);
}

LITabControl *LITabButton::tabControl() const
{
    return m_tabControl;
}

void LITabButton::setTabControl(LITabControl *control)
{
    m_tabControl = control;
}

QString LITabButton::tabUUID() const
{
    // Made on first request and kept, so later calls return the same identifier.
    if (m_tabUUID.isEmpty())
        m_tabUUID = QStringLiteral("tab_%1").arg(qmr::string::makeUUIDString());
    return m_tabUUID;
}

void LITabButton::setTabState(qint64 state)
{
    if (state == m_tabState)
        return;
    // Remembered in the button as well as the cell, because setCell hands it to the next cell.
    m_tabState = state;
    if (m_cell)
        m_cell->setTabState(state);
}

void LITabButton::paintEvent(QPaintEvent *)
{
    if (!m_cell)
        return;
    QPainter painter(this);
    m_cell->drawWithFrame(painter, QRectF(rect()));
}

// ---------------------------------------------------------------------------------------------
// Pointer tracking

void LITabButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_cell && m_cell->hasMenu())
        m_cell->setShowsMenu(true);
}

void LITabButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!m_cell)
        return;
    // No more moves arrive after the pointer has left, so the hover flag has to be reset here.
    m_cell->setIsMouseInShowMenuButtonArea(false);
    if (m_cell->hasMenu())
        m_cell->setShowsMenu(false);
    update();
}

void LITabButton::mouseMoveEvent(QMouseEvent *event)
{
    if (m_cell) {
        const bool inButton = m_cell->popupRectWithFrame(QRectF(rect())).contains(event->position());
        // Repaints just when the pointer crosses the edge of the area, not on each move.
        if (inButton != m_cell->isMouseInShowMenuButtonArea()) {
            m_cell->setIsMouseInShowMenuButtonArea(inButton);
            update();
        }
    }
    if (m_pressState == PressState::Idle || !(event->buttons() & Qt::LeftButton) || !m_tabControl)
        return;
    // Parent coordinates are used because a position local to the button would shift if the button
    // itself is moved during the reorder.
    const QPointF inStrip = mapToParent(event->position());
    if (m_pressState == PressState::Pressed) {
        // Keeps a slightly shaky click from becoming a drag. Example: from (10, 10) to (14, 13)
        // the length is 4 + 3 = 7, which with a start distance of 10 is still a click.
        if ((event->position() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        m_pressState = PressState::Dragging;
        // The reorder begins at the point of the press, not the current one, so the distance
        // covered before the threshold counts. The same event then goes on to continueReorder.
        m_tabControl->beginReorder(this, mapToParent(m_pressPos).x());
    }
    m_tabControl->continueReorder(inStrip.x());
}

// ---------------------------------------------------------------------------------------------
// Presses

void LITabButton::postClose(const LITabItemPtr &item, const QString &type)
{
    if (!m_tabControl || !item)
        return;
    // The type entry is added only when one is given: a plain close has none, while "revealInNav"
    // tells receivers of this same notification to do something else.
    QVariantMap info{{QStringLiteral("data"), QVariant::fromValue(item)}};
    if (!type.isEmpty())
        info.insert(QStringLiteral("type"), type);
    m_tabControl->center().post(LITabControlCloseButtonDidClickedNotification, m_tabControl.data(), info);
}

bool LITabButton::handleCloseAreaPress(const QPointF &pos)
{
    if (m_tag == kMoreTabsButtonTag || !m_cell || !m_tabControl || !m_tabControl->dataSource())
        return false;
    // The close area reacts only if the data source offers a non-empty menu for the item;
    // otherwise the press goes on to select the tab.
    QMenu *menu = m_tabControl->dataSource()->tabControlMenuForItem(m_tabControl, item());
    if (!menu || menu->actions().isEmpty())
        return false;
    if (!m_cell->closeAreaWithFrame(QRectF(rect())).contains(pos))
        return false;
    postClose(item());
    m_cell->setShowsMenu(false);
    return true;
}

void LITabButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::RightButton)
        return; // the context menu event follows
    if (event->button() != Qt::LeftButton) {
        // Any other button closes the tab.
        if (m_tag != kMoreTabsButtonTag && item())
            postClose(item());
        return;
    }
    if (m_tag == kMoreTabsButtonTag) {
        if (m_cell)
            m_cell->setHighlighted(true);
        if (m_tabControl)
            m_tabControl->add(this);
        return;
    }
    // Tested before the selection, so closing a background tab does not select it first.
    if (handleCloseAreaPress(event->position()))
        return;
    if (!m_tabControl)
        return;
    // Selecting may run handlers that delete this button. The guarded pointer detects that, and no
    // member may be touched afterwards if it is null.
    QPointer<LITabButton> self(this);
    m_tabControl->selectTab(this, 1);
    if (!self || !m_tabControl)
        return;
    // Pressed merely arms the drag. If the data source does not allow the item to move, the state
    // stays Idle and later moves are ignored.
    m_pressState = m_tabControl->dataSource() && m_tabControl->dataSource()->tabControlCanReorderItem(m_tabControl, item())
                       ? PressState::Pressed
                       : PressState::Idle;
    m_pressPos = event->position();
}

void LITabButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) {
        if (m_tag != kMoreTabsButtonTag && item())
            postClose(item());
        return;
    }
    if (m_tag == kMoreTabsButtonTag || handleCloseAreaPress(event->position()) || !m_tabControl)
        return;
    // Qt delivers a normal press before the double click, so the tab has already been selected
    // with a count of 1; going back to Idle keeps this second press from starting a drag.
    m_pressState = PressState::Idle;
    m_tabControl->selectTab(this, 2);
}

void LITabButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_cell && m_cell->isHighlighted())
        m_cell->setHighlighted(false);
    // The state is copied and reset before endReorder, so code run from there finds the button
    // idle. A release without a drag ends with the reset.
    const PressState state = m_pressState;
    m_pressState = PressState::Idle;
    if (state == PressState::Dragging && m_tabControl)
        m_tabControl->endReorder();
}

// ---------------------------------------------------------------------------------------------
// Context menu

void LITabButton::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (m_tag == kMoreTabsButtonTag)
        return;
    // popup returns at once, so the menu has to outlive this call; it is kept in m_contextMenu
    // until the next one is built.
    if (QMenu *menu = menuForEvent())
        menu->popup(event->globalPos());
}

QMenu *LITabButton::menuForEvent()
{
    const LITabItemPtr own = item();
    if (!own || !m_tabControl)
        return nullptr;
    const QList<LITabItemPtr> all = m_tabControl->items();
    QList<LITabItemPtr> left, right;
    bool seen = false;
    // Splits the other tabs around this one. With A, B, C, D and this tab C, left is A, B, right
    // is D and others is A, B, D. If this item is not in the list, the rest all count as left.
    for (const LITabItemPtr &other : all) {
        if (LITabItemsEqual(other, own)) {
            seen = true;
            continue;
        }
        (seen ? right : left).append(other);
    }
    const QList<LITabItemPtr> others = left + right;

    // Deleting the old menu also deletes its entries and their connections, so menus do not pile
    // up on the button.
    delete m_contextMenu;
    m_contextMenu = new QMenu(this);
    auto add = [this](const char *title, void (LITabButton::*action)(QAction *), const QVariant &object, bool enabled) {
        QAction *entry = m_contextMenu->addAction(localizedString(title));
        // The entry carries the items as they were when the menu was built; the actions work from
        // this data and do not compute the lists again.
        entry->setData(object);
        entry->setEnabled(enabled);
        connect(entry, &QAction::triggered, this, [this, entry, action] { (this->*action)(entry); });
        return entry;
    };
    add("Close", &LITabButton::closeCurrentMenuItemAction, QVariant::fromValue(own), true);
    add("Close Other Tabs", &LITabButton::closeOthersMenuItemAction, listVariant(others), all.size() > 1);
    add("Close Tabs to the Left", &LITabButton::closeLeftMenuItemAction, listVariant(left), !left.isEmpty());
    add("Close Tabs to the Right", &LITabButton::closeRightMenuItemAction, listVariant(right), !right.isEmpty());
    m_contextMenu->addSeparator();
    add("Reveal in Navigator", &LITabButton::revealInNavigatorMenuItemAction, QVariant::fromValue(own), true);
    m_contextMenu->addSeparator();
    // The last entry is enabled just for the tab whose item the control reports as mixed.
    const LITabItemPtr mixed = m_tabControl->fetchMixedItemState();
    add("Confirm Open (Double Click)", &LITabButton::confirmOpenDocMenuItemAction, QVariant::fromValue(own),
        mixed && LITabItemsEqual(mixed, own));
    return m_contextMenu;
}

void LITabButton::closeCurrentMenuItemAction(QAction *entry)
{
    if (entry && entry->data().canConvert<LITabItemPtr>())
        postClose(entry->data().value<LITabItemPtr>());
}

void LITabButton::postCloseList(QAction *entry)
{
    if (!entry || !entry->data().canConvert<QList<LITabItemPtr>>())
        return;
    // The loop runs over a copy taken from the entry, so tabs leaving the control in the meantime
    // do not disturb it.
    for (const LITabItemPtr &other : entry->data().value<QList<LITabItemPtr>>())
        postClose(other);
}

void LITabButton::closeOthersMenuItemAction(QAction *entry)
{
    postCloseList(entry);
}

void LITabButton::closeLeftMenuItemAction(QAction *entry)
{
    postCloseList(entry);
}

void LITabButton::closeRightMenuItemAction(QAction *entry)
{
    postCloseList(entry);
}

void LITabButton::revealInNavigatorMenuItemAction(QAction *entry)
{
    if (entry && entry->data().canConvert<LITabItemPtr>())
        postClose(entry->data().value<LITabItemPtr>(), QStringLiteral("revealInNav"));
}

void LITabButton::confirmOpenDocMenuItemAction(QAction *entry)
{
    if (!entry || !entry->data().canConvert<LITabItemPtr>() || !m_tabControl)
        return;
    // The button is looked up from the item when the entry is triggered; if the control has none
    // for it, nothing happens.
    if (LITabButton *button = m_tabControl->tabButtonWithItem(entry->data().value<LITabItemPtr>()))
        button->setTabState(1);
}
