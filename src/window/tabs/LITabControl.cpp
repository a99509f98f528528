/*
 * Keeps a scrollable strip of tab buttons in step with a data source, which is asked for the
 * count, items and titles whenever the bar reloads. A selection marks the buttons first and then
 * posts a notification, which the bar itself observes and hands to the data source. Each button
 * has both a current flag and a state: 1 for selected, 0 for not, and -1 for the temporary tab,
 * which selecting leaves alone. During a drag a floating copy lies in the same strip, and button
 * lookups leave it out.
 */
#include "window/tabs/LITabControl.h"

#include "foundation/platform/ApplicationImages.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/Localization.h"
#include "window/tabs/QMRTabControllBGView.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

using velto::platform::NotificationCenter;

namespace {

constexpr double kMoreTabsButtonWidth = 30;

// Where the tabs end: the right edge of the rightmost tab in the strip.
int contentRightOf(const QList<LITabButton *> &buttons)
{
    // QRect::right() is x + width - 1, hence the added 1. Hidden buttons count as well, so the tab
    // hidden during a drag still holds its place. With no buttons the result is 0.
    int right = 0;
    for (LITabButton *button : buttons)
        right = std::max(right, button->geometry().right() + 1);
    return right;
}

constexpr int kTabBorders = LITabCell::kBorderLeft | LITabCell::kBorderRight | LITabCell::kBorderBottom;
// The first tab has no neighbour to its left, so it goes without a left line. Drawing later adds
// the top line and decides the bottom one itself.
constexpr int kFirstTabBorders = LITabCell::kBorderRight | LITabCell::kBorderBottom;

// A small downward chevron: used when the application has no more-tabs image of its own.
QImage drawnMoreTabsImage()
{
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(2.5, 4.5), QPointF(6, 8), QPointF(9.5, 4.5)}));
    return image;
}

// Rounds a logical coordinate to the device pixel grid of the widget's screen.
int toDevicePixels(double x, const QWidget *widget)
{
    const double ratio = widget ? widget->devicePixelRatioF() : 1.0;
    // The inner floor rounds to the nearest device pixel and the outer one drops to a whole
    // logical coordinate. For x 212.5 a ratio of 1 gives 213, while a ratio of 2 gives device
    // pixel 425 and so 212.
    return int(std::floor(std::floor(x * ratio + 0.5) / ratio));
}

} // namespace

LITabControl::LITabControl(QWidget *parent)
    : QWidget(parent)
    , m_center(&NotificationCenter::defaultCenter())
{
    configureSubviews();
}

LITabControl::~LITabControl()
{
    // The observer's callback uses this object, so it goes before the other members are destroyed.
    m_selectionObserver.reset();
}

void LITabControl::setNotificationCenter(NotificationCenter *center)
{
    m_center = center ? center : &NotificationCenter::defaultCenter();
    // Re-register the data source on the new centre.
    LITabDataSource *source = m_dataSource;
    // Cleared first, because setDataSource() returns at once when given the source it already has.
    // Setting it again also reloads the tabs.
    m_dataSource = nullptr;
    m_selectionObserver.reset();
    if (source)
        setDataSource(source);
}

void LITabControl::configureSubviews()
{
    // Once the scroll area exists a further call does nothing.
    if (m_scrollView)
        return;
    m_cell = std::make_unique<LITabCell>(QString(), m_isDarkTheme);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip is sized by sizeStrip(), not by the scroll area, so that it can grow wider than
    // the viewport and scroll.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_scrollView->setAutoFillBackground(false);
    // The viewport is resized whenever the scroll area changes, including from updateButtons(),
    // and the strip has to follow its height and width.
    m_scrollView->viewport()->installEventFilter(this);
    connect(m_scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateButtons(); });

    auto moreCell = std::make_unique<LITabCell>(QString(), m_isDarkTheme);
    QImage image = velto::foundation::ApplicationImages::imageNamed(QStringLiteral("tabs-more-btn"), 12);
    moreCell->setImage(image.isNull() ? drawnMoreTabsImage() : image);
    moreCell->setIsHoverEffect(true);
    moreCell->setMinWidth(kMoreTabsButtonWidth);
    moreCell->setMaxWidth(kMoreTabsButtonWidth);
    moreCell->setBorderMask(moreCell->borderMask() | LITabCell::kBorderLeft | LITabCell::kBorderBottom);
    m_addButton = new LITabButton(std::move(moreCell), this);
    m_addButton->setTag(LITabButton::kMoreTabsButtonTag);
    m_addButton->setTabControl(this);
    m_addButton->setAccessibleName(velto::platform::localizedString("Opened Documents"));
    // The button overlaps the scroll area by 1 px and must lie above it.
    m_addButton->raise();
    // The layout uses both the scroll area and the more-tabs button, so it can only run once both
    // exist.
    layoutSubviews();
    updateButtons();
}

