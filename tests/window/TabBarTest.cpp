// The tab bar over a small data source, offscreen, driven with real mouse events.

#include "window/tabs/LITabControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

namespace {

using velto::platform::Notification;
using velto::platform::NotificationCenter;

// Every item handed to the bar in these tests is an Item, and Source relies on that when it casts
// with static_cast to read the title. Putting another LITabItem type into Source::items would make
// that cast undefined.
struct Item : LITabItem
{
    explicit Item(QString t) : title(std::move(t)) {}
    QString title;
};

class Source : public LITabDataSource
{
public:
    QList<LITabItemPtr> items;
    QMenu menu;
    bool withMenu = true;
    QList<QList<LITabItemPtr>> reorders;
    int selectionChanges = 0;

    // The separator keeps the menu from being empty. The close-button test later clears this menu
    // to check that an empty one turns the close area into a normal press.
    Source() { menu.addSeparator(); }
    int tabControlNumberOfTabs(LITabControl *) override { return int(items.size()); }
    // value() yields a null pointer for an index outside the list, where at() would assert.
    LITabItemPtr tabControlItemAtIndex(LITabControl *, int i) override { return items.value(i); }
    QMenu *tabControlMenuForItem(LITabControl *, const LITabItemPtr &) override { return withMenu ? &menu : nullptr; }
    QString tabControlTitleForItem(LITabControl *, const LITabItemPtr &item) override
    {
        return static_cast<Item *>(item.get())->title;
    }
    void tabControlSetTitleForItem(LITabControl *, const QString &, const LITabItemPtr &) override {}
    bool tabControlCanReorderItem(LITabControl *, const LITabItemPtr &) override { return true; }
    // Taking over the reported order keeps this list in step with the bar, so button(i) still
    // means the i-th tab after a drag. The history in reorders lets a test check how many times an
    // order was reported as well as which one.
    void tabControlDidReorderItems(LITabControl *, const QList<LITabItemPtr> &ordered) override
    {
        reorders.append(ordered);
        items = ordered;
    }
    void tabControlDidChangeSelection(const Notification &) override { ++selectionChanges; }
};

class TabBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The null sender subscribes to the notification whoever posts it. One callback fills both
        // lists, so m_closed and m_closeTypes stay parallel: entry i of each comes from the same
        // post.
        m_closeToken = m_center.addObserver(LITabControlCloseButtonDidClickedNotification, nullptr, [this](const Notification &n) {
            m_closed.append(n.userInfo.value(QStringLiteral("data")).value<LITabItemPtr>());
            m_closeTypes.append(n.userInfo.value(QStringLiteral("type")).toString());
        });
        m_bar.setNotificationCenter(&m_center);
        // The width leaves room for three tabs: at 214 px each with a 1 px overlap they take 3 *
        // 213 + 1 = 640 px. Tests that need overflow shrink the bar themselves.
        m_bar.resize(1000, 29);
        m_bar.show();
    }
    // The callback captures this fixture, so it is unregistered by its token before the fixture's
    // members are destroyed.
    void TearDown() override { m_center.removeObserver(m_closeToken); }

    // Each call creates new Item objects, even for titles used before. Item and button pointers
    // taken before the call no longer stand for the tabs, so tests fetch them again through
    // button().
    void setItems(const QStringList &titles)
    {
        m_source.items.clear();
        for (const QString &t : titles)
            m_source.items.append(std::make_shared<Item>(t));
        // The first call installs the source and later ones reload through it. A test that wants
        // to keep its existing items edits m_source.items and calls reloadData() directly instead.
        if (!m_bar.dataSource())
            m_bar.setDataSource(&m_source);
        else
            m_bar.reloadData();
    }
    // The lookup goes by item and not by position in the bar, so the index refers to the source's
    // current order. It must be within the list, since at() asserts otherwise.
    LITabButton *button(int i) { return m_bar.tabButtonWithItem(m_source.items.at(i)); }
    static void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The position is local to the widget and the global one is derived from it. sendEvent()
        // delivers synchronously, so the effects can be checked on the next line without running
        // an event loop.
        QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
    // Press on the tab, move by dx in steps, release.
    void drag(LITabButton *b, QList<double> steps)
    {
        const QPointF start(50, 10);
        send(b, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Each step is an offset from the press point, not from the previous step: {10, 150, 400}
        // ends 400 px to the right, not 560. The moves carry NoButton as the changed button but
        // keep the left button in the held set, as Qt does during a drag.
        for (double dx : steps)
            send(b, QEvent::MouseMove, start + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton);
        // The release happens where the last move ended. With no steps it lands on the press
        // point, which makes the whole call a plain click.
        send(b, QEvent::MouseButtonRelease, start + QPointF(steps.isEmpty() ? 0 : steps.last(), 0), Qt::LeftButton, Qt::NoButton);
    }

    // Declared before m_bar, so it is destroyed after the bar that was given its address.
    NotificationCenter m_center;
    LITabControl m_bar;
    Source m_source;
    NotificationCenter::Token m_closeToken = 0;
    QList<LITabItemPtr> m_closed;
    QStringList m_closeTypes;
};

