/*
 * Drives the quick search panel through key events, direct calls and posted notifications, and
 * checks the rows it lists. Text in the field starts a debounce timer, the timer starts the
 * engine, and the engine posts an info and then results, which the panel turns into header and
 * document rows. The timer is advanced by hand, and some results are posted by the test in the
 * engine's name. The panel reaches the library, the recent documents and the open callbacks
 * through two shared service objects, so the fixture resets them around each test.
 */
#include "SearchTestSupport.h"

#include "../LibraryWindowTestSupport.h"
#include "library/LibraryNoteLinks.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/search/QMRLibrarySearchRowText.h"
#include "library_window/search/QMRLibrarySearchViewController.h"
#include "library_window/search/QMRLibrarySearchWindowController.h"
#include "library_window/search/QuickSearchServices.h"
#include "platform/ManualTimerDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

class QuickSearchPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.add({101, "# Green tea\ngreen tea", {"A", "B"}, {"t"}}));
        ASSERT_TRUE(m_lib.add({102, "# Cake\ncake with tea", {"A"}, {}}));
        // The only document that is in the Trash and has no category, which the list and filter
        // tests rely on.
        ASSERT_TRUE(m_lib.add({103, "# Tea notes\ntea notes", {}, {}, true}));
        auto &library = LibraryWindowServices::shared();
        // The service objects outlive a single test, so earlier settings are cleared before new
        // ones go in.
        library.reset();
        library.libraryURL = [this] { return m_lib.libraryURL(); };
        library.docsURL = [this] { return QUrl::fromLocalFile(m_lib.docsFolder()); };
        library.dbManager = [this] { return m_lib.manager(); };
        library.recentDocuments = m_recent;
        QuickSearchServices::shared().reset();
        QuickSearchServices::shared().openLibraryDocumentWithURL = [this](const QUrl &url) { m_opened.append(url); };
        QuickSearchServices::shared().setupTextViewTextFinderValueWithString = [this](const QString &text) { m_find = text; };
        // Made last, so that the services are already filled whenever the panel first asks for
        // them.
        m_controller = std::make_unique<QMRLibrarySearchWindowController>(m_engine, m_center, m_driver);
    }
    void TearDown() override
    {
        // The controller goes first, while the callbacks it may use still exist. The resets then
        // drop the lambdas that captured this fixture, which would otherwise dangle in the shared
        // objects.
        m_controller.reset();
        LibraryWindowServices::shared().reset();
        QuickSearchServices::shared().reset();
    }

    QMRLibrarySearchViewController &panel() { return *m_controller->contentViewController(); }
    // Flattens the list for comparison: a header becomes its title in brackets, a document its
    // uuid, and a row without a library article "0".
    QStringList rowTitles()
    {
        QStringList titles;
        for (const auto &row : panel().listContent()) {
            const auto *library = dynamic_cast<const QMRLibraryListDataItem *>(row.get());
            titles.append(row->isGroup ? QStringLiteral("[") + row->title + QStringLiteral("]")
                                       : QString::number(library && library->art ? library->art->uuid : 0));
        }
        return titles;
    }
    // Sends real key events, so the field reacts as it does to a user. Tests that use setText
    // instead call the search step themselves when they need it.
    void type(const QString &text)
    {
        panel().tbSearch()->setFocus();
        QTest::keyClicks(panel().tbSearch(), text);
    }
    // Builds a result in the form the engine posts, but with chosen ids and title flags. The
    // searchString must equal the text in the field for the panel to accept it.
    QVariantMap libResult(const QString &query, const QList<qint64> &ids, const QList<qint64> &inTitle, bool isOK = true)
    {
        QVariantList data;
        for (qint64 id : ids) {
            auto row = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(m_lib.manager()->itemDBArticleWithUUID(id),
                                                                               *m_lib.manager());
            row->isSearchKeyInTitle = inTitle.contains(id);
            data.append(QVariant::fromValue(row));
        }
        return {{"data", data}, {"type", "lib"}, {"searchString", query}, {"isOK", isOK}, {"keys", QStringList{query}}};
    }

    SearchFixtureLibrary m_lib;
    velto::platform::NotificationCenter m_center;
    velto::platform::ManualTimerDriver m_driver;
    QMRSearchController m_engine{&m_center};
    SearchNotifications m_seen{m_center, &m_engine};
    std::shared_ptr<MemoryRecentDocuments> m_recent = std::make_shared<MemoryRecentDocuments>();
    // Declared after the engine, centre and timer driver it is built on, so it is also destroyed
    // before them.
    std::unique_ptr<QMRLibrarySearchWindowController> m_controller;
    // Records the URLs the panel asks to open, so no document window is needed.
    QList<QUrl> m_opened;
    QString m_find;
};