QString LITabControl::tabControlUUID() const
{
    if (m_tabControlUUID.isEmpty())
        m_tabControlUUID = QStringLiteral("tabs_%1").arg(qmr::string::makeUUIDString());
    return m_tabControlUUID;
}

QMRTabControllBGView *LITabControl::strip() const
{
    // Null while no strip is installed, which is the state installStrip() leaves for an empty
    // list.
    return qobject_cast<QMRTabControllBGView *>(m_scrollView->widget());
}

void LITabControl::setDataSource(LITabDataSource *dataSource)
{
    if (dataSource == m_dataSource)
        return;
    // The old observer goes before the source changes, so there is at most one. The bar listens to
    // its own notification, which lets a click on a tab and a choice in the more-tabs menu reach
    // the data source by the same route.
    m_selectionObserver.reset();
    m_dataSource = dataSource;
    if (m_dataSource) {
        m_selectionObserver.emplace(*m_center,
                                    m_center->addObserver(LITabControlSelectionDidChangeNotification, this,
                                                          [this](const velto::platform::Notification &n) {
                                                              if (m_dataSource)
                                                                  m_dataSource->tabControlDidChangeSelection(n);
                                                          }));
    }
    reloadData();
}

// ---------------------------------------------------------------------------------------------
// Geometry

void LITabControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_cell->drawWithFrame(painter, QRectF(rect()));
}

void LITabControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

bool LITabControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Resize) {
        sizeStrip();
        updateButtons();
    }
    // The event is only watched, and the viewport still handles it.
    return QWidget::eventFilter(watched, event);
}

void LITabControl::layoutSubviews()
{
    const int buttonWidth = int(kMoreTabsButtonWidth);
    // Placed even while hidden, so the button is already at the right end when updateButtons()
    // shows it.
    m_addButton->setGeometry(width() - buttonWidth, 0, buttonWidth, height());
    // This settles the scroll area's geometry first, since sizeStrip() reads the viewport size
    // that results from it.
    updateButtons();
    sizeStrip();
}

void LITabControl::sizeStrip()
{
    QWidget *view = m_scrollView->widget();
    if (!view)
        return;
    const int contentRight = contentRightOf(tabButtons());
    const QSize viewport = m_scrollView->viewport()->size();
    // At least as wide as the viewport, so the strip fills it when there are few tabs, and as wide
    // as the tabs when they need scrolling.
    view->resize(std::max(viewport.width(), contentRight), viewport.height());
    // Goes over the children directly rather than through tabButtons(), so the floating copy of a
    // drag gets the new height too.
    for (QObject *child : view->children()) {
        if (auto *button = qobject_cast<LITabButton *>(child))
            button->resize(button->width(), viewport.height());
    }
}

void LITabControl::layoutTabs(const QList<LITabButton *> &buttons, QWidget *strip)
{
    if (!strip)
        return;
    const int height = std::max(strip->height(), m_scrollView->viewport()->height());
    // Tabs of 214 px lie at -0.5, 212.5 and 425.5, which at a device ratio of 1 become 0, 213 and
    // 426, so three tabs end at 640. The unrounded value is kept in layoutX, and the drag code
    // measures against that.
    double x = -0.5;
    for (LITabButton *button : buttons) {
        button->setLayoutX(x);
        const int width = int(button->cell() ? button->cell()->minWidth() : LITabCell::kTabWidth);
        button->setGeometry(toDevicePixels(x, strip), 0, width, height);
        // Neighbouring tabs overlap by 1 px, so their side borders coincide.
        x += width - 1;
    }
    // A strip that is not installed yet is left alone here; installStrip() sizes it later.
    if (strip == m_scrollView->widget())
        sizeStrip();
}