TEST_F(TabBarTest, ReloadKeepsButtonsWhileFullReloadRebuildsThem)
{
    setItems({"A", "B"});
    LITabButton *a = button(0);
    ASSERT_NE(a, nullptr);
    // The item is appended to the existing list instead of going through setItems(), which would
    // replace A and B and leave no old button to compare.
    m_source.items.append(std::make_shared<Item>(QStringLiteral("C")));
    m_bar.reloadData();
    EXPECT_EQ(button(0), a);
    EXPECT_EQ(m_bar.tabButtons().size(), 3);
    // The mask 14 keeps the bits 8, 4 and 2. The result 12 is 8 + 4, so bit 2, the left border, is
    // the one missing; 14 means all three are set.
    EXPECT_EQ(a->cell()->borderMask() & 14, 12) << "first tab after reloadData has no left border";
    EXPECT_EQ(button(1)->cell()->borderMask() & 14, 14);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(button(i)->width(), 214);
    EXPECT_DOUBLE_EQ(a->layoutX(), -0.5);
    // A 214 px tab that overlaps its neighbour by 1 px advances the next one by 213, so the second
    // tab starts at -0.5 + 213 = 212.5.
    EXPECT_DOUBLE_EQ(button(1)->layoutX(), a->layoutX() + 213) << "neighbours overlap by 1 px";

    // From here on the old pointer is used just for its address, because the full reload replaces
    // the button it pointed to.
    m_bar.fullReloadData();
    EXPECT_NE(button(0), a);
    EXPECT_EQ(button(0)->cell()->borderMask() & 14, 14) << "after fullReloadData the first tab has a left border";
    EXPECT_EQ(m_bar.items().size(), 3);
}

// An empty source is a valid state: the bar has no strip at all, rather than an empty one, so
// callers of strip() must expect null.
TEST_F(TabBarTest, NoItemsInstallsNoStrip)
{
    setItems({});
    EXPECT_EQ(m_bar.strip(), nullptr);
    EXPECT_TRUE(m_bar.tabButtons().isEmpty());
    EXPECT_TRUE(m_bar.moreTabsMenu()->actions().isEmpty());
    EXPECT_FALSE(m_bar.addButton()->isVisible());
}

