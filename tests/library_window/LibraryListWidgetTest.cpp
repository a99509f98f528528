// The document list in a library window over a generated library, offscreen: selection, opening,
// keys, menus and commands, dragging and the search results.
#include "LibraryWindowWidgetSupport.h"

#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/list/LibraryListServices.h"
#include "library_window/list/QMRListItemDelegate.h"
#include "library_window/list/QMRTableView.h"
#include "platform/ScopedObserver.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace velto::test {
namespace {

using Row = QMRLibraryListDataItem::Ptr;
using Rows = QList<Row>;

// Fixture for the list tests. A test first calls open(), which builds the window and installs the
// alert stub, then selectAndWait() to fill the list from a tree node, and then acts through
// clicks, keys or direct calls. What the list announces is read from record(), and what it stored
// from the database.
class LibraryListWidgetTest : public LibraryWindowTest
{
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        LibraryListServices::shared().reset();
        // The helper captures this while the services object is shared by the whole process, so it
        // is valid for the life of this fixture. That is why the services are reset in TearDown as
        // well as here.
        LibraryListServices::shared().libraryHelper = [this]() -> QMRLibraryHelper & { return m_helper; };
    }
    void TearDown() override
    {
        // The recorders go before the window is torn down, so that notifications posted during
        // teardown find no observer of this test.
        m_observers.clear();
        LibraryListServices::shared().reset();
        LibraryWindowTest::TearDown();
    }
    void open(int documents = 60)
    {
        openWindow(documents, 8);
        // Stands in for the message box: it notes "title|message" and answers at once with
        // m_answerOK, so no test blocks on a dialog. The answer is read when the alert comes up,
        // so a test may change m_answerOK after open(). Alerts without a callback are just noted.
        list().alert = [this](const QString &title, const QString &message, bool, std::function<void(bool)> done) {
            m_listAlerts << title + QLatin1Char('|') + message;
            if (done)
                done(m_answerOK);
        };
    }
    void selectAndWait(qint64 uuid)
    {
        // A failed ASSERT here leaves this helper, not the calling test. The wait is on fetchUUID,
        // the node the list was last asked to show, so selecting the node that is already shown
        // returns straight away.
        const auto node = findNode(uuid);
        ASSERT_TRUE(node);
        tree().selectNode(node.get());
        ASSERT_TRUE(waitUntil([&] { return list().fetchUUID == uuid; }));
    }
    // Records the user-info of every post of the name by the list (or its table).
    QList<QVariantMap> &record(const QString &name, const void *sender)
    {
        // Each recording lives behind its own shared pointer, held by both m_records and the
        // observer. The returned reference therefore stays valid when a later record() call makes
        // m_records grow and move its elements.
        auto posts = std::make_shared<QList<QVariantMap>>();
        m_records.append(posts);
        m_observers.emplace_back(m_center, m_center.addObserver(name, sender, [posts](const velto::platform::Notification &n) {
                                     posts->append(n.userInfo);
                                 }));
        return *posts;
    }
    int firstDocumentRow(int from = 0) const
    {
        // The search includes the row it starts from, so passing found + 1 gives the next
        // document. The result is -1 when only headers or nothing follows. from must not be
        // negative, as it indexes the list directly.
        for (int row = from; row < m_window->libraryListVC()->listContent.size(); ++row)
            if (!m_window->libraryListVC()->listContent.at(row)->isGroup)
                return row;
        return -1;
    }
    QPoint centerOf(int row) { return list().table()->visualRect(list().contentModel()->index(row)).center(); }
    void click(int row, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        // visualRect() gives viewport coordinates, and an item view takes its mouse events on the
        // viewport, so the click goes there and not to the table itself. The row has to lie in the
        // visible part for its centre to be hit.
        QTest::mouseClick(list().table()->viewport(), button, modifiers, centerOf(row));
    }
    qint64 uuidAt(int row) { return list().listContent.at(row)->documentUUID(); }
    QStringList menuTitles(QMenu *menu)
    {
        QStringList titles;
        // Compares the titleKey property rather than the displayed text, so the expected lists do
        // not depend on the interface language. Separators become "-", which lets a test check the
        // grouping too.
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->property("titleKey").toString());
        return titles;
    }
    qint64 stateOf(qint64 uuid)
    {
        // Asks the database directly instead of the list, so it shows what was stored. In these
        // tests 1 is a normal document, 0 one in the Trash, and -1 means that the record itself is
        // gone.
        const QStringList states = queryColumn(m_library.databasePath(), QStringLiteral("SELECT state FROM article WHERE uuid = %1").arg(uuid));
        return states.isEmpty() ? -1 : states.first().toLongLong();
    }

    std::vector<velto::platform::ScopedObserver> m_observers;
    // Owns the recorded posts until the fixture is destroyed; the references handed out by
    // record() point into these.
    QList<std::shared_ptr<QList<QVariantMap>>> m_records;
    QStringList m_listAlerts;
    // The answer the stubbed alert gives: true for OK, false for Cancel.
    bool m_answerOK = true;
};