void LITabControl::updateButtons()
{
    // The more-tabs button shows only while the tabs overflow the whole bar; it then sits at the
    // right end and overlaps the strip by 1 px. Hidden, it leaves the whole width to the strip.
    const bool overflow = contentRightOf(tabButtons()) > width();
    m_addButton->setVisible(overflow);
    const int stripWidth = overflow ? std::max(0, width() - int(kMoreTabsButtonWidth) + 1) : width();
    const QRect stripGeometry(0, 0, stripWidth, height());
    // A new geometry resizes the viewport, whose event filter calls this method again. The
    // comparison ends that round.
    if (m_scrollView->geometry() != stripGeometry)
        m_scrollView->setGeometry(stripGeometry);
}

void LITabControl::installStrip(QMRTabControllBGView *strip, bool hasItems)
{
    // Takes over the strip in both cases: the scroll area owns it from here on, or it is deleted
    // with its buttons. Callers must not use it after passing hasItems as false.
    if (hasItems) {
        if (m_scrollView->widget() != strip)
            m_scrollView->setWidget(strip); // deletes the strip shown before
        // A widget given to a scroll area that is already visible stays hidden until shown.
        strip->show();
        sizeStrip();
    } else {
        delete m_scrollView->takeWidget();
        delete strip;
    }
}

// ---------------------------------------------------------------------------------------------
// Data

std::unique_ptr<LITabButton> LITabControl::tabWithItem(const LITabItemPtr &item)
{
    auto cell = std::make_unique<LITabCell>(QStringLiteral(" "), m_isDarkTheme);
    // Set before the title colours, because this setter recomputes them and would overwrite the
    // two that follow.
    cell->setCurrentTabBgColor(m_currentTabBgColor);
    cell->setTitleColor(m_titleColor);
    cell->setTitleHighlightColor(m_titleHighlightColor);
    cell->setTabBgColor(m_tabBgColor);
    cell->setBorderColor(m_borderColor);
    cell->setRepresentedObject(item);
    cell->setBorderMask(kTabBorders);
    if (m_dataSource)
        cell->setTitle(m_dataSource->tabControlTitleForItem(this, item));
    if (m_dataSource) {
        // No answer from the source leaves the cell's default, which is selectable.
        if (const std::optional<bool> selectable = m_dataSource->tabControlCanSelectItem(this, item))
            cell->setSelectable(*selectable);
    }
    auto button = std::make_unique<LITabButton>(std::move(cell));
    button->setToolTip(button->cell()->title());
    if (m_dataSource)
        m_dataSource->tabControlWillDisplayButton(this, button.get(), item);
    return button;
}

LITabButton *LITabControl::makeReloadedTab(const LITabItemPtr &item, QWidget *strip)
{
    // Ownership passes to the strip through setParent() below. Reparenting hides a widget, hence
    // the explicit show().
    LITabButton *button = tabWithItem(item).release();
    button->setTabControl(this);
    if (m_dataSource && m_dataSource->tabControlMenuForItem(this, item))
        button->cell()->setHasMenu(true);
    button->setParent(strip);
    button->show();
    return button;
}

// Updates the strip by difference: buttons whose items remain are kept with their state and uuid,
// the rest are deleted, and buttons are made for new items only. Kept buttons keep their old title
// too; rearrangeData() refreshes those.
void LITabControl::reloadData()
{
    QMRTabControllBGView *strip = this->strip();
    // Without an installed strip the tabs are built in a loose one, and installStrip() puts it in
    // place at the end. tabButtons() sees just the installed strip, so it is empty until then.
    const bool madeStrip = !strip;
    if (madeStrip)
        strip = new QMRTabControllBGView;

    QList<LITabItemPtr> newItems;
    const int count = m_dataSource ? m_dataSource->tabControlNumberOfTabs(this) : 0;
    for (int i = 0; i < count; ++i)
        newItems.append(m_dataSource->tabControlItemAtIndex(this, i));
    auto contains = [](const QList<LITabItemPtr> &list, const LITabItemPtr &item) {
        return std::any_of(list.begin(), list.end(), [&](const LITabItemPtr &x) { return LITabItemsEqual(x, item); });
    };

    // Holds the items rather than the buttons, so the list stays valid after the deletions below.
    QList<LITabItemPtr> shown;
    for (LITabButton *button : tabButtons()) {
        if (button->item())
            shown.append(button->item());
    }
    // tabButtons() returns a separate list, so deleting a button does not disturb the loop even
    // though it leaves the strip's children.
    for (LITabButton *button : tabButtons()) {
        if (button->item() && !contains(newItems, button->item()))
            delete button;
    }
    for (const LITabItemPtr &item : newItems) {
        if (!contains(shown, item))
            makeReloadedTab(item, strip);
    }
    reloadMoreTabsButtonMenu();

    QList<LITabButton *> ordered;
    // The order comes from the data source, as the order of the strip's children follows creation
    // and stacking. The search goes through the given strip because it may not be installed yet.
    for (const LITabItemPtr &item : newItems) {
        if (LITabButton *button = [&]() -> LITabButton * {
                for (LITabButton *b : tabButtonsOf(strip))
                    if (LITabItemsEqual(b->item(), item))
                        return b;
                return nullptr;
            }()) {
            button->cell()->setBorderMask(ordered.isEmpty() ? kFirstTabBorders : kTabBorders);
            ordered.append(button);
        }
    }
    layoutTabs(ordered, strip);
    m_items = newItems;
    // Comes after the layout, since installing sizes the strip from the buttons' geometry. For an
    // empty list the strip is gone after this, and the calls below look it up again through the
    // scroll area.
    if (madeStrip)
        installStrip(strip, !newItems.isEmpty());
    sizeStrip();
    updateButtons();
}