TEST_F(TabBarTest, MoreTabsButtonShowsOnlyWhileTabsOverflow)
{
    // With 214 px tabs overlapping by 1 px, two need 427 px and fit into 600, while three need 640
    // and overflow.
    m_bar.resize(600, 29);
    setItems({"A", "B"});
    EXPECT_FALSE(m_bar.addButton()->isVisible());
    EXPECT_EQ(m_bar.scrollView()->geometry(), QRect(0, 0, 600, 29)) << "hidden, the button leaves the whole width";
    setItems({"A", "B", "C"});
    EXPECT_TRUE(m_bar.addButton()->isVisible());
    EXPECT_EQ(m_bar.addButton()->width(), 30);
    // The strip gets the bar's width less the 30 px button plus the 1 px overlap: 600 - 30 + 1 =
    // 571. The same sum gives 271 for the 300 px bar further down.
    EXPECT_EQ(m_bar.scrollView()->width(), 571) << "the strip overlaps the shown button by 1 px";
    m_source.items.removeLast();
    m_bar.reloadData();
    EXPECT_FALSE(m_bar.addButton()->isVisible());
    EXPECT_EQ(m_bar.scrollView()->width(), 600);
    m_bar.resize(1240, 29);
    EXPECT_EQ(m_bar.scrollView()->width(), 1240) << "widening keeps the full width";
    // The tabs are unchanged here, so the resize alone has to trigger the overflow check: two tabs
    // need 427 px and 300 are available.
    m_bar.resize(300, 29);
    EXPECT_TRUE(m_bar.addButton()->isVisible()) << "narrowing the bar overflows it";
    EXPECT_EQ(m_bar.scrollView()->width(), 271);
}

TEST_F(TabBarTest, PressAndReleaseSelectsOnceWithoutReorder)
{
    setItems({"A", "B", "C"});
    // No steps means no move event between press and release. The selection must change once for
    // the pair, not once for each event, and no order may be reported.
    drag(button(1), {});
    EXPECT_EQ(m_source.selectionChanges, 1);
    EXPECT_TRUE(m_source.reorders.isEmpty());
    EXPECT_EQ(m_bar.selectedItem(), m_source.items.at(1));
    EXPECT_EQ(button(1)->tabState(), 1);
    EXPECT_EQ(button(0)->tabState(), 0);
}