TEST_F(LibraryListWidgetTest, AClickOnTheSelectedDocumentAsksForItAgain)
{
    // After the document's tab was closed its row stays selected; a click on it must reach the
    // editor area again, or the document cannot be shown by clicking it.
    open();
    selectAndWait(m_fixture.topCategories.at(1));
    auto &selections = record(kQMRListViewControllerSelectionDidChanged, list().notificationSender());
    const int first = firstDocumentRow();
    const int second = firstDocumentRow(first + 1);
    ASSERT_GT(second, first);
    click(first);
    click(first);
    ASSERT_EQ(selections.size(), 2);
    EXPECT_EQ(selections.last().value("artUUID").toLongLong(), uuidAt(first));
    // Extending the selection, a right click, and a click on another row post no repeat.
    click(second, Qt::ShiftModifier);
    // The baseline is taken after the first Shift click, whatever that one posted, because the
    // check concerns the repeat of it and the right click.
    const qsizetype extended = selections.size();
    click(second, Qt::ShiftModifier);
    click(second, {}, Qt::RightButton);
    EXPECT_EQ(selections.size(), extended);
    // The first plain click reduces the extended selection to this row and posts once; the second
    // finds the row already selected and posts the repeat. Together they make the two extra posts.
    click(second);
    click(second);
    EXPECT_EQ(selections.size(), extended + 2);
    EXPECT_EQ(selections.last().value("artUUID").toLongLong(), uuidAt(second));
}

TEST_F(LibraryListWidgetTest, SelectionPostsDocumentsOnlyAndOpenRequestsCarryItems)
{
    open();
    selectAndWait(m_fixture.topCategories.at(1)); // Custom order: grouped
    auto &selections = record(kQMRListViewControllerSelectionDidChanged, list().notificationSender());
    auto &opens = record(kQMRListViewControllerDidDoubleClicked, list().notificationSender());
    ASSERT_TRUE(list().listContent.first()->isGroup);

    click(0); // a header
    EXPECT_TRUE(selections.isEmpty());
    EXPECT_FALSE(list().table()->selectionModel()->hasSelection());

    const int first = firstDocumentRow();
    ASSERT_GT(first, 0);
    click(first);
    ASSERT_EQ(selections.size(), 1);
    EXPECT_EQ(selections.last().value("artUUID").toLongLong(), uuidAt(first));

    // Down and Up skip headers; at the first document Up goes nowhere.
    int beforeHeader = -1;
    // Looks for the last document of a group that has another document somewhere below the next
    // header. With the rows header, document, document, header, document this is row 2, and Down
    // from there has to land on row 4, past the header at row 3.
    for (int row = 0; row + 1 < list().listContent.size(); ++row)
        if (!list().listContent.at(row)->isGroup && list().listContent.at(row + 1)->isGroup &&
            firstDocumentRow(row + 1) > 0) {
            beforeHeader = row;
            break;
        }
    ASSERT_GE(beforeHeader, 0);
    click(beforeHeader);
    QTest::keyClick(list().table(), Qt::Key_Down);
    EXPECT_EQ(list().table()->currentIndex().row(), firstDocumentRow(beforeHeader + 1));
    EXPECT_EQ(selections.last().value("artUUID").toLongLong(), uuidAt(firstDocumentRow(beforeHeader + 1)));
    click(first);
    // Counted after the click on the first document, so that only a post caused by the Up key
    // could change the number.
    const qsizetype posted = selections.size();
    QTest::keyClick(list().table(), Qt::Key_Up);
    EXPECT_EQ(list().table()->currentIndex().row(), first);
    EXPECT_EQ(selections.size(), posted);

    // An open request carries a list of items, each with its artUUID, whereas a selection post has
    // artUUID at its top level. Return on the current row makes the second request, and the double
    // click on the header in row 0 must leave the count at two.
    QTest::mouseDClick(list().table()->viewport(), Qt::LeftButton, {}, centerOf(first));
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(opens.last().value("items").toList(), (QVariantList{QVariantMap{{"artUUID", uuidAt(first)}}}));
    QTest::keyClick(list().table(), Qt::Key_Return);
    EXPECT_EQ(opens.size(), 2);
    QTest::mouseDClick(list().table()->viewport(), Qt::LeftButton, {}, centerOf(0));
    EXPECT_EQ(opens.size(), 2);

    // From the search field: Down selects the first document, Up the last.
    ASSERT_TRUE(list().handleSearchFieldKey(Qt::Key_Down));
    EXPECT_EQ(list().table()->currentIndex().row(), first);
    ASSERT_TRUE(list().handleSearchFieldKey(Qt::Key_Up));
    EXPECT_FALSE(list().listContent.at(list().table()->currentIndex().row())->isGroup);
}