TEST_F(QuickSearchPanelTest, TypingDebouncesToOneSearchAndShowsTheResults)
{
    // Type 1 searches the library; type 0, used further down, searches external folders.
    m_controller->setupDataByType(1, m_lib.libraryURL());
    m_controller->showWindow();
    type(QStringLiteral("green"));
    // The clock moves only by hand, so all five keys fall at the same moment. After 249 ms nothing
    // has started; one more completes the 250 ms delay and gives a single search for five keys.
    m_driver.advance(249);
    EXPECT_TRUE(m_seen.infos.isEmpty());
    m_driver.advance(1);
    ASSERT_EQ(m_seen.infos.size(), 1);
    // Until the results come, this header is the only row.
    EXPECT_EQ(rowTitles(), QStringList{"[Searching...]"});
    ASSERT_TRUE(m_seen.waitForResults(1));
    EXPECT_EQ(rowTitles(), (QStringList{"[Search Library Finish, Found: 1 ]", "101"}));
    EXPECT_EQ(panel().searchHighlightKeys(), QStringList{"green"});
    // Row 0 is the header, so the first document is row 1.
    EXPECT_EQ(panel().selectedRow(), 1);

    // Return opens the row, hands the query to the find function and closes the panel.
    QTest::keyClick(panel().tbSearch(), Qt::Key_Return);
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_TRUE(m_opened.first().toLocalFile().endsWith(QStringLiteral("docs/101.md")));
    EXPECT_EQ(m_find, QStringLiteral("green"));
    EXPECT_FALSE(m_controller->window()->isVisible());

    // Clearing the field shows the lists again and forgets the highlight words.
    m_controller->showWindow();
    panel().tbSearch()->clear();
    // clear() is not typing, so the search action is called by hand; it goes through the same 250
    // ms delay.
    panel().searchFileldDoSearchAction();
    m_driver.advance(250);
    EXPECT_TRUE(panel().searchHighlightKeys().isEmpty());
    // The recent header is shown even with no entries, while the opened section is left out
    // because no callback supplies it.
    EXPECT_EQ(rowTitles(), QStringList{"[Recent Documents]"});
}

TEST_F(QuickSearchPanelTest, StaleOrDataLessAnswersChangeNothingAndFiltersNarrowTheCache)
{
    m_controller->setupDataByType(1, m_lib.libraryURL());
    panel().tbSearch()->setText(QStringLiteral("report"));
    // Calls the timer's action directly and so skips the delay.
    panel().doSearchTimerFireAction();
    m_seen.waitForResults(1);
    const QStringList before = rowTitles();
    // Answers "repor" while the field already says "report", as a late result for an earlier text
    // would. Had it been accepted, 101 would appear in the list.
    m_center.post("kQMRSearchControllerDidUpdateResultNotification", &m_engine, libResult("repor", {101}, {}));
    QVariantMap noData = libResult("report", {101}, {});
    noData.remove("data");
    m_center.post("kQMRSearchControllerDidUpdateResultNotification", &m_engine, noData);
    EXPECT_EQ(rowTitles(), before);

    // Three results, two with a keyword in the title.
    m_center.post("kQMRSearchControllerDidUpdateInfoUINotification", &m_engine,
                  {{"type", "lib"}, {"searchString", "report"}, {"isDoSearch", true}});
    // 101 and 103 are flagged as title hits and 102 is not, which gives the title filter something
    // to remove.
    m_center.post("kQMRSearchControllerDidUpdateResultNotification", &m_engine, libResult("report", {101, 102, 103}, {101, 103}));
    EXPECT_EQ(rowTitles(), (QStringList{"[Search Library Finish, Found: 3 ]", "101", "102", "103"}));
    // The menu item narrows the results already held; the header gives both the narrowed and the
    // full count.
    panel().searchResultMenuItemAction(2, {{"tag", 2}, {"uuid", 2}, {"name", "Title Only"}, {"count", 2}});
    EXPECT_EQ(rowTitles(), (QStringList{"[Title Only: 2 , All: 3 .]", "101", "103"}));
    const qint64 catA = m_lib.categoryUUID("A");
    // Filters the full set again and not the title hits just shown: 102 comes back, and 103 goes
    // because it has no category.
    panel().searchResultMenuItemAction(11, {{"tag", 11}, {"uuid", catA}, {"name", "A"}, {"count", 2}});
    EXPECT_EQ(rowTitles(), (QStringList{"[A: 2 , All: 3 .]", "101", "102"}));
    panel().searchResultMenuItemAction(1, {{"tag", 1}, {"uuid", 1}, {"name", "All Results"}, {"count", 3}});
    EXPECT_EQ(rowTitles(), (QStringList{"[All Search Results: 3 ]", "101", "102", "103"}));
    // isVisibleTo asks whether the button would show if the table did, so the panel need not be on
    // screen.
    EXPECT_TRUE(panel().filterButton()->isVisibleTo(panel().tableView()));

    // A category scope names itself in the finished header.
    m_controller->setupSearchLibraryWithCatName(QStringLiteral("Notes"), {catA});
    panel().tbSearch()->setText(QStringLiteral("tea"));
    // Counted before the search starts, because earlier posts are recorded too.
    const int posted = int(m_seen.results.size());
    panel().doSearchTimerFireAction();
    ASSERT_TRUE(m_seen.waitForResults(posted + 1));
    // 101 and 102 are in category A and contain "tea"; 103 contains it as well but lies outside
    // the scope.
    EXPECT_EQ(rowTitles().first(), QStringLiteral("[Search Category: Notes Finish, Found: 2 ]"));
}