TEST_F(TabBarTest, DoubleClickKeepsTheTemporaryTab)
{
    setItems({"A", "B"});
    // State -1 marks the temporary tab, whose title is drawn oblique. The double click has to
    // change both the state, to 1, and the title style, so both are checked before or after it.
    m_bar.setButtonStateWithItem(m_source.items.at(1), -1);
    EXPECT_TRUE(button(1)->cell()->isTitleOblique());
    QTest::mouseDClick(button(1), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(button(1)->tabState(), 1);
    EXPECT_FALSE(button(1)->cell()->isTitleOblique());
}

TEST_F(TabBarTest, DragSwapsWhenTheCopyCentrePassesTheNeighbourEdgeAndReportsOnceAtRelease)
{
    setItems({"A", "B", "C"});
    // Copies of the pointers are taken first because Source replaces its list when the new order
    // is reported, after which the indexes mean other tabs.
    const LITabItemPtr a = m_source.items.at(0), b = m_source.items.at(1), c = m_source.items.at(2);
    // A temporary tab and a selection on different items are set up so that the checks after the
    // release can tell whether the reorder preserved each of them.
    m_bar.setButtonStateWithItem(c, -1);
    m_bar.setSelectedItem(a);
    LITabButton *pressed = button(0);
    const QPointF start(50, 10);
    send(pressed, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // The events are sent one by one instead of through drag(), so the layout can be checked
    // between moves. Tab A spans 214 px from -0.5, which puts its centre at 106.5. Moved by 100 it
    // reaches 206.5, short of B's left edge at 212.5; moved by 110 it reaches 216.5 and the two
    // swap.
    send(pressed, QEvent::MouseMove, start + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pressed->layoutX(), -0.5) << "centre not yet past the neighbour's edge";
    send(pressed, QEvent::MouseMove, start + QPointF(110, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pressed->layoutX(), 212.5) << "one swap";
    EXPECT_TRUE(m_source.reorders.isEmpty()) << "nothing reported while dragging";
    send(pressed, QEvent::MouseButtonRelease, start + QPointF(110, 0), Qt::LeftButton, Qt::NoButton);
    // The size is asserted first because first() on an empty list would be invalid.
    ASSERT_EQ(m_source.reorders.size(), 1);
    EXPECT_EQ(m_source.reorders.first(), (QList<LITabItemPtr>{b, a, c}));
    EXPECT_EQ(m_bar.fetchMixedItemState(), c) << "the temporary tab stays temporary";
    EXPECT_EQ(m_bar.selectedItem(), a) << "the selection stays";
    EXPECT_TRUE(pressed->isVisible());
    EXPECT_EQ(m_bar.tabButtons().size(), 3) << "the floating copy is gone";
}

TEST_F(TabBarTest, DragsPastEitherEndDoNothing)
{
    setItems({"A", "B", "C"});
    // The first tab is pulled left and the last one right, so neither has a neighbour to swap with
    // however far it goes. A drag that leaves the order unchanged must not report one.
    drag(button(0), {-10, -80, -200});
    drag(button(2), {10, 150, 400});
    EXPECT_TRUE(m_source.reorders.isEmpty());
    EXPECT_DOUBLE_EQ(button(0)->layoutX(), -0.5);
}

TEST_F(TabBarTest, MoreTabsEntriesSelectWithinBoundsOnly)
{
    setItems({"A", "B"});
    QList<QAction *> entries = m_bar.moreTabsMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    // The handler takes the tab index from the action's data. With two tabs the valid indexes are
    // 0 and 1, so 2 and -1 test the values just outside each end, and neither may change the
    // selection.
    QAction outOfRange;
    outOfRange.setData(2);
    m_bar.tabsListMenuItemDidClicked(&outOfRange);
    outOfRange.setData(-1);
    m_bar.tabsListMenuItemDidClicked(&outOfRange);
    EXPECT_EQ(m_source.selectionChanges, 0);
    entries.at(1)->trigger();
    EXPECT_EQ(m_source.selectionChanges, 1);
    EXPECT_EQ(m_bar.selectedItem(), m_source.items.at(1));
}

// Closing just posts a notification, and this fixture records it without removing the item. The
// tab therefore stays in place, and the same button can be clicked repeatedly while m_closed
// counts up.
TEST_F(TabBarTest, CloseAreaAndMiddleClickCloseWithoutSelecting)
{
    setItems({"A", "B"});
    LITabButton *b = button(1);
    const QRectF popup = b->cell()->popupRectWithFrame(QRectF(b->rect()));
    // The close area reaches 2 px further left than the popup rectangle. This click lands just
    // inside that margin, while the later one at 4 px to the left falls outside it and selects the
    // tab.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(int(popup.x() - 2) + 1, 3));
    ASSERT_EQ(m_closed.size(), 1);
    EXPECT_EQ(m_closed.first(), m_source.items.at(1));
    EXPECT_EQ(m_source.selectionChanges, 0);

    QTest::mouseClick(b, Qt::MiddleButton, {}, QPoint(20, 10));
    EXPECT_EQ(m_closed.size(), 2);
    EXPECT_EQ(m_source.selectionChanges, 0);

    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(int(popup.x()) - 4, 10));
    EXPECT_EQ(m_closed.size(), 2) << "further left the press selects";
    EXPECT_EQ(m_source.selectionChanges, 1);

    m_source.menu.clear();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(int(popup.center().x()), 10));
    EXPECT_EQ(m_closed.size(), 2) << "an empty data-source menu makes the close area a normal press";
}

TEST_F(TabBarTest, HoverShowsTheCloseButtonAndItsCircle)
{
    setItems({"A"});
    LITabButton *a = button(0);
    // Enter, move and leave are sent by hand, so the result does not depend on where the real
    // pointer is. The move holds no button, which makes it a hover and not a drag.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), a->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(a, &enter);
    EXPECT_TRUE(a->cell()->showsMenu());
    const QPointF onClose = a->cell()->popupRectWithFrame(QRectF(a->rect())).center();
    send(a, QEvent::MouseMove, onClose, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(a->cell()->isMouseInShowMenuButtonArea());
    QEvent leave(QEvent::Leave);
    // Leaving must reset both flags, the visible close button and the highlighted circle, even
    // though no further move event tells the cell that the pointer has left the area.
    QApplication::sendEvent(a, &leave);
    EXPECT_FALSE(a->cell()->showsMenu());
    EXPECT_FALSE(a->cell()->isMouseInShowMenuButtonArea());
}

TEST_F(TabBarTest, ContextMenuEnablingAndCloseToTheRightNearestFirst)
{
    setItems({"A"});
    QMenu *menu = button(0)->menuForEvent();
    ASSERT_NE(menu, nullptr);
    // Finds an entry by its visible text and returns null when there is none. The lookup is
    // repeated for each menu, since every button supplies its own.
    auto entry = [](QMenu *m, const char *title) {
        for (QAction *a : m->actions())
            if (a->text() == QLatin1String(title))
                return a;
        return static_cast<QAction *>(nullptr);
    };
    EXPECT_TRUE(entry(menu, "Close")->isEnabled());
    EXPECT_FALSE(entry(menu, "Close Other Tabs")->isEnabled());
    EXPECT_FALSE(entry(menu, "Close Tabs to the Left")->isEnabled());
    EXPECT_FALSE(entry(menu, "Close Tabs to the Right")->isEnabled());
    EXPECT_FALSE(entry(menu, "Confirm Open (Double Click)")->isEnabled());

    setItems({"A", "B", "C"});
    // The menu is fetched again because setItems() created new items. Enabling depends on the
    // tab's position: the first tab has others to its right but none to its left.
    menu = button(0)->menuForEvent();
    EXPECT_TRUE(entry(menu, "Close Other Tabs")->isEnabled());
    EXPECT_FALSE(entry(menu, "Close Tabs to the Left")->isEnabled());
    EXPECT_TRUE(entry(menu, "Close Tabs to the Right")->isEnabled());
    entry(menu, "Close Tabs to the Right")->trigger();
    // One close notification is posted per tab, B before C, moving outwards from the clicked tab.
    // The list was empty until now, so the whole of it can be compared.
    EXPECT_EQ(m_closed, (QList<LITabItemPtr>{m_source.items.at(1), m_source.items.at(2)}));

    // This entry posts the same notification as closing and differs in its type value. A receiver
    // has to look at the type before treating the post as a request to close.
    entry(menu, "Reveal in Navigator")->trigger();
    EXPECT_EQ(m_closeTypes.last(), QStringLiteral("revealInNav"));

    // The state is set before the menu is requested, because the confirm entry is enabled for a
    // temporary tab. Triggering it has the same effect as the double click: state 1 and an upright
    // title.
    m_bar.setButtonStateWithItem(m_source.items.at(2), -1);
    QMenu *last = button(2)->menuForEvent();
    QAction *confirm = entry(last, "Confirm Open (Double Click)");
    ASSERT_TRUE(confirm->isEnabled());
    confirm->trigger();
    EXPECT_EQ(button(2)->tabState(), 1);
    EXPECT_FALSE(button(2)->cell()->isTitleOblique());
}

// The current tab is judged by its own background colour, other tabs by the appearance. A
// background of 0.9 per channel sums to 2.7 and gives the dark title 0.15. An unset colour has all
// channels at 0 and gives the light title 0.82, even in the light appearance. The second row keeps
// the light background on a tab that is not current, to show that it is ignored there.
TEST_F(TabBarTest, TitleColoursFollowTheBackgroundSum)
{
    struct Row
    {
        const char *name;
        bool dark;
        bool current;
        QColor currentBg;
        double title;
        double highlight;
    };
    const Row rows[] = {
        {"dark appearance, light current tab", true, true, QColor::fromRgbF(0.9f, 0.9f, 0.9f), 0.15, 0.35},
        {"dark appearance, other tab", true, false, QColor::fromRgbF(0.9f, 0.9f, 0.9f), 0.82, 0.49},
        {"light appearance, other tab", false, false, QColor(), 0.15, 0.35},
        {"current tab without a colour counts as black", false, true, QColor(), 0.82, 0.49},
    };
    for (const Row &row : rows) {
        LITabCell cell(QStringLiteral("T"), row.dark);
        cell.setCurrentTabBgColor(row.currentBg);
        cell.setIsCurrentTab(row.current);
        // QColor stores its channels as integers, so the values read back are slightly off and
        // need a tolerance.
        EXPECT_NEAR(cell.titleColor().redF(), row.title, 0.01) << row.name;
        EXPECT_NEAR(cell.titleHighlightColor().redF(), row.highlight, 0.01) << row.name;
    }
}

TEST_F(TabBarTest, SelectionLeavesTheTemporaryTabTemporary)
{
    setItems({"A", "B"});
    m_bar.setButtonStateWithItem(m_source.items.at(1), -1);
    // Being selected and being temporary are separate properties. Selecting through this setter
    // marks the cell as current but leaves its state at -1, so tabState() cannot be used to find
    // the selected tab.
    m_bar.setSelectedItem(m_source.items.at(1));
    EXPECT_EQ(button(1)->tabState(), -1);
    EXPECT_TRUE(button(1)->cell()->isCurrentTab());
    EXPECT_EQ(m_bar.selectedItem(), m_source.items.at(1));
    EXPECT_EQ(m_bar.fetchMixedItemState(), m_source.items.at(1));
}

TEST_F(TabBarTest, TitleRefreshes)
{
    setItems({"A", "B"});
    // The title changes inside the existing item without the bar being told, so nothing is updated
    // until one of the refresh calls reads it again.
    static_cast<Item *>(m_source.items.at(0).get())->title = QStringLiteral("Renamed");
    m_bar.rearrangeDataAndKeepSelectionMoveToVisible();
    EXPECT_EQ(button(0)->cell()->title(), QStringLiteral("Renamed"));
    EXPECT_EQ(button(0)->toolTip(), QStringLiteral("A")) << "tool tip kept";
    EXPECT_EQ(m_bar.moreTabsMenu()->actions().first()->text(), QStringLiteral("A"));
    // The first refresh updated the title on the tab alone. This one also brings the tool tip and
    // the list of tabs up to date, so it is the one to use when those matter.
    m_bar.rearrangeData();
    EXPECT_EQ(button(0)->toolTip(), QStringLiteral("Renamed"));
    EXPECT_EQ(m_bar.moreTabsMenu()->actions().first()->text(), QStringLiteral("Renamed"));
}

TEST_F(TabBarTest, TitleKeepsClearOfTheCloseButton)
{
    LITabCell cell(QStringLiteral("A long title"));
    const QRectF bounds(0, 0, 214, 29);
    const QRectF plain = cell.titleRectForBounds(bounds);
    // Without a close button the title rectangle reaches 6 px beyond the bounds on both sides,
    // from -6 to 220, hence the width of 214 + 12.
    EXPECT_DOUBLE_EQ(plain.left(), -6);
    EXPECT_DOUBLE_EQ(plain.width(), 214 + 12);
    cell.setHasMenu(true);
    const QRectF withClose = cell.titleRectForBounds(bounds);
    const QRectF popup = cell.popupRectWithFrame(bounds);
    // The 6 px overhang is taken off the right edge before comparing it with the close button. The
    // rectangle must also stay centred on 214 / 2 = 107, so space given up on the right is given
    // up on the left too.
    EXPECT_LE(withClose.right() - 6, popup.left());
    EXPECT_DOUBLE_EQ(withClose.left() + withClose.width() / 2, 107) << "centred";
}

} // namespace