// Painting never reads a file: the shown rows (and a screen either side) are read in the
// background and repainted with what a direct read gives; a row whose file is gone is read once.
TEST_F(LibraryListWidgetTest, PaintedRowsGetTheirTitlesFromTheBackground)
{
    open();
    selectAndWait(m_fixture.topCategories.at(0));
    // The topmost document is chosen because it is certain to be among the painted rows, so its
    // missing file is really asked for.
    const int gone = firstDocumentRow();
    ASSERT_GE(gone, 0);
    // The first paint's read of that row must have landed: a read still under way when its file
    // goes would bring its old title back after the titles are cleared below.
    list().table()->viewport()->repaint();
    ASSERT_TRUE(waitUntil([&] { return !list().listContent.at(gone)->title.isEmpty(); }));
    const QDir docs(list().libDocsURL.toLocalFile());
    ASSERT_TRUE(QFile::remove(docs.filePath(QStringLiteral("%1.md").arg(uuidAt(gone)))));
    // The rows are shared pointers, so this empties the very items the list shows. With title and
    // content blank they count as unread, and the next paint has to fetch them again.
    for (const Row &row : list().listContent)
        if (!row->isGroup) {
            row->title.clear();
            row->content.clear();
        }
    list().reloadData();
    int paints = 0;
    struct PaintCounter : QObject
    {
        int *count;
        // Counts the viewport's paint events and returns false, so that each one still reaches the
        // table and is painted as usual.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &paints;
    list().table()->viewport()->installEventFilter(&counter);
    list().table()->viewport()->repaint();

    // The next document still has its file, so its title coming back shows that the background
    // read has run after the clearing.
    const int second = firstDocumentRow(gone + 1);
    ASSERT_GT(second, gone);
    ASSERT_TRUE(waitUntil([&] { return !list().listContent.at(second)->title.isEmpty(); }));
    for (int row = 0; row < list().listContent.size(); ++row) {
        const Row &shown = list().listContent.at(row);
        // Headers have no file, the removed document is checked separately below, and rows outside
        // the viewport are left out because they need not have been painted.
        if (shown->isGroup || row == gone || !list().table()->viewport()->rect().intersects(
                                                   list().table()->visualRect(list().contentModel()->index(row))))
            continue;
        ASSERT_TRUE(waitUntil([&] { return !shown->title.isEmpty(); })) << row;
        // The reference value: a fresh item reads the same file directly, and the row filled from
        // the background must hold the same title and content.
        QMRLibraryListDataItem direct;
        direct.setupTitleAndContentWithFileURL(QUrl::fromLocalFile(docs.filePath(QStringLiteral("%1.md").arg(shown->documentUUID()))));
        EXPECT_EQ(shown->title, direct.title);
        EXPECT_EQ(shown->content, direct.content);
    }
    // The missing file leaves the row untitled, and it is not read again and again.
    QTest::qWait(200);
    // The first pause lets outstanding repaints finish, the second measures. If the missing file
    // were asked for on every paint and each answer caused a repaint, the count would keep
    // climbing; one late paint is tolerated.
    const int settled = paints;
    QTest::qWait(200);
    EXPECT_LE(paints - settled, 1);
    EXPECT_TRUE(list().listContent.at(gone)->title.isEmpty());
    // The counter is a local object, so it is detached before it goes out of scope while the table
    // lives on.
    list().table()->viewport()->removeEventFilter(&counter);
}

TEST_F(LibraryListWidgetTest, FollowsTheCurrentDocumentAndActsOnRightClickedRows)
{
    open();
    selectAndWait(15);
    auto &selections = record(kQMRListViewControllerSelectionDidChanged, list().notificationSender());
    // This node lists documents without group headers, so rows can be addressed by plain numbers
    // here.
    click(1);
    const qsizetype posted = selections.size();
    // Shift adds the row, no modifier replaces the selection; neither posts.
    list().findAndSelectedDocByLibUUID(uuidAt(3), Qt::ShiftModifier);
    EXPECT_EQ(list().selectedRows().size(), 2);
    // Neither call may disturb the two selected rows: the first number is too small for a
    // document, the second belongs to a document the list does not hold. Without a modifier, the
    // unlisted document below clears the selection instead.
    list().findAndSelectedDocByLibUUID(42, Qt::ShiftModifier); // below 9999
    list().findAndSelectedDocByLibUUID(FixtureLibrary::documentUUID(100000), Qt::ShiftModifier); // not listed
    EXPECT_EQ(list().selectedRows().size(), 2);
    list().findAndSelectedDocByLibUUID(uuidAt(4), Qt::NoModifier);
    ASSERT_EQ(list().selectedRows().size(), 1);
    EXPECT_EQ(list().selectedRows().first()->documentUUID(), uuidAt(4));
    list().findAndSelectedDocByLibUUID(FixtureLibrary::documentUUID(100000), Qt::NoModifier);
    EXPECT_TRUE(list().selectedRows().isEmpty());
    EXPECT_EQ(selections.size(), posted);

    // Right click inside the selection: the selection; outside it: that row alone, and the
    // selection stays.
    click(1);
    click(2, Qt::ControlModifier);
    click(2, {}, Qt::RightButton);
    EXPECT_EQ(list().tableViewSelectionsItems().size(), 2);
    click(5, {}, Qt::RightButton);
    ASSERT_EQ(list().tableViewSelectionsItems().size(), 1);
    EXPECT_EQ(list().tableViewSelectionsItems().first()->documentUUID(), uuidAt(5));
    EXPECT_EQ(list().selectedRows().size(), 2);
}

TEST_F(LibraryListWidgetTest, KeysBecomeNotifications)
{
    open();
    selectAndWait(15);
    // Key notifications are sent in the table's name, not the list's, so the recorders have to
    // listen to the table.
    const void *table = list().table()->notificationSender();
    auto &deletes = record(kQMRTableViewDeleteKeyDidPressNotification, table);
    auto &tabs = record(kQMRTableViewTabKeyDownNotification, table);
    auto &lefts = record(kQMRTableViewLeftKeyDownNotification, table);
    auto &rights = record(kQMRTableViewRightKeyDownNotification, table);
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<QVariantMap> *posts;
        bool posted;
    };
    // Delete alone and Ctrl+Backspace count as the delete key; an extra Shift on the latter or Alt
    // on the former must post nothing. The Right arrow, by contrast, still posts with Shift held.
    const Case cases[] = {
        {Qt::Key_Delete, Qt::NoModifier, &deletes, true},
        {Qt::Key_Backspace, Qt::ControlModifier, &deletes, true},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, &deletes, false},
        {Qt::Key_Delete, Qt::AltModifier, &deletes, false},
        {Qt::Key_Tab, Qt::NoModifier, &tabs, true},
        {Qt::Key_Left, Qt::NoModifier, &lefts, true},
        {Qt::Key_Right, Qt::ShiftModifier, &rights, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.key));
        // Each case starts from a freshly clicked document, because the delete keys need a
        // selected row. The row is looked up again each time instead of being kept from the
        // previous case.
        click(firstDocumentRow());
        // Several cases share the deletes recording, so each compares with its own starting count:
        // the four delete cases add 1, 1, 0 and 0.
        const qsizetype before = c.posts->size();
        QTest::keyClick(list().table(), c.key, c.modifiers);
        EXPECT_EQ(c.posts->size() - before, c.posted ? 1 : 0);
    }
    // Without a selected row the delete keys post nothing.
    list().deSelectedTableViewAndRearrange();
    const qsizetype before = deletes.size();
    QTest::keyClick(list().table(), Qt::Key_Delete);
    EXPECT_EQ(deletes.size(), before);
}

