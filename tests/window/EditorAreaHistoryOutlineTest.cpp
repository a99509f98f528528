// The editor area's tab history, outline panel, focus mode, bar layout and reopen offer.

#include "window/EditorAreaTestSupport.h"

#include "editor/controller/QMREditorVC.h"
#include "foundation/views/PopupPlacement.h"
#include "platform/SecureArchive.h"
#include "window/views/QMRDragBorderContainerView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QToolButton>

namespace velto::test {
namespace {

constexpr qint64 kA = 1700000000001, kB = 1700000000002, kC = 1700000000003, kD = 1700000000004;

class EditorAreaHistoryTest : public EditorAreaTest
{
protected:
    void SetUp() override
    {
        EditorAreaTest::SetUp();
        for (qint64 id : {kA, kB, kC, kD})
            libDoc(id, "text");
        // Only the latest toolbar state is kept, so a test reads the state left by the last step.
        m_token = m_center.addObserver(kQMRToolbarStateDidChangedNotification, nullptr,
                                       [this](const velto::platform::Notification &n) { m_state = n.userInfo; });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it is removed before the base is torn down and
        // before the fixture goes away.
        m_center.removeObserver(m_token);
        EditorAreaTest::TearDown();
    }
    // Gives the file names from the oldest visit to the newest. The position used by the steps
    // counts the other way: 0 is the newest entry, at the end of this list.
    QStringList history() const
    {
        QStringList names;
        for (const QUrl &url : m_area->tabsHistoryArr())
            names << url.fileName();
        return names;
    }
    static QString name(qint64 id) { return QStringLiteral("%1.md").arg(id); }