TEST_F(QuickSearchPanelTest, ScopeIsKeptOnlyForTheSameScopeWithText)
{
    // The folders A and B are never created; the scope test compares only their URLs.
    QTemporaryDir folders;
    const QUrl a = QUrl::fromLocalFile(folders.filePath("A"));
    const QUrl b = QUrl::fromLocalFile(folders.filePath("B"));
    m_controller->setupDataByType(0, a);
    panel().tbSearch()->setText(QStringLiteral("report"));
    m_controller->setupDataByType(0, a);
    EXPECT_EQ(panel().tbSearch()->text(), QStringLiteral("report"));
    // Another folder clears the text, and its last path component goes into the placeholder.
    m_controller->setupDataByType(0, b);
    EXPECT_TRUE(panel().tbSearch()->text().isEmpty());
    EXPECT_EQ(panel().tbSearch()->placeholderText(), QStringLiteral("Search Folder: B"));
    // The scope menu's "Search External Folders" searches the same text again, in all folders.
    panel().tbSearch()->setText(QStringLiteral("report"));
    panel().doChangeSearchAction(2);
    EXPECT_EQ(panel().tbSearch()->text(), QStringLiteral("report"));
    // An empty URL stands for all external folders.
    EXPECT_TRUE(panel().searchURL().isEmpty());
    // An unchanged folder query normally posts no new results, so the flag must be set for the
    // same text to be searched in the wider scope.
    EXPECT_TRUE(m_engine.isAlwayDoSearch());
}

TEST_F(QuickSearchPanelTest, ListsBeforeAQuery)
{
    QuickSearchServices::shared().openedLibraryDocuments = [this] {
        auto &manager = *m_lib.manager();
        auto row = [&](qint64 id) { return QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(manager.itemDBArticleWithUUID(id), manager); };
        return QList<QMRLibraryListDataItem::Ptr>{row(101), row(102), row(101)}; // two windows
    };
    m_recent->add(102);
    m_recent->add(999); // deleted from the library
    m_recent->add(103); // in the Trash
    m_controller->setupDataByType(1, m_lib.libraryURL());
    // 101 is open twice but listed once. Of the recent entries, 102 is left out because it is
    // already listed as opened, 999 because it no longer exists, and 103 stays although it is in
    // the Trash.
    EXPECT_EQ(rowTitles(), (QStringList{"[Opened Documents]", "101", "102", "[Recent Documents]", "103"}));
    // Only 999 is removed from the stored list, with one save; 102 is merely hidden and remains
    // stored.
    EXPECT_EQ(m_recent->entries.size(), 2);
    EXPECT_EQ(m_recent->saves, 1);
    EXPECT_EQ(panel().selectedRow(), 1);

    // Up and Down wrap around, skipping the headers.
    struct Step
    {
        Qt::Key key;
        int expected;
    };
    // Rows 0 and 3 are headers. Up from 1 passes 0 and wraps to 4, Down from 4 wraps to 1, and
    // Down from 2 passes 3 to reach 4.
    const Step steps[] = {{Qt::Key_Up, 4}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 4}, {Qt::Key_Down, 1}};
    for (const Step &step : steps) {
        QTest::keyClick(panel().tbSearch(), step.key);
        EXPECT_EQ(panel().selectedRow(), step.expected);
    }

    QuickSearchServices::shared().openedLibraryDocuments = {};
    m_recent->entries.clear();
    m_controller->setupDataByType(1, m_lib.libraryURL());
    EXPECT_EQ(rowTitles(), QStringList{"[Recent Documents]"});
    // A lone header cannot be selected, so there is no current row.
    EXPECT_EQ(panel().selectedRow(), -1);
}