TEST_F(LibraryListWidgetTest, MenusFollowTheNodeKind)
{
    open();
    const qint64 tag = FixtureLibrary::tagUUID(1);
    struct Case
    {
        qint64 node;
        int sortItems;
        bool grouping;
    };
    // Only the two category cases expect grouping, and they have one sort item more than the
    // special nodes and the tag: 7 instead of 6.
    const Case cases[] = {{15, 6, false}, {19, 6, false}, {18, 6, false}, {14, 6, false}, {tag, 6, false},
                          {m_fixture.topCategories.at(0), 7, true}, {m_fixture.subCategories.at(0), 7, true}};
    tree().outline()->expandAll();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        selectAndWait(c.node);
        const QList<QAction *> items = list().fetchSortMenuArray();
        EXPECT_EQ(list().sortMenuItemsArr.size(), c.sortItems);
        const bool hasGrouping = std::any_of(items.begin(), items.end(), [](QAction *a) {
            return a->property("titleKey").toString() == QStringLiteral("Group By Categories");
        });
        EXPECT_EQ(hasGrouping, c.grouping);
        // The actions returned by fetchSortMenuArray() belong to the caller, so every call is
        // paired with a qDeleteAll once the checks are done.
        qDeleteAll(items);
    }

    // The category's own order carries the check and titles the sort button.
    selectAndWait(m_fixture.subCategories.at(3)); // below the Custom top category
    QList<QAction *> items = list().fetchSortMenuArray();
    EXPECT_EQ(list().btnSort()->text(), QStringLiteral("Sort: Category Sort Custom"));
    qDeleteAll(items);
    // A list narrower than the title shows it elided from the end, whole in the tooltip.
    {
        QWidget *window = list().window();
        // The size is kept and put back at the end of the block, so the rest of the test runs with
        // the normal layout and not the 150 pixel wide bar.
        const QSize before = window->size();
        window->show();
        list().btnSort()->parentWidget()->resize(150, list().btnSort()->parentWidget()->height());
        const QString shown = list().btnSort()->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Sort: ")) && shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(list().btnSort()->toolTip(), QStringLiteral("Sort: Category Sort Custom"));
        window->resize(before);
    }

    // The context menu: the document items; in the Trash its three items; none on a header.
    selectAndWait(m_fixture.topCategories.at(1));
    list().menuNeedsUpdate(firstDocumentRow());
    QStringList titles = menuTitles(list().contextMenu());
    // The first eight entries and the last are pinned exactly; of those between, only the grouping
    // entry is asked for. It is expected because this node is a category.
    EXPECT_EQ(titles.mid(0, 8), (QStringList{"Open In New Tab", "Open in New Window", "-", "Pinned Note", "Copy Note", "-",
                                             "Copy Note Link", "Export as PDF..."}));
    EXPECT_EQ(titles.last(), QStringLiteral("Move to Trash"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Group By Categories")));
    list().menuNeedsUpdate(-1); // below the rows: as last built
    EXPECT_EQ(menuTitles(list().contextMenu()), titles);
    // Row 0 of a grouped category is a header, and a header has to empty the menu that was built
    // for the document before.
    list().menuNeedsUpdate(0);
    EXPECT_TRUE(list().contextMenu()->isEmpty());
    selectAndWait(14);
    list().menuNeedsUpdate(firstDocumentRow());
    EXPECT_EQ(menuTitles(list().contextMenu()), (QStringList{"Put Back", "Delete", "Empty Trash"}));
}

TEST_F(LibraryListWidgetTest, PinFollowsTheFirstRowAndCategoryOrderReachesTheTopCategory)
{
    open();
    selectAndWait(15);
    // Rows 0.. are pinned first; find an unpinned row followed by a pinned one is not possible in
    // a sorted list, so take one unpinned and one pinned and put the unpinned first.
    int unpinned = -1, pinned = -1;
    // Reads art of every row without checking for a header, which works because this node's list
    // has none. A header such as the one built in SearchResultFilters carries no art.
    for (int row = 0; row < list().listContent.size(); ++row) {
        const auto &art = list().listContent.at(row)->art;
        if (art->isTop && pinned < 0)
            pinned = row;
        if (!art->isTop && unpinned < 0)
            unpinned = row;
    }
    ASSERT_GE(pinned, 0);
    ASSERT_GE(unpinned, 0);
    // The documents are remembered by UUID because the move below changes row numbers. With the
    // pinned one at row 0 and the unpinned one at row 3, they end up at rows 1 and 0, so the
    // pinned row is searched for again.
    const qint64 a = uuidAt(unpinned), b = uuidAt(pinned);
    list().listContent.move(unpinned, 0);
    list().reloadData();
    const int rowA = 0, rowB = int(list().listContent.indexOf(std::find_if(list().listContent.begin(), list().listContent.end(),
                                                                           [b](const Row &r) { return r->documentUUID() == b; })[0]));
    click(rowA);
    click(rowB, Qt::ControlModifier);
    list().menuNeedsUpdate(rowA);
    EXPECT_TRUE(menuTitles(list().contextMenu()).contains(QStringLiteral("Pinned Note")));
    list().pinnedNoteAction();
    // With a mixed selection the first row decides. It is unpinned, so the command pins both; the
    // second, pinned before, must stay at 1 and not be toggled to 0.
    EXPECT_EQ(manager()->itemDBArticleWithUUID(a)->isTop, 1);
    EXPECT_EQ(manager()->itemDBArticleWithUUID(b)->isTop, 1);

    // Sorting inside a sub-category changes the order of its top category.
    const qint64 sub = m_fixture.subCategories.at(0);
    selectAndWait(sub);
    auto &changes = record(kQMRCatSortDidChangedNotification, nullptr);
    list().changeCatSortMenuItemAction(3);
    // The order is stored on the top category, yet the notification names the sub-category the
    // user was in. Both are checked, since a listener compares against the UUID it receives.
    const auto top = manager()->topCatByCatUUID(sub);
    ASSERT_TRUE(top);
    EXPECT_EQ(manager()->itemDBCatWithUUID(top->uuid)->sortType, 3u);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().value("uuid").toLongLong(), sub);
    EXPECT_EQ(changes.first().value("sortType").toInt(), 3);

    // A special node's order is the global setting.
    selectAndWait(19);
    list().changeGlobalSortMenuItemAction(5);
    EXPECT_EQ(m_prfs.libraryDefaultSortType(), 5);
}