    velto::platform::NotificationCenter::Token m_token = 0;
    QVariantMap m_state;
};

TEST_F(EditorAreaHistoryTest, BackTwiceThenANewVisitDropsTheForwardEntries)
{
    makeArea(true);
    for (qint64 id : {kA, kB, kC})
        doubleClick(id);
    // After the visits A, B and C the position is 0, at C. Two steps back move it to 2, which is
    // A, and the list itself does not change.
    m_area->historyNavigatorPrevAction(nullptr);
    m_area->historyNavigatorPrevAction(nullptr);
    EXPECT_EQ(shown(), doc(kA));
    EXPECT_EQ(history(), (QStringList{name(kA), name(kB), name(kC)})) << "steps record nothing";
    EXPECT_EQ(m_state.value(QStringLiteral("current")).toInt(), 2);
    EXPECT_EQ(m_state.value(QStringLiteral("type")).toString(), QStringLiteral("prev_next"));

    // A new visit made at position 2 drops the entries after A, that is B and C, then adds D and
    // returns the position to 0.
    doubleClick(kD);
    EXPECT_EQ(history(), (QStringList{name(kA), name(kD)}));
    EXPECT_EQ(m_state.value(QStringLiteral("current")).toInt(), 0) << "forward disabled";
    EXPECT_EQ(m_state.value(QStringLiteral("count")).toInt(), 2);

    select(kD); // reselecting the shown tab adds nothing
    EXPECT_EQ(history().size(), 2);
    // With two entries the valid positions are 0 and 1.
    EXPECT_FALSE(m_area->showHistoryByIndex(2)) << "a step beyond the end does nothing";
    // The position is already 0, so there is nothing to step forward to and D stays shown.
    m_area->historyNavigatorNextAction(nullptr);
    EXPECT_EQ(shown(), doc(kD));
}

TEST_F(EditorAreaHistoryTest, BackOntoAClosedTabReopensItAsTheTemporaryTab)
{
    makeArea(true);
    doubleClick(kA);
    doubleClick(kB);
    // Closing the tab leaves its history entry in place, which is what lets the step back reopen
    // it.
    m_area->closeTabByTabItem(record(0));
    ASSERT_EQ(m_area->editorViewsArr().size(), 1);
    m_area->historyNavigatorPrevAction(nullptr);
    EXPECT_EQ(shown(), doc(kA));
    ASSERT_EQ(m_area->editorViewsArr().size(), 2);
    // The reopened tab comes after the one that stayed open, so it is record 1 even though its
    // document was visited first.
    EXPECT_EQ(record(1)->artUUID.value_or(0), kA) << "found again by its id";
    EXPECT_EQ(state(1), -1);
    EXPECT_EQ(history(), (QStringList{name(kA), name(kB)})) << "the reopening step records nothing";
}

TEST_F(EditorAreaHistoryTest, BackOntoAClosedExternalTabOpensItsURL)
{
    const QString one = write(QStringLiteral("f/one.md"), "1");
    const QString two = write(QStringLiteral("f/two.md"), "2");
    makeArea(false);
    doubleClickFile(one);
    doubleClickFile(two);
    m_area->closeTabByTabItem(record(0));
    // Position 1 is the older entry. A document outside the library is found again by its URL,
    // since it has no library id.
    EXPECT_TRUE(m_area->showHistoryByIndex(1));
    EXPECT_EQ(shown(), one);
}

TEST_F(EditorAreaHistoryTest, AVanishedUntitledEntryIsRemovedAndAnswersNo)
{
    const QString one = write(QStringLiteral("f/one.md"), "1");
    makeArea(false);
    // An untitled document has no file to open again, so its history entry is useful only while
    // the document is still there.
    auto untitled = std::make_shared<QMRZNDocument>(m_env);
    m_documents.addDocument(untitled);
    m_area->addAndDisplayExternalDoc(untitled);
    doubleClickFile(one);
    ASSERT_EQ(m_area->tabsHistoryArr().size(), 2);
    m_area->closeTabByTabItem(record(0));
    // The step answers no and removes the entry, so that the same dead entry is not met again on
    // the next step back.
    EXPECT_FALSE(m_area->showHistoryByIndex(1));
    EXPECT_EQ(m_area->tabsHistoryArr().size(), 1);
    EXPECT_EQ(m_area->historyCurrentIndex(), 0) << "the position stays";
    // Steps switch recording off while they run. A failed step has to leave it on again, or later
    // visits would not be added.
    EXPECT_TRUE(m_area->isCanAddHistoryRecord());
}

// ---------------------------------------------------------------------------------------------

class EditorAreaOutlineTest : public EditorAreaTest
{
protected:
    void SetUp() override
    {
        EditorAreaTest::SetUp();
        libDoc(kA, "text");
    }
    // The view mode is set after the double click because the editor it belongs to exists only
    // then. Mode 0 shows the editor alone and mode 1 the editor with the preview, which needs
    // twice the width.
    void open(int viewMode)
    {
        makeArea(true);
        doubleClick(kA);
        shownEditor()->viewMode = viewMode;
    }
    void resizeTo(int width) { m_area->resize(width, 600); }
};

TEST_F(EditorAreaOutlineTest, NarrowingHidesThePanelAndWideningBringsItBackUnlessTheUserClosedIt)
{
    // In these tests display type 1 puts the panel on the left, 2 on the right and 0 in a popover.
    m_prfs.setDocumentOutlineDisplayType(2);
    open(1);
    resizeTo(1200);
    m_area->showOrHideDocOutlineView(nullptr);
    ASSERT_TRUE(m_area->isOutlineViewInOpen());
    EXPECT_DOUBLE_EQ(m_area->editorTrailingOffset(), 270);
    EXPECT_EQ(m_area->containerViewOutline()->x(), 1200 - 270) << "a right-side panel";

    // The limit is 270 + 720 = 990, so 989 is the first width that is too small and 990 the last
    // that still fits.
    resizeTo(989);
    EXPECT_FALSE(m_area->isOutlineViewInOpen()) << "editor and preview need 270 + 720";
    resizeTo(990);
    EXPECT_TRUE(m_area->isOutlineViewInOpen()) << "a panel hidden by narrowing comes back";

    m_area->showOrHideDocOutlineView(nullptr); // the user closes it
    // The area goes below the limit and back up again. Without a record of who closed the panel,
    // this would look like the case above and reopen it.
    resizeTo(700);
    resizeTo(1200);
    EXPECT_FALSE(m_area->isOutlineViewInOpen()) << "closed by the user stays closed";

    shownEditor()->viewMode = 0;
    resizeTo(640);
    m_area->showOrHideDocOutlineView(nullptr);
    EXPECT_TRUE(m_area->isOutlineViewInOpen()) << "editor only needs 270 + 360";
    // For the editor alone the limit is 270 + 360 = 630, so one point less hides the panel.
    resizeTo(629);
    EXPECT_FALSE(m_area->isOutlineViewInOpen());
}

TEST_F(EditorAreaOutlineTest, WhileNarrowTheToggleOpensThePopover)
{
    m_prfs.setDocumentOutlineDisplayType(1);
    open(0);
    // 500 is below the 630 that even the editor alone needs beside the panel, so a docked panel
    // cannot fit.
    resizeTo(500);
    m_area->showOrHideDocOutlineView(nullptr);
    ASSERT_NE(m_area->showInfoPanelPopover(), nullptr);
    EXPECT_TRUE(m_area->showInfoPanelPopover()->isVisible());
    EXPECT_EQ(m_area->showInfoPanelPopover()->size(), QSize(270, 520));
    // While the editor is at its minimum width the docked container must stay hidden, since the
    // popover shows the panel instead.
    EXPECT_FALSE(m_area->isEditorWidthMininal() && m_area->containerViewOutline()->isVisible());
    m_area->showOrHideDocOutlineView(nullptr);
    EXPECT_EQ(m_area->showInfoPanelPopover(), nullptr) << "the toggle closes it again";
}

// The popover opens below its button but never past the screen's edges: at the right edge of
// the screen it moves left, near the bottom it moves up.
TEST_F(EditorAreaOutlineTest, ThePopoverStaysOnTheScreen)
{
    m_prfs.setDocumentOutlineDisplayType(1);
    open(0);
    resizeTo(500);
    const QRect available = m_area->screen()->availableGeometry();
    // QRect's right() is the last column inside the rectangle, so the 1 is added to make the
    // window end exactly at the screen's edge. The popover's button is then as far right as the
    // window allows.
    m_area->window()->move(available.right() - m_area->window()->width() + 1, available.top());
    QCoreApplication::processEvents();
    m_area->showOrHideDocOutlineView(nullptr);
    ASSERT_NE(m_area->showInfoPanelPopover(), nullptr);
    const QRect frame = m_area->showInfoPanelPopover()->geometry();
    EXPECT_LE(frame.right(), available.right());
    EXPECT_GE(frame.left(), available.left());
    EXPECT_GE(frame.top(), available.top());
    // On a screen lower than the popover the bottom edge cannot be kept, so only the top is
    // required there.
    if (available.height() >= frame.height()) {
        EXPECT_LE(frame.bottom(), available.bottom());
    }
    m_area->showOrHideDocOutlineView(nullptr);
}

// The focus-mode title bar's two buttons show their images and run what the window gave them.
TEST_F(EditorAreaOutlineTest, TheFocusModeButtonsShowImagesAndAct)
{
    open(0);
    EXPECT_FALSE(m_area->btnExitFocusMode()->icon().isNull());
    EXPECT_FALSE(m_area->btnPinUnPinWin()->icon().isNull());
    // Until the window hands over its actions there are none, so the area itself does not decide
    // what the two buttons do.
    EXPECT_FALSE(m_area->hasFocusModeButtonActions());
    QStringList ran;
    m_area->setFocusModeButtonActions([&ran] { ran << QStringLiteral("exit"); }, [&ran] { ran << QStringLiteral("pin"); });
    // The buttons are clicked in the reverse of the order in which the actions were given, so
    // swapped actions would show in the list.
    m_area->btnPinUnPinWin()->click();
    m_area->btnExitFocusMode()->click();
    EXPECT_EQ(ran, (QStringList{"pin", "exit"}));
    // Both actions hold the local list by reference, so they are taken away before it goes out of
    // scope.
    m_area->setFocusModeButtonActions({}, {});
}

TEST(PopupPlacementTest, AFrameMovesAsLittleAsItTakesIntoTheArea)
{
    const QRect area(0, 0, 1280, 800);
    struct Case
    {
        QRect frame;
        QRect expected;
    };
    // Only the position changes, never the size. The frame at 1150 ends at 1420, which is 140 past
    // the edge, so it moves to 1010. The one at 500 ends at 1020, which is 220 too low, so it
    // moves to 280. A frame larger than the area is held at the top-left corner and runs over on
    // the other sides.
    const Case cases[] = {
        {QRect(100, 100, 270, 520), QRect(100, 100, 270, 520)},   // inside: unchanged
        {QRect(1150, 40, 270, 520), QRect(1010, 40, 270, 520)},   // past the right edge
        {QRect(300, 500, 270, 520), QRect(300, 280, 270, 520)},   // past the bottom
        {QRect(-20, -5, 270, 520), QRect(0, 0, 270, 520)},        // before the top-left corner
        {QRect(900, 10, 2053, 900), QRect(0, 0, 2053, 900)},      // larger than the area
    };
    for (const Case &c : cases)
        EXPECT_EQ(velto::views::keepFrameInArea(c.frame, area), c.expected) << c.frame.x() << "," << c.frame.y();
}

TEST_F(EditorAreaOutlineTest, DraggingThePanelEdgeStoresWholePoints)
{
    m_prfs.setDocumentOutlineDisplayType(1);
    open(0);
    resizeTo(1200);
    m_area->showOrHideDocOutlineView(nullptr);
    // The drag is posted on the default center with the outline container as its sender, the way
    // the border view would report it.
    velto::platform::NotificationCenter::defaultCenter().post(kQMRDragBorderContainerViewWidthNeedChangeNotification,
                                                              m_area->containerViewOutline(), {{QStringLiteral("width"), 300.7}});
    // Rounding to the nearest point would give 301, so the stored width is cut down to 300, while
    // the layout keeps the exact 300.7 and follows the drag smoothly.
    EXPECT_DOUBLE_EQ(m_prfs.documentOutlineViewWidth(), 300);
    EXPECT_NEAR(m_area->editorLeadingOffset(), 300.7, 0.001) << "the editor's edge moves with it";
    // Storing a 0 would make the panel come back with no width at all the next time it opens.
    velto::platform::NotificationCenter::defaultCenter().post(kQMRDragBorderContainerViewWidthNeedChangeNotification,
                                                              m_area->containerViewOutline(), {{QStringLiteral("width"), 0}});
    EXPECT_DOUBLE_EQ(m_prfs.documentOutlineViewWidth(), 300) << "a width of 0 is ignored";
}

TEST_F(EditorAreaOutlineTest, ADisplayTypeChangeClosesAndReopensOnTheOtherSide)
{
    m_prfs.setDocumentOutlineDisplayType(1);
    open(0);
    resizeTo(1200);
    m_area->showOrHideDocOutlineView(nullptr);
    ASSERT_DOUBLE_EQ(m_area->editorLeadingOffset(), 270);
    m_prfs.setDocumentOutlineDisplayType(2);
    // The panel closes at once but reopens later through the event loop, so the first check runs
    // directly after the change and the next one has to wait.
    EXPECT_FALSE(m_area->isOutlineViewInOpen());
    waitFor([this] { return m_area->isOutlineViewInOpen(); });
    EXPECT_TRUE(m_area->isOutlineViewInOpen());
    // The side that was left must go back to 0, or the editor would keep an empty gap of 270
    // there.
    EXPECT_DOUBLE_EQ(m_area->editorLeadingOffset(), 0);
    EXPECT_DOUBLE_EQ(m_area->editorTrailingOffset(), 270);
    m_prfs.setDocumentOutlineDisplayType(0);
    waitFor([this] { return m_area->showInfoPanelPopover() != nullptr; });
    ASSERT_NE(m_area->showInfoPanelPopover(), nullptr) << "switching to popover opens the popover";
}

TEST_F(EditorAreaOutlineTest, BarLayoutConstants)
{
    struct Row
    {
        bool toolbarHidden, tabbarHidden;
        int editorTop;
    };
    // Only the tab bar moves the editor: its 30 points are there or not, and hiding the toolbar
    // changes nothing in these values.
    for (const Row &row : {Row{false, false, 30}, Row{true, false, 30}, Row{false, true, 0}, Row{true, true, 0}}) {
        const auto layout = QMREditorWrapViewController::barLayoutFor(row.toolbarHidden, row.tabbarHidden);
        EXPECT_EQ(layout.stripTop, 0);
        EXPECT_EQ(layout.editorWrapTop, row.editorTop);
        EXPECT_EQ(layout.tabBarInnerTop, 0);
    }
    makeArea(true);
    // The preference takes effect on the open area at once, in both directions, without making the
    // area again.
    m_prfs.setIsHideTabbarV4(true);
    EXPECT_EQ(m_area->editorContainerWrapView()->y(), 0);
    EXPECT_FALSE(m_area->tabsBarContainerView()->isVisible());
    m_prfs.setIsHideTabbarV4(false);
    EXPECT_EQ(m_area->editorContainerWrapView()->y(), 30);
}

TEST_F(EditorAreaOutlineTest, FocusModeAutoHidesEveryCategoriesBarAndNewTabsInheritIt)
{
    libDoc(kB, "b");
    makeArea(true);
    doubleClick(kA);
    m_area->updateFocusModeSateIsInFocusMode(true);
    EXPECT_TRUE(shownEditor()->autoHide);
    EXPECT_TRUE(m_area->focuModeTitleBarView()->isVisible());
    // The title bar is checked to be partly see-through, not only visible.
    EXPECT_LT(m_area->focuModeTitleBarView()->bgColor().alphaF(), 1.0);
    // This editor is made after the mode was switched on, so it cannot have received the earlier
    // update and has to take the state when its tab is made.
    doubleClick(kB);
    EXPECT_TRUE(shownEditor()->autoHide) << "a tab opened meanwhile inherits it";
    m_area->updateFocusModeSateIsInFocusMode(false);
    EXPECT_FALSE(shownEditor()->autoHide);
    EXPECT_FALSE(m_area->focuModeTitleBarView()->isVisible());
}

// ---------------------------------------------------------------------------------------------

class ReopenServices : public FakeAppServices
{
public:
    // False stands for no state file from a normal quit, the case in which the backup may be
    // offered.
    bool stateFileFound = false;
    QList<QVariantList> launched;
    bool isAppStateDataFileExist() const override { return stateFileFound; }
    void launchWithAppStateData(const QVariantList &states) override { launched << states; }
};

class ReopenOfferTest : public EditorAreaTest
{
protected:
    void SetUp() override
    {
        EditorAreaTest::SetUp();
        WindowServices::shared().setAppServices(m_app);
        // Takes the place of the question to the user: it keeps the message and answers yes at
        // once, so a test never waits for a click and the accepted path always runs.
        EditorAreaHooks::shared().confirmReopenOffer = [this](QWidget *, const QString &title, const QString &message) {
            m_offers << message;
            EXPECT_EQ(title, QStringLiteral("Info:"));
            return true;
        };
    }
    void TearDown() override
    {
        // The shared services were given this fixture's object, so they are reset before the next
        // test.
        WindowServices::shared().reset();
        EditorAreaTest::TearDown();
    }
    QString backup() const { return QDir(supportFolder()).filePath(QStringLiteral("AppStateBackupData.sdata")); }
    // A new area is made for each offer, so a table test can ask again without state from the row
    // before.
    void offer()
    {
        makeArea(true);
        m_area->checkIsShowRestoreAppStatePanel();
    }