QList<LITabButton *> LITabControl::tabButtonsOf(QWidget *strip) const
{
    QList<LITabButton *> buttons;
    if (!strip)
        return buttons;
    for (QObject *child : strip->children()) {
        auto *button = qobject_cast<LITabButton *>(child);
        // The floating copy is a child of the strip and carries the same item as the hidden tab,
        // so counting it would make lookups by item ambiguous.
        if (button && button != m_drag.floating)
            buttons.append(button);
    }
    return buttons;
}

QList<LITabButton *> LITabControl::tabButtons() const
{
    return tabButtonsOf(m_scrollView->widget());
}

// Rebuilds every button, so states, the current mark and the tabs' uuids start afresh, unlike in
// reloadData().
void LITabControl::fullReloadData()
{
    auto *strip = new QMRTabControllBGView;
    QList<LITabItemPtr> newItems;
    const int count = m_dataSource ? m_dataSource->tabControlNumberOfTabs(this) : 0;
    for (int i = 0; i < count; ++i)
        newItems.append(m_dataSource->tabControlItemAtIndex(this, i));
    QList<LITabButton *> ordered;
    // Made in reverse order, so the first tab lies frontmost.
    for (qsizetype i = newItems.size() - 1; i >= 0; --i)
        ordered.prepend(makeReloadedTab(newItems.at(i), strip));
    reloadMoreTabsButtonMenu();
    if (!newItems.isEmpty()) {
        // Deletes the previous strip together with its buttons. Being installed before the layout,
        // the new one is sized by layoutTabs().
        m_scrollView->setWidget(strip);
        strip->show();
    } else {
        delete m_scrollView->takeWidget();
        delete strip;
        // Null makes layoutTabs() return at once after the strip was deleted.
        strip = nullptr;
    }
    layoutTabs(ordered, strip);
    m_items = newItems;
    sizeStrip();
    updateButtons();
}

void LITabControl::rearrangeData()
{
    const int count = m_dataSource ? m_dataSource->tabControlNumberOfTabs(this) : 0;
    for (int i = 0; i < count; ++i) {
        const LITabItemPtr item = m_dataSource->tabControlItemAtIndex(this, i);
        // Items without a button are skipped: this refreshes titles and the menu but neither adds,
        // removes nor moves tabs.
        if (LITabButton *button = tabButtonWithItem(item)) {
            button->cell()->setTitle(m_dataSource->tabControlTitleForItem(this, item));
            button->setToolTip(button->cell()->title());
        }
    }
    reloadMoreTabsButtonMenu();
}