TEST_F(LibraryListWidgetTest, CopyNoteLinkWritesOneLinkPerDocument)
{
    open();
    selectAndWait(15);
    click(1);
    click(2, Qt::ControlModifier);
    // Titles otherwise arrive from a background read, so they are set by hand to make the
    // clipboard text predictable. The links are joined by a line break, with none after the last.
    list().listContent.at(1)->title = QStringLiteral("A");
    list().listContent.at(2)->title = QStringLiteral("B");
    list().copyNoteLinkMenuAction();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("[A](zovazezi://%1)\n[B](zovazezi://%2)").arg(uuidAt(1)).arg(uuidAt(2)));
}

// Adds a private desktop Trash: XDG_DATA_HOME points to a temporary directory, so deleted files
// land in Trash/files below it and not in the Trash of whoever runs the tests.
class LibraryListTrashTest : public LibraryListWidgetTest
{
protected:
    void SetUp() override
    {
        LibraryListWidgetTest::SetUp();
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // A null value means the variable was not set at all, which differs from set but empty, so
        // it is removed again instead of being restored as an empty string.
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        LibraryListWidgetTest::TearDown();
    }
    // Looks the document up afresh on each call, because rows shift whenever the list is fetched
    // again. A result of -1 is also how the tests check that a document has left the list.
    int rowOf(qint64 uuid)
    {
        for (int row = 0; row < list().listContent.size(); ++row)
            if (list().listContent.at(row)->documentUUID() == uuid)
                return row;
        return -1;
    }
    // Each test gets a new fixture object and so a new directory, which keeps the blocking file
    // made by one test out of the way of the other.
    QTemporaryDir m_dataHome;
    QByteArray m_oldDataHome;
};