    std::shared_ptr<ReopenServices> m_app = std::make_shared<ReopenServices>();
    QStringList m_offers;
};

TEST_F(ReopenOfferTest, OffersTheBackupStateAndHandsItOn)
{
    const QVariantList states{QVariantMap{{QStringLiteral("type"), QStringLiteral("lib")}}};
    // The backup is written before the area asks, because the check reads it from disk.
    ASSERT_TRUE(velto::platform::SecureArchive::writeToFile(states, backup()));
    offer();
    ASSERT_EQ(m_offers.size(), 1);
    EXPECT_TRUE(m_offers.first().startsWith(QStringLiteral("Velto "))) << m_offers.first().toStdString();
    ASSERT_EQ(m_app->launched.size(), 1);
    // The states must arrive just as they were stored, so writing and reading the archive may not
    // change them.
    EXPECT_EQ(m_app->launched.first(), states);
}

TEST_F(ReopenOfferTest, NoOfferWhenNothingToReopenOrSwitchedOff)
{
    struct Row
    {
        const char *name;
        QByteArray file; // "" none, "empty", "corrupt", "list"
        bool stateFileFound;
        bool switchedOff;
    };
    // Each row gives one reason of its own for making no offer. In the last two the backup holds
    // one entry, so it is the flag and not an empty list that has to stop the offer.
    const Row rows[] = {
        {"missing backup", "", false, false},
        {"empty list", "empty", false, false},
        {"corrupt file", "corrupt", false, false},
        {"normal quit left the state file", "list", true, false},
        {"reopening switched off", "list", false, true},
    };
    for (const Row &row : rows) {
        // Removing the file first keeps one row's backup from being read by the next. The first
        // row writes nothing and depends on this.
        QFile::remove(backup());
        if (row.file == "empty")
            velto::platform::SecureArchive::writeToFile(QVariantList(), backup());
        else if (row.file == "corrupt")
            writeFile(backup(), "not an archive");
        else if (row.file == "list")
            velto::platform::SecureArchive::writeToFile(QVariantList{QVariantMap{}}, backup());
        // Both switches are set on every row, since the services and the preferences live on
        // through the whole loop.
        m_app->stateFileFound = row.stateFileFound;
        m_prfs.setIsNotReopenWinTabsOnStart(row.switchedOff);
        offer();
        // The two lists are never cleared between rows, so a single offer would also fail the rows
        // after it. The first failing name is the one to look at.
        EXPECT_TRUE(m_offers.isEmpty()) << row.name;
        EXPECT_TRUE(m_app->launched.isEmpty()) << row.name;
    }
}

} // namespace
} // namespace velto::test