TEST_F(QuickSearchPanelTest, KeysCloseCopyAndInfoLine)
{
    // The only recent document becomes the selected row, which is what the copy key acts on.
    m_recent->add(101);
    m_controller->setupDataByType(1, m_lib.libraryURL());
    m_controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_controller->window()));
    QTest::keyClick(panel().tbSearch(), Qt::Key_C, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), velto::library::noteLinkMarkdown(QStringLiteral("Green tea"), 101));
    // Checks the link itself as well, since the line above compares against the same helper and
    // would accept whatever it returns.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("zovazezi://101")));
    EXPECT_FALSE(m_controller->window()->isVisible());

    // Nothing selected: nothing copied, the panel stays.
    m_recent->entries.clear();
    m_controller->setupDataByType(1, m_lib.libraryURL());
    m_controller->showWindow();
    // A known text on the clipboard, so that an unwanted copy would show.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(panel().tbSearch(), Qt::Key_C, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(m_controller->window()->isVisible());

    // Escape from the field and from the table.
    QTest::keyClick(panel().tbSearch(), Qt::Key_Escape);
    EXPECT_FALSE(m_controller->window()->isVisible());
    m_controller->showWindow();
    // Moves the focus off the field, so Escape has to work from the table too.
    panel().tableView()->setFocus();
    QTest::keyClick(panel().tableView(), Qt::Key_Escape);
    EXPECT_FALSE(m_controller->window()->isVisible());

    EXPECT_EQ(QMRLibrarySearchRowText::libraryInfoLine(QStringLiteral("D"), {"A", "B"}, {"t"}),
              QStringLiteral("D  \u30FBA \u3001B   \u30FBt "));
    // Without categories or tags their separators are left out as well, and only the first part
    // with its two spaces remains.
    EXPECT_EQ(QMRLibrarySearchRowText::libraryInfoLine(QStringLiteral("D"), {}, {}), QStringLiteral("D  "));
    EXPECT_EQ(QMRLibrarySearchRowText::externalInfoLine(QStringLiteral("D"), 0), QStringLiteral("D  "));
    // The query's words in red, literally: "a.b" marks only that text.
    auto row = std::make_shared<QMRExternalListDataItem>();
    row->fileName = QStringLiteral("my notes axb a.b");
    // "Note" matches inside "notes" in any case, while the dot is no wildcard and leaves "axb"
    // unmarked.
    const QMRListRowText text = QMRLibrarySearchRowText::build(row.get(), {}, {"Note", "a.b"});
    QStringList red;
    for (const auto &range : text.formats)
        if (range.format.foreground().color() == QColor(255, 59, 48))
            red.append(text.text.mid(range.start, range.length));
    EXPECT_EQ(red, (QStringList{"note", "a.b"}));
}

TEST_F(QuickSearchPanelTest, ExternalRecentFilesLieInARootByWholeComponents)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("Notes/a.md"), "a"));
    // "Notes2" begins with "Notes" as a string but is a different folder, so a plain prefix test
    // would wrongly let b.md in.
    ASSERT_TRUE(writeFile(dir.filePath("Notes2/b.md"), "b"));
    auto &services = QuickSearchServices::shared();
    // Calls back at once, so the roots are known before setupDataByType returns.
    services.fetchExternalRoots = [&](std::function<void(const QList<QuickSearchServices::ExternalRoot> &)> done) {
        done({{"Folders", "Notes", dir.filePath("Notes"), {}}});
    };
    services.externalRecentPaths = [&] {
        return QStringList{dir.filePath("Notes/a.md"), dir.filePath("Notes2/b.md"), dir.filePath("Notes/gone.md")};
    };
    // The same file open twice must give one row.
    services.openedExternalPaths = [&] { return QStringList{dir.filePath("Notes/a.md"), dir.filePath("Notes/a.md")}; };
    m_controller->setupDataByType(0, {});
    QStringList names;
    for (const auto &row : panel().listContent()) {
        const auto *file = dynamic_cast<const QMRExternalListDataItem *>(row.get());
        names.append(row->isGroup ? row->title : file->fileName);
    }
    // The recent section ends up empty: a.md is already listed as opened, b.md lies outside the
    // root, and gone.md was never written.
    EXPECT_EQ(names, (QStringList{"Opened Documents", "a.md", "Recent Documents"}));
}

} // namespace
} // namespace velto::test