TEST_F(LibraryListTrashTest, TrashPutBackDeleteAndEmptyTrash)
{
    open();
    selectAndWait(15);
    auto &deleted = record(kQMRListViewControllerDeleteDocumentNotification, nullptr);
    const qint64 uuid = uuidAt(firstDocumentRow(3));
    // The document is opened in a tab first, so that moving it to the Trash can be seen to close
    // that tab as well.
    m_window->editorArea()->addNewOrReplaceLibraryTabByUUID(uuid, false, true);
    ASSERT_EQ(m_window->editorArea()->editorViewsArr().size(), 1);
    click(rowOf(uuid));
    list().moveToTrashAction();
    EXPECT_EQ(stateOf(uuid), 0);
    EXPECT_EQ(rowOf(uuid), -1);
    EXPECT_TRUE(m_window->editorArea()->editorViewsArr().isEmpty());

    selectAndWait(14);
    click(rowOf(uuid));
    list().putBackAction();
    EXPECT_EQ(stateOf(uuid), 1);
    EXPECT_EQ(rowOf(uuid), -1);

    // Delete with the key in the Trash: file and media folder to the desktop Trash.
    ASSERT_TRUE(QDir().mkpath(QDir(docsFolder()).filePath(QStringLiteral("media/%1").arg(uuid))));
    // Puts the document back in the Trash through the database alone, without the command. The
    // list learns nothing from that, hence the explicit fetch before its row is looked up.
    manager()->updateDBArticleWithState(uuid, 0);
    m_window->fetchAndReloadListData();
    click(rowOf(uuid));
    QTest::keyClick(list().table(), Qt::Key_Delete);
    EXPECT_EQ(stateOf(uuid), -1);
    EXPECT_TRUE(QFileInfo::exists(m_dataHome.filePath(QStringLiteral("Trash/files/%1.md").arg(uuid))));
    // The media folder arrives under the bare UUID, next to the document's file and without the
    // media level it had in the library.
    EXPECT_TRUE(QFileInfo(m_dataHome.filePath(QStringLiteral("Trash/files/%1").arg(uuid))).isDir());
    EXPECT_FALSE(QFileInfo::exists(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(uuid))));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.first().value("url").toUrl().fileName(), QStringLiteral("%1.md").arg(uuid));

    // Empty Trash asks first; Cancel does nothing, OK deletes every trashed document.
    const qint64 trashed = queryColumn(m_library.databasePath(), "SELECT count(*) FROM article WHERE state = 0").first().toLongLong();
    ASSERT_GT(trashed, 0);
    m_answerOK = false;
    list().emptyTrash();
    EXPECT_EQ(m_listAlerts.last(), QStringLiteral("Empty Trash?|Empty Trash cannot be restored."));
    EXPECT_EQ(queryColumn(m_library.databasePath(), "SELECT count(*) FROM article WHERE state = 0").first().toLongLong(), trashed);
    m_answerOK = true;
    list().emptyTrash();
    EXPECT_EQ(queryColumn(m_library.databasePath(), "SELECT count(*) FROM article WHERE state = 0").first().toLongLong(), 0);
    // One post from the Delete key above plus one for each document that Empty Trash removed. The
    // first is not part of trashed, since its record was already gone when the count was taken.
    EXPECT_EQ(deleted.size(), 1 + trashed);
    ASSERT_TRUE(waitUntil([&] { return list().listContent.isEmpty(); }));
}