void LITabControl::rearrangeDataAndKeepSelectionMoveToVisible()
{
    const LITabItemPtr mixed = fetchMixedItemState();
    const LITabItemPtr selected = selectedItem();
    const int count = m_dataSource ? m_dataSource->tabControlNumberOfTabs(this) : 0;
    for (int i = 0; i < count; ++i) {
        const LITabItemPtr item = m_dataSource->tabControlItemAtIndex(this, i);
        if (LITabButton *button = tabButtonWithItem(item))
            button->cell()->setTitle(m_dataSource->tabControlTitleForItem(this, item));
    }
    // The temporary state goes back first, because setButtonStateWithItem() resets the other tabs
    // to 0. setSelectedItem() then gives the selected tab its 1 and leaves the -1 alone.
    if (mixed)
        setButtonStateWithItem(mixed, -1);
    setSelectedItem(selected);
    // Scrolling waits for the next turn of the event loop. Passing the bar as context drops the
    // call if the bar is destroyed before then.
    QTimer::singleShot(0, this, [this, selected] { showItemToVisible(selected); });
}

void LITabControl::reloadMoreTabsButtonMenu()
{
    delete m_moreTabsMenu;
    m_moreTabsMenu = new QMenu(this);
    const int count = m_dataSource ? m_dataSource->tabControlNumberOfTabs(this) : 0;
    for (int i = 0; i < count; ++i) {
        const LITabItemPtr item = m_dataSource->tabControlItemAtIndex(this, i);
        QString title = m_dataSource->tabControlTitleForItem(this, item);
        if (title.isEmpty())
            title = QStringLiteral(" ");
        QAction *entry = m_moreTabsMenu->addAction(title);
        // The entry keeps an index and not the item, so the menu has to be rebuilt whenever the
        // source's order or count changes.
        entry->setData(i);
        connect(entry, &QAction::triggered, this, [this, entry] { tabsListMenuItemDidClicked(entry); });
    }
}

QMenu *LITabControl::moreTabsMenu() const
{
    return m_moreTabsMenu;
}

// ---------------------------------------------------------------------------------------------
// Selection and states

void LITabControl::scrollButtonToVisible(LITabButton *button)
{
    // ensureWidgetVisible() needs a widget inside the installed strip, so a button from any other
    // parent is ignored.
    if (button && m_scrollView->widget() == button->parentWidget())
        m_scrollView->ensureWidgetVisible(button, 0, 0);
}

void LITabControl::setSelectedItem(const LITabItemPtr &item)
{
    for (LITabButton *button : tabButtons()) {
        const bool isItem = item && LITabItemsEqual(button->item(), item);
        // The temporary tab keeps its -1 and is marked by the current flag alone. With A at -1 and
        // B at 1, selecting A leaves A at -1 and current, and puts B at 0. A null item clears the
        // selection.
        if (button->tabState() != -1)
            button->setTabState(isItem ? 1 : 0);
        button->cell()->setIsCurrentTab(isItem);
        if (isItem)
            scrollButtonToVisible(button);
    }
}

void LITabControl::showItemToVisible(const LITabItemPtr &item)
{
    for (LITabButton *button : tabButtons()) {
        const bool isItem = item && LITabItemsEqual(button->item(), item);
        // Moves just the current flag and the scroll position; the states stay as they are.
        button->cell()->setIsCurrentTab(isItem);
        if (isItem)
            scrollButtonToVisible(button);
    }
}

void LITabControl::setButtonStateWithItem(const LITabItemPtr &item, qint64 state)
{
    for (LITabButton *button : tabButtons()) {
        if (item && LITabItemsEqual(button->item(), item))
            button->setTabState(state);
        else if (button->tabState() != -1)
            button->setTabState(0);
    }
}

LITabItemPtr LITabControl::selectedItem() const
{
    const QList<LITabButton *> buttons = tabButtons();
    for (LITabButton *button : buttons) {
        // The current flag wins. Only when no tab has it do the states decide, searched from the
        // last button back, and a temporary tab counts as selected there.
        if (button->cell()->isCurrentTab())
            return button->item();
    }
    for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
        if (buttons.at(i)->tabState() == 1 || buttons.at(i)->tabState() == -1)
            return buttons.at(i)->item();
    }
    return nullptr;
}

LITabItemPtr LITabControl::fetchMixedItemState() const
{
    for (LITabButton *button : tabButtons()) {
        if (button->tabState() == -1)
            return button->item();
    }
    return nullptr;
}

LITabButton *LITabControl::tabButtonWithItem(const LITabItemPtr &item) const
{
    if (!item)
        return nullptr;
    for (LITabButton *button : tabButtons()) {
        if (LITabItemsEqual(button->item(), item))
            return button;
    }
    return nullptr;
}