TEST_F(LibraryListTrashTest, ADocumentWhoseFileCannotReachTheTrashKeepsItsRecord)
{
    open();
    // A Trash that cannot be made: a plain file where its folder should be.
    ASSERT_TRUE(writeFile(m_dataHome.filePath("Trash"), "not a folder"));
    selectAndWait(14);
    const int row = firstDocumentRow();
    ASSERT_GE(row, 0);
    const qint64 uuid = uuidAt(row);
    auto &deleted = record(kQMRListViewControllerDeleteDocumentNotification, nullptr);
    click(row);
    // Two documents are selected so that the failure happens twice in one batch, which must still
    // produce a single alert.
    click(row + 1, Qt::ControlModifier);
    const qsizetype alertsBefore = m_listAlerts.size();
    list().deleteAction();
    // State 0 means the record is still there, in the Trash; had it been deleted, the query would
    // give -1. File, record and row must all stay, and no deletion may be announced.
    EXPECT_EQ(stateOf(uuid), 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(uuid))));
    EXPECT_TRUE(deleted.isEmpty());
    EXPECT_EQ(m_listAlerts.size(), alertsBefore + 1); // one alert for the batch
    EXPECT_NE(rowOf(uuid), -1);
}

TEST_F(LibraryListWidgetTest, ReorderingNeedsCustomOrderAndMovesBetweenGroups)
{
    open();
    // A top category sorted by date: refused, and the message offers Custom.
    const qint64 dated = m_fixture.topCategories.at(0);
    selectAndWait(dated);
    const int row = firstDocumentRow(1);
    ASSERT_GT(row, 0);
    // The caller owns the returned mime data. The call also notes the dragged rows in
    // draggedDocsItems, and acceptLocalReorder() receives only the target row, so each drop below
    // needs a dragDataForRows() call before it.
    std::unique_ptr<QMimeData> data(list().dragDataForRows({row}));
    ASSERT_TRUE(data);
    EXPECT_EQ(list().draggedDocsItems, QList<int>{row});
    // A drag counts as a reorder when both the source is this table and the data is its own. The
    // same data from the tree, or a file URL from elsewhere with the table as source, is turned
    // down.
    EXPECT_TRUE(list().dragIsLocalReorder(list().table(), data.get()));
    EXPECT_FALSE(list().dragIsLocalReorder(&tree(), data.get()));
    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile("/tmp/x.md")});
    EXPECT_FALSE(list().dragIsLocalReorder(list().table(), &foreign));

    EXPECT_FALSE(list().acceptLocalReorder(0));
    EXPECT_TRUE(m_listAlerts.isEmpty());
    // The refusal returns at once and the message follows after a delay, so the alert list is
    // empty before this step and has one entry after it. The stub answers OK, which switches the
    // category to Custom, stored as 2, and the list is then grouped.
    tick(QMRListViewController::kRefusedDropMessageDelayMs);
    ASSERT_EQ(m_listAlerts.size(), 1);
    EXPECT_TRUE(m_listAlerts.first().startsWith(QStringLiteral("Library_Canot_Drag_DocsList_Title")));
    EXPECT_EQ(manager()->itemDBCatWithUUID(dated)->sortType, 2u);
    ASSERT_TRUE(waitUntil([&] { return !list().listContent.isEmpty() && list().listContent.first()->isGroup; }));

    // In Custom order a row dragged from a sub-category's group to the top of the list moves into
    // the category itself, above every unpinned row.
    auto headerAfter = [&](int from) {
        for (int row = from; row < list().listContent.size(); ++row)
            if (list().listContent.at(row)->isGroup)
                return row;
        return -1;
    };
    int second = headerAfter(1);
    // Skips groups without documents. With the rows header, document, header, header, document,
    // the search starts at row 2, sees that row 3 is no document and settles on row 3, whose
    // document is row 4. If no such group exists it ends with -1 and the assertion below stops the
    // test.
    while (second > 0 && firstDocumentRow(second + 1) != second + 1)
        second = headerAfter(second + 1);
    ASSERT_GT(second, 0);
    const qint64 group = list().listContent.at(second)->groupCatUUID;
    const qint64 moved = uuidAt(second + 1);
    // Taken before the drop and counting headers too, as the new sort value is derived from it:
    // with 20 rows the moved document gets 20 + 1000 - 1 = 1019.
    const qsizetype n = list().listContent.size();
    list().dragDataForRows({second + 1});
    EXPECT_TRUE(list().acceptLocalReorder(1));
    const auto cats = manager()->dicArticleCatsMaps().value(moved).uuids;
    EXPECT_TRUE(cats.contains(dated));
    EXPECT_FALSE(cats.contains(group));
    EXPECT_EQ(manager()->itemDBArticleWithUUID(moved)->sort, n + 1000 - 1);
    tick(QMRListViewController::kDropRefetchDelayMs);
    // Walks the first group from below its header, passing over pinned rows, until the first
    // unpinned one, which has to be the moved document. It waits because the list is fetched again
    // after the drop.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 1; row < list().listContent.size() && !list().listContent.at(row)->isGroup; ++row)
            if (!list().listContent.at(row)->art->isTop)
                return uuidAt(row) == moved;
        return false;
    }));

    // Nowhere but in categories.
    selectAndWait(15);
    list().dragDataForRows({0});
    EXPECT_FALSE(list().acceptLocalReorder(0));
    // Waits as long as a refusal message would take, so an unchanged count shows that no message
    // is offered outside categories.
    tick(QMRListViewController::kRefusedDropMessageDelayMs);
    EXPECT_EQ(m_listAlerts.size(), 1);
}

TEST_F(LibraryListWidgetTest, SearchResultFilters)
{
    open(5);
    auto header = std::make_shared<QMRLibraryListDataItem>();
    header->isGroup = true;
    header->isSearchHeader = true;
    header->title = QStringLiteral("Found");
    Rows rows = {header};
    // Ten documents that each filter splits differently: the odd five are in category 7, the first
    // three carry tag 70, and just number 4 matches in its title. With the header row the filtered
    // lists must have 6, 4 and 2 rows.
    for (int i = 0; i < 10; ++i) {
        auto row = std::make_shared<QMRLibraryListDataItem>();
        row->art = std::make_shared<QMRDBArticle>();
        row->art->uuid = 90000 + i;
        row->title = QStringLiteral("r%1").arg(i);
        row->catsIIDS = {i % 2 ? 7 : 8};
        row->tagsIIDS = {i < 3 ? 70 : 80};
        row->isSearchKeyInTitle = i == 4;
        rows.append(row);
    }
    list().listContent = rows;
    list().setSearchHeaderItem(header);
    // Keeps the full result for the filters to work from, so it has to follow the assignment of
    // listContent.
    list().cacheSearchResult();
    list().reloadData();
    // isVisibleTo() asks whether the button would show if the list did, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(list().searchFilterButton()->isVisibleTo(&list()));
    // The header's text ends before the button: "Found: N" is never drawn under it.
    const QRect headerRow = list().table()->visualRect(list().contentModel()->index(0));
    const QRectF headerText = list().delegate()->textRect(QRectF(headerRow), *header);
    EXPECT_LE(headerText.right(), list().searchFilterButton()->geometry().left());
    EXPECT_GT(headerText.width(), 0);

    list().searchResultMenuItemAction(1, {{"tag", 1}});
    EXPECT_EQ(header->title, QStringLiteral("All Search Results: 10 "));
    // Without a uuid just the header's text changes and all 11 rows stay; the next call adds the
    // uuid and narrows the list.
    list().searchResultMenuItemAction(12, {{"name", "T"}, {"count", 3}});
    EXPECT_EQ(header->title, QStringLiteral("T: 3 , All: 10 ."));
    EXPECT_EQ(list().listContent.size(), 11);
    list().searchResultMenuItemAction(12, {{"name", "T"}, {"count", 3}, {"uuid", 70}});
    EXPECT_EQ(list().listContent.size(), 4);
    // Changing from the tag to the category filter must start from the cached result. Filtering
    // the list already narrowed to tag 70 would leave only document 1 and the header, 2 rows
    // instead of 6.
    list().searchResultMenuItemAction(11, {{"name", "C"}, {"count", 5}, {"uuid", 7}});
    ASSERT_EQ(list().listContent.size(), 6);
    EXPECT_TRUE(list().listContent.first()->isGroup);
    list().searchResultMenuItemAction(2, {{"name", "Title"}, {"count", 1}});
    EXPECT_EQ(list().listContent.size(), 2);
    list().searchResultMenuItemAction(1, {{"tag", 1}});
    // Compares shared pointers, so the list has to hold the same items in the same order, not
    // equal copies.
    EXPECT_EQ(list().listContent, rows);

    // A new delivery drops the filter in force.
    list().searchResultMenuItemAction(11, {{"name", "C"}, {"count", 5}, {"uuid", 7}});
    EXPECT_FALSE(list().dicCurrentSearchData.isEmpty());
    list().listContent = rows.mid(0, 3);
    // Caching a new result also clears the current filter data. The cache then has 3 entries, the
    // header and two documents, with nothing left of the earlier eleven.
    list().cacheSearchResult();
    EXPECT_TRUE(list().dicCurrentSearchData.isEmpty());
    EXPECT_EQ(list().searchResultCache.size(), 3);
}

} // namespace
} // namespace velto::test