QString LITabControl::fetchSelectedItemTabUUID() const
{
    for (LITabButton *button : tabButtons()) {
        if (button->cell()->isCurrentTab() || button->tabState() == 1 || button->tabState() == -1)
            return button->tabUUID();
    }
    // With no selected or temporary tab the bar's own uuid stands in, so the result is not empty.
    return tabControlUUID();
}

void LITabControl::updateUIWithDarkMode(bool dark)
{
    m_isDarkTheme = dark;
    QList<LITabCell *> cells;
    const int count = m_dataSource ? m_dataSource->tabControlNumberOfTabs(this) : 0;
    for (int i = 0; i < count; ++i) {
        if (LITabButton *button = tabButtonWithItem(m_dataSource->tabControlItemAtIndex(this, i)))
            cells.append(button->cell());
    }
    cells << m_cell.get() << m_addButton->cell();
    for (LITabCell *cell : cells) {
        // The theme flag comes first and the current-tab background last, because that last setter
        // recomputes the title colours from both.
        cell->setIsDarkTheme(dark);
        cell->setTitleColor(m_titleColor);
        cell->setBorderColor(m_borderColor);
        cell->setTitleHighlightColor(m_titleHighlightColor);
        cell->setTabBgColor(m_tabBgColor);
        cell->setCurrentTabBgColor(m_currentTabBgColor);
    }
    // The bar's background cell has no view to repaint, so the bar does it here.
    update();
}

// ---------------------------------------------------------------------------------------------
// Actions

void LITabControl::selectTab(LITabButton *button, int clickCount)
{
    if (!button)
        return;
    // Observers of the notification may reload the tabs and delete this button, so it is checked
    // again after posting.
    QPointer<LITabButton> guard(button);
    // Marked before posting, so that an observer asking for selectedItem() gets the new one.
    setSelectedItem(button->item());
    m_center->post(LITabControlSelectionDidChangeNotification, this);
    if (!guard)
        return;
    if (clickCount >= 2)
        guard->setTabState(1);
    scrollButtonToVisible(guard);
}

void LITabControl::add(LITabButton *sender)
{
    if (!sender || !m_moreTabsMenu)
        return;
    m_moreTabsMenu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

void LITabControl::tabsListMenuItemDidClicked(QAction *entry)
{
    if (!entry || !m_dataSource)
        return;
    const int index = entry->data().toInt();
    // The menu may be older than the source's present list, so the stored index is checked against
    // the current count.
    if (index < 0 || index >= m_dataSource->tabControlNumberOfTabs(this))
        return;
    const LITabItemPtr item = m_dataSource->tabControlItemAtIndex(this, index);
    if (!item)
        return;
    setSelectedItem(item);
    m_center->post(LITabControlSelectionDidChangeNotification, this);
}

// ---------------------------------------------------------------------------------------------
// Drag reordering: a floating copy of the pressed tab follows the pointer over the strip; the
// hidden tab swaps places with a neighbour once the copy's centre passes that neighbour's near
// edge. The data source hears the new order once, at release.

void LITabControl::beginReorder(LITabButton *button, double startX)
{
    QWidget *strip = m_scrollView->widget();
    // A drag already under way is left undisturbed.
    if (!button || !strip || m_drag.button)
        return;
    m_drag = DragState();
    // Both items are noted now because the reload at the end can replace buttons and states;
    // endReorder() restores them from here.
    m_drag.mixedItem = fetchMixedItemState();
    m_drag.selectedItem = selectedItem();
    // The order follows m_items, the items in displayed order, since the strip's children may be
    // stacked differently.
    for (const LITabItemPtr &item : m_items) {
        if (LITabButton *b = tabButtonWithItem(item))
            m_drag.order.append(b);
    }
    m_drag.button = button;
    m_drag.originX = button->layoutX();
    m_drag.startX = startX;
    m_drag.previousX = startX;

    // The new button is set up like any tab, and then its cell is replaced by a copy of the
    // pressed tab's, completed with the fields copy() leaves out.
    std::unique_ptr<LITabButton> copy = tabWithItem(button->item());
    std::unique_ptr<LITabCell> cell = button->cell()->copy();
    cell->setRepresentedObject(button->item());
    cell->setHasMenu(button->cell()->hasMenu());
    // The copy keeps the tab's look while it moves: its background and state.
    cell->setTabBgColor(button->cell()->tabBgColor());
    cell->setCurrentTabBgColor(button->cell()->currentTabBgColor());
    copy->setCell(std::move(cell));
    copy->setTabState(button->tabState());
    // Recorded before it joins the strip, so tabButtons() leaves it out from the start.
    m_drag.floating = copy.release();
    m_drag.floating->setParent(strip);
    m_drag.floating->setAttribute(Qt::WA_TransparentForMouseEvents);
    layoutFloatingCopy();
    m_drag.floating->show();
    m_drag.floating->raise();
    // Hidden but still in the strip: its geometry is the gap that moves along as tabs swap.
    button->hide();
}

void LITabControl::layoutFloatingCopy()
{
    if (!m_drag.floating)
        return;
    const double x = m_drag.floating->layoutX();
    m_drag.floating->setGeometry(int(std::lround(x)), 0, m_drag.button->width(), m_drag.button->height());
}

void LITabControl::continueReorder(double x)
{
    if (!m_drag.button || !m_drag.floating)
        return;
    // Done once per drag. The first tab has no left line, and a copy floating between others needs
    // both sides.
    if (!m_drag.sideBorders) {
        m_drag.sideBorders = true;
        LITabCell *cell = m_drag.floating->cell();
        cell->setBorderMask(cell->borderMask() | LITabCell::kBorderLeft | LITabCell::kBorderRight);
    }
    // The copy keeps its offset to the pointer. A tab at 212.5 pressed at 300 and dragged to 420
    // puts the copy at 332.5 and its centre at 439.5, which is past the tab's right edge of 426.5,
    // so it swaps with the next one.
    const double copyX = x - m_drag.startX + m_drag.originX;
    m_drag.floating->setLayoutX(copyX);
    const double copyCentre = copyX + m_drag.floating->width() / 2.0;
    const qsizetype index = m_drag.order.indexOf(m_drag.button);
    qsizetype swapWith = -1;
    // Only the edge in the direction of movement is tested, so a small move back does not undo a
    // swap. Each call swaps by one place at most, and an unchanged x swaps nothing.
    if (m_drag.previousX > x) {
        if (m_drag.button->layoutX() > copyCentre && index > 0)
            swapWith = index - 1;
    } else if (x > m_drag.previousX) {
        if (copyCentre > m_drag.button->layoutX() + m_drag.button->width() && index >= 0
            && index < m_drag.order.size() - 1)
            swapWith = index + 1;
    }
    if (swapWith >= 0) {
        m_drag.order.swapItemsAt(index, swapWith);
        // Gives the hidden tab its new layoutX, from which the next swap is measured.
        layoutTabs(m_drag.order, m_scrollView->widget());
        m_drag.moved = true;
        // In this mode the source hears of each swap, and endReorder() then sends no report of its
        // own.
        if (m_notifiesOnPartialReorder && m_dataSource) {
            QList<LITabItemPtr> ordered;
            for (LITabButton *b : m_drag.order)
                ordered.append(b->item());
            m_dataSource->tabControlDidReorderItems(this, ordered);
        }
    }
    layoutFloatingCopy();
    m_drag.previousX = x;
}

void LITabControl::endReorder()
{
    if (!m_drag.button)
        return;
    // The state is cleared before the copy is deleted and the source is called, so lookups see an
    // ordinary strip and a repeated call returns at once.
    DragState drag = m_drag;
    m_drag = DragState();
    delete drag.floating;
    drag.button->show();
    // Without a swap the tab simply reappears in its old place, and nothing is reported or
    // reloaded.
    if (!drag.moved)
        return;
    if (!m_notifiesOnPartialReorder && m_dataSource) {
        QList<LITabItemPtr> ordered;
        for (LITabButton *b : drag.order)
            ordered.append(b->item());
        m_dataSource->tabControlDidReorderItems(this, ordered);
    }
    reloadMoreTabsButtonMenu();
    // Lays the tabs out in the source's order, so the source must have taken over the new order in
    // its callback for the tabs to stay where they were dropped.
    reloadData();
    // Same order as in rearrangeDataAndKeepSelectionMoveToVisible(): the temporary state first,
    // then the selection it would otherwise reset.
    if (drag.mixedItem)
        setButtonStateWithItem(drag.mixedItem, -1);
    setSelectedItem(drag.selectedItem);
    const LITabItemPtr selected = drag.selectedItem;
    QTimer::singleShot(0, this, [this, selected] { showItemToVisible(selected); });
}
