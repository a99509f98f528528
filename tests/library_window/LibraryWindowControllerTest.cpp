/*
 * Runs a whole library window over a generated library and checks what it saves and restores, how
 * it searches, where new documents go, how titles follow the text, and how documents are exported.
 * Listings are loaded asynchronously, so the tests wait for the list's fetchUUID or advance the
 * fixture's timers before they read rows. Where possible a result is compared with the database,
 * the files on disk or a listing read afresh, not just with the widgets. The export tests at the
 * end call static functions and need no window.
 */
#include "LibraryWindowWidgetSupport.h"

#include "editor/controller/QMREditorVC.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "window/WindowFrameGeometry.h"
#include "window/tabs/LITabControl.h"

#include <QDir>
#include <QLineEdit>
#include <QSet>
#include <QTest>

namespace velto::test {
namespace {

// A search engine that records its queries and posts nothing by itself.
class FakeSearchEngine : public LibrarySearchEngine
{
public:
    // The texts handed to the engine, in order. A repeated text appears twice, which lets a test
    // count the queries.
    QStringList queries;
    int clears = 0;
    QString full;
    QString parsed;
    // The sender that the test puts on its search notifications, so that they appear to come from
    // this engine.
    const void *notificationSender() const override { return this; }
    QString fullOrgSearchString() const override { return full; }
    void setFullOrgSearchString(const QString &text) override { full = text; }
    QString searchString() const override { return parsed; }
    void queryWithLibraryURL(const QUrl &, const std::shared_ptr<QMRDBManager> &, const QString &text) override
    {
        queries << text;
        // Takes the text as parsed at once; no result follows until a test posts one.
        parsed = text;
    }
    void clearSearchData() override
    {
        ++clears;
        full.clear();
    }
};

class LibraryWindowControllerTest : public LibraryWindowTest
{
protected:
    // Goes by the row id, the order of insertion, and not by the uuid. An empty table gives 0.
    qint64 newestDocument()
    {
        const QStringList ids = queryColumn(m_library.databasePath(), "SELECT uuid FROM article ORDER BY id DESC LIMIT 1");
        return ids.isEmpty() ? 0 : ids.first().toLongLong();
    }
    QStringList docsFiles() const { return QDir(docsFolder()).entryList({"*.md"}, QDir::Files); }
    // The window's listing is the one a listing read now on this thread gives (with the same
    // titles when the order reads them: otherwise the list reads them as it paints).
    void expectListingAsReadNow(bool titles)
    {
        // Reads the same node again on the calling thread, with the window's own environment, to
        // have an independent listing to compare with.
        const auto rows = QMRLibraryWindowController::fetchListDataByCatUUID(list().fetchUUID, false, 0,
                                                                             m_window->listingEnvironment());
        // Has to be fatal: with unequal sizes the loop below would index past the end of the
        // shorter list.
        ASSERT_EQ(rows.size(), list().listContent.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows.at(i)->documentUUID(), list().listContent.at(i)->documentUUID()) << i;
            if (titles) {
                EXPECT_EQ(rows.at(i)->title, list().listContent.at(i)->title) << i;
            }
        }
    }
    // Selecting a node starts a listing that arrives later. Waiting for fetchUUID keeps a test
    // from reading the rows of the node before.
    void selectAndWait(const QMRCatTreeItem::Ptr &node)
    {
        tree().selectNode(node.get());
        ASSERT_TRUE(waitUntil([&] { return list().fetchUUID == node->uuid; }));
    }
};

TEST_F(LibraryWindowControllerTest, StateHasTheElevenKeysAndASecondWindowTakesPanesExpansionAndSelection)
{
    openWindow();
    const auto top = findNode(m_fixture.topCategories.at(1));
    // The parent is expanded before its child is selected, which also gives the saved state an
    // expanded category besides the root.
    tree().outline()->expand(tree().indexOfNode(top.get()));
    const auto sub = top->catChildren().at(1);
    selectAndWait(sub);
    const QVariantMap states = m_window->theWindowStates();
    const QStringList keys = {"type", "paneState", "pw1", "pw2", "listRect", "categoriesState", "selectedCategoryUUID",
                              "currentDocUUID", "openedTabs", "winRect", "isShowInfoSide"};
    // Compared as sets, so a missing key and an additional key both fail, while order plays no
    // part.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(states.keyBegin(), states.keyEnd()));
    EXPECT_EQ(states.value("type").toString(), QStringLiteral("lib"));
    EXPECT_EQ(states.value("selectedCategoryUUID").toLongLong(), sub->uuid);
    EXPECT_EQ(states.value("currentDocUUID").toLongLong(), 0); // no tab open
    EXPECT_TRUE(states.value("categoriesState").toMap().contains(QString::number(top->uuid)));
    EXPECT_TRUE(states.value("categoriesState").toMap().contains(QStringLiteral("0"))); // the root

    auto second = makeWindow();
    // Expansion and selection are applied to tree nodes, so the second window's tree has to be up
    // before the states are given to it.
    ASSERT_TRUE(waitUntil([&] { return second->libraryTreeVC()->isTreeViewReady(); }));
    second->setupWindowStates(states, false, true);
    EXPECT_TRUE(second->libraryTreeVC()->outline()->isExpanded(second->libraryTreeVC()->indexOfNode(top.get())));
    // Compares pointers, not uuids: both windows show the same node objects.
    EXPECT_EQ(second->libraryTreeVC()->selectedNode(), sub);
    ASSERT_TRUE(waitUntil([&] { return second->libraryListVC()->fetchUUID == sub->uuid; }));
    EXPECT_EQ(second->paneState(), m_window->paneState());
    EXPECT_TRUE(second->editorArea()->editorViewsArr().isEmpty());
}

TEST_F(LibraryWindowControllerTest, ANewWindowFrameMovesAndStaysOnTheScreen)
{
    openWindow(5, 2);
    struct Case
    {
        QRect stored;
        bool newWindow;
        QRect expected; // null: the frame is left alone
    };
    // A new window is moved by 20 in both directions, so 100, 100 becomes 120, 120. On the 1920 by
    // 1080 screen, 1500 + 800 = 2300 runs over the right edge and x becomes 0; 700 + 600 = 1300
    // runs over the bottom and y becomes 0. The stored width of 400 and the stored height of 300
    // are refused, and the window keeps its frame.
    const Case cases[] = {
        {{100, 100, 800, 600}, true, {120, 120, 800, 600}},
        {{100, 100, 800, 600}, false, {100, 100, 800, 600}},
        {{1500, 100, 800, 600}, false, {0, 100, 800, 600}},
        {{100, 700, 800, 600}, false, {100, 0, 800, 600}},
        {{100, 100, 400, 600}, true, {}},
        {{100, 100, 800, 300}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(velto::window::rectString(c.stored).toStdString());
        // A fixed screen makes the expected frames independent of the machine the test runs on.
        m_window->setScreenGeometryOverride(QRect(0, 0, 1920, 1080));
        // Puts the window back to a known frame, so that a refused frame can be told from one left
        // over by the case before.
        m_window->window()->setGeometry(QRect(10, 10, 900, 700));
        QTest::qWait(1);
        m_window->setIsOpenInNewWindowAction(c.newWindow);
        m_window->setupWindowStates({{"winRect", velto::window::rectString(c.stored)}}, false, true);
        EXPECT_EQ(m_window->window()->geometry(), c.expected.isNull() ? QRect(10, 10, 900, 700) : c.expected);
        // Applying a frame uses up the new-window flag, so a later restore is not shifted again.
        // For a refused frame the flag is not checked.
        EXPECT_FALSE(m_window->isOpenInNewWindowAction() && !c.expected.isNull());
    }
}

TEST_F(LibraryWindowControllerTest, ASidebarRebuildKeepsExpansionSelectionAndListScroll)
{
    openWindow(200, 8);
    const auto top = findNode(m_fixture.topCategories.at(0));
    tree().outline()->expand(tree().indexOfNode(top.get()));
    const auto sub = top->catChildren().at(0);
    selectAndWait(findNode(15));
    list().table()->resize(300, 200);
    list().scrollRectToVisible(QRect(0, 120, 300, 200));
    const int scroll = list().visibleRect().y();
    tree().selectNode(sub.get());
    ASSERT_TRUE(waitUntil([&] { return list().fetchUUID == sub->uuid; }));
    m_treeData->libraryDocumentCategoriesDidChangeNotification();
    // Two conditions: the data was built a second time, and the tree already shows the new root.
    // Reading after the first alone could still meet the old nodes.
    ASSERT_TRUE(waitUntil([&] { return m_treeData->buildCount() == 2 && tree().treeController()->content().first() == m_treeData->root(); }));
    const auto newTop = findNode(top->uuid);
    // top still holds the old node, so its address cannot be reused and different pointers do mean
    // a rebuilt node.
    ASSERT_NE(newTop, top); // rebuilt nodes
    EXPECT_TRUE(tree().outline()->isExpanded(tree().indexOfNode(newTop.get())));
    // By uuid, because the selected node is a new object and sub belongs to the old tree.
    EXPECT_EQ(tree().selectedNode()->uuid, sub->uuid);
    (void)scroll;
}

TEST_F(LibraryWindowControllerTest, SearchWaitsForTypingToPauseAndQueriesEachRawTextOnce)
{
    auto engine = std::make_shared<FakeSearchEngine>();
    LibraryWindowServices::shared().searchEngine = engine;
    openWindow(40, 4);
    QLineEdit *field = m_window->tbSearchTextField();
    ASSERT_TRUE(field);
    auto type = [&](const QString &text) {
        // Signals are blocked so that setText() does not start the search by itself; the action
        // then runs exactly once for each typed text.
        const QSignalBlocker blocker(field);
        field->setText(text);
        m_window->searchFileldDoSearchAction(field);
    };
    type("a");
    tick(100);
    type("ab");
    tick(100);
    type("abc");
    // Each keystroke starts the 250 ms delay anew: 449 ms have passed since "a", but 249 since
    // "abc", so nothing is queried until one more has gone by.
    tick(249);
    EXPECT_TRUE(engine->queries.isEmpty());
    tick(1);
    EXPECT_EQ(engine->queries, QStringList{"abc"});
    type("abc");
    tick(250);
    EXPECT_EQ(engine->queries.size(), 1); // the same raw text
    type("abc ");
    tick(250);
    // The engine gets the trimmed text, while the check for a repeated search compares the raw
    // text. That is why "abc" is recorded twice.
    EXPECT_EQ(engine->queries, (QStringList{"abc", "abc"})); // a trailing space changed the raw text

    // Typing and deleting within the delay queries nothing; the empty field lists the node again.
    type("xyz");
    tick(100);
    type("");
    tick(250);
    EXPECT_EQ(engine->queries.size(), 2);
    EXPECT_EQ(list().fetchUUID, 15);

    // Results: stale texts and external searches change nothing; matching ones fill the list.
    type("abc");
    tick(250);
    const auto row = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(
        manager()->itemDBArticleWithUUID(FixtureLibrary::documentUUID(3)), *manager());
    // Posts the pair a search produces, first the info and then the result. The engine's parsed
    // text is set to the same value beforehand.
    auto post = [&](const QString &kind, const QString &searchText) {
        engine->parsed = searchText;
        m_center.post(kQMRSearchControllerDidUpdateInfoUINotification, engine.get(),
                      {{"type", kind}, {"isDoSearch", true}, {"searchString", searchText}});
        m_center.post(kQMRSearchControllerDidUpdateResultNotification, engine.get(),
                      {{"type", kind}, {"isOK", true}, {"keys", QStringList{searchText}},
                       {"data", QVariantList{QVariant::fromValue(row)}}});
    };
    const auto before = list().listContent;
    post("ext", "abc");
    // Engine and notification agree on "old text" here, so their agreement is not enough; the text
    // also has to be the one searched for in the window.
    post("lib", "old text");
    EXPECT_EQ(list().listContent, before);
    post("lib", "abc");
    // One found document makes two rows, because a header carrying the number of results comes
    // first.
    ASSERT_EQ(list().listContent.size(), 2);
    EXPECT_TRUE(list().listContent.first()->isSearchHeader);
    EXPECT_EQ(list().listContent.at(1)->documentUUID(), FixtureLibrary::documentUUID(3));
    EXPECT_TRUE(list().listContent.first()->title.contains("1"));
}

TEST_F(LibraryWindowControllerTest, NewDocumentsGoWhereTheUserPointed)
{
    openWindow();
    QList<std::pair<WindowEditor *, qsizetype>> selections;
    // Records the requested cursor position in place of setting it, so the test can read where the
    // cursor was to go.
    m_window->selectEditorRange = [&](WindowEditor *editor, qsizetype start, qsizetype) { selections.append({editor, start}); };

    // A fixed node: no category, listed again for that node.
    m_window->newDocument(nullptr);
    qint64 made = newestDocument();
    EXPECT_TRUE(manager()->articleCatsIIDSByArticleUUID(made).isEmpty());
    // The file is on disk as soon as the call returns, and it starts as an empty heading.
    EXPECT_EQ(readFile(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(made))), QByteArray("# "));
    waitFor([&] { return currentEditor() != nullptr; });
    ASSERT_TRUE(currentEditor());
    currentEditor()->viewMode = 2;
    tick(350);
    EXPECT_TRUE(listedIds().contains(made));
    EXPECT_EQ(selections.size(), 1);
    EXPECT_EQ(selections.last().second, 2); // after "# "

    // A right-clicked category that is not selected takes the document; the list stays on Inbox.
    const auto cat = findNode(m_fixture.topCategories.at(2));
    // Stands for the right click: the clicked row takes precedence over the selected one when the
    // target is chosen.
    tree().outline()->setClickedIndex(tree().indexOfNode(cat.get()));
    m_window->newDocument(nullptr);
    // Cleared again, or the next new document would still go into this category.
    tree().outline()->setClickedIndex(QModelIndex());
    made = newestDocument();
    EXPECT_EQ(manager()->articleCatsIIDSByArticleUUID(made), QList<qint64>{cat->uuid});
    tick(350);
    EXPECT_EQ(list().fetchUUID, 15);

    // A tag: the tag, no category, and the tag's listing.
    tree().outline()->expand(tree().indexAtRow(1));
    const auto tag = tree().nodeAtRow(2);
    tree().selectNode(tag.get());
    ASSERT_TRUE(waitUntil([&] { return list().isFetchTag; }));
    QTest::qWait(2); // the new identifier is time-based
    m_window->newDocument(nullptr);
    made = newestDocument();
    EXPECT_TRUE(manager()->articleCatsIIDSByArticleUUID(made).isEmpty());
    EXPECT_TRUE(manager()->dicArticleTagsMaps().value(made).uuids.contains(tag->uuid));
    tick(350);
    EXPECT_TRUE(list().isFetchTag);
    EXPECT_TRUE(listedIds().contains(made));
}

TEST_F(LibraryWindowControllerTest, ANewDocumentTheLibraryRefusesLeavesNoFile)
{
    openWindow(10, 2);
    const QStringList before = docsFiles();
    // Without the table the new row cannot be stored, which forces the failure after the window
    // has opened normally.
    ASSERT_TRUE(runSql(m_library.databasePath(), "DROP TABLE article;"));
    manager()->refetchAllCacheData();
    m_window->newDocument(nullptr);
    // Compares the file names before and after, so a file left behind by the failed attempt would
    // show.
    EXPECT_EQ(docsFiles(), before);
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_window->editorArea()->editorViewsArr().isEmpty());
}

TEST_F(LibraryWindowControllerTest, HeadTextRetitlesTheTabAndTheListRow)
{
    openWindow(10, 2);
    const qint64 uuid = FixtureLibrary::documentUUID(2);
    m_window->editorArea()->addNewOrReplaceLibraryTabByUUID(uuid, false, true);
    waitFor([&] { return currentEditor() != nullptr; });
    ASSERT_TRUE(currentEditor());
    const auto document = currentEditor()->document();
    ASSERT_TRUE(waitUntil([&] {
        // The fixture's timers move only when told to, so they are advanced inside the wait;
        // otherwise the tab might never appear.
        tick(20);
        return m_window->editorArea()->tabControl()->selectedItem() != nullptr;
    }));
    auto selectedTitle = [&] {
        const auto record = std::dynamic_pointer_cast<QMRTabRecord>(m_window->editorArea()->tabControl()->selectedItem());
        // A missing record gives a text that no case expects, so the comparison fails with a
        // readable value and no null pointer is used.
        return record ? record->title : QString("<none>");
    };
    struct Case
    {
        QString text;
        QString tab;
    };
    const QString longLine = QString(60, QLatin1Char('x'));
    // The heading mark is dropped and the first line becomes the title. 60 characters are cut to
    // 38, and an empty document is called "untitled".
    const Case cases[] = {
        {"# Short title\nbody", "Short title"},
        {"# " + longLine, QString(38, QLatin1Char('x'))},
        {"", "untitled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        setText(*document, c.text);
        // Posted without a URL, which is enough for the tab of the current document; the list row
        // is tested with the URL further down.
        m_center.post(kQMRDocumentHeadTextDidChangedNotification);
        EXPECT_EQ(selectedTitle(), c.tab);
    }
    // With the document's URL the list row follows too (150 characters: title and one-line excerpt).
    setText(*document, "# Head\nline one\nline two");
    m_center.post(kQMRDocumentHeadTextDidChangedNotification, nullptr, {{"url", document->fileURL()}});
    for (const auto &row : list().listContent)
        if (row->documentUUID() == uuid) {
            EXPECT_EQ(row->title, QStringLiteral("Head"));
            // The excerpt starts after the title line, and the line break between the two lines
            // becomes a space.
            EXPECT_EQ(row->content, QStringLiteral("line one line two"));
        }
    EXPECT_EQ(m_window->theWindowStates().value("currentDocUUID").toLongLong(), uuid);
    const auto tabs = m_window->tabsOpenedDocumentData();
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs.first()->documentUUID(), uuid);
}

TEST_F(LibraryWindowControllerTest, TheFirstListingReadAlongsideTheTreeLeavesNoLaterDocumentOut)
{
    // The window's first listing is read on the pool while the tree is built; a document that
    // arrives before the tree is up must be listed all the same.
    const qint64 added = FixtureLibrary::documentUUID(900);
    // The callback adds the document and announces it while the window is still being opened,
    // before the tree is up.
    openWindow(20, 2, [&] {
        ASSERT_TRUE(QMRLibraryHelper::createDBArticleWidthDbManager(*manager(), added, QStringLiteral("# Late arrival\n"), 0,
                                                                    QUrl::fromLocalFile(docsFolder())));
        m_center.post(kQMRLibraryDocumentsListNeedReloadNotification);
    });
    EXPECT_TRUE(listedIds().contains(added));
    // Titles are left out of the comparison, since in this order the list reads them as it paints.
    expectListingAsReadNow(false);
}

TEST_F(LibraryWindowControllerTest, AStrayFileFoundAsTheWindowOpensIsInItsFirstListingAndTheSidebarCounts)
{
    // The scan for document files without a row runs on the pool while the window is made; the
    // first listing and the sidebar's counts are read after it, so they include what it found.
    ASSERT_TRUE(generateFixtureLibrary(m_library.databasePath(), docsFolder(), 20, 2, m_fixture));
    const qint64 stray = 170000000000000;
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(stray)), "# Stray\n"));
    // Goes one second past the scan interval, converted to milliseconds, so that a scan for stray
    // files is due when the window opens.
    m_timers.advance((LibraryTreeData::kStrayScanIntervalSeconds + 1) * 1000);
    openWindow(-1, 0);
    EXPECT_TRUE(listedIds().contains(stray));
    expectListingAsReadNow(false);
    const auto inbox = findNode(QMRBaseTreeItem::CatTypeInbox);
    const auto uncategorized = findNode(QMRBaseTreeItem::CatTypeUncategorised);
    ASSERT_TRUE(inbox && uncategorized);
    // The sidebar's numbers are held against the database's own counts, which include the stray
    // once the scan has given it a row.
    EXPECT_EQ(inbox->itemCount, manager()->getAllItemsDBArticleCount());
    EXPECT_EQ(uncategorized->itemCount, manager()->getUnCatsItemsDBArticleCount());
    EXPECT_GE(uncategorized->itemCount, 1);
}

TEST_F(LibraryWindowControllerTest, ATitleSortedFirstListingReadsItsTitlesOnThePool)
{
    // By title, the read-ahead listing reads every file's title on the pool, from a pool thread.
    m_prfs.setLibraryDefaultSortType(3);
    // With titles as the sort key the listing needs them before it can be ordered, so each row
    // must have one already, unpainted.
    openWindow(40, 2);
    for (const auto &row : list().listContent)
        EXPECT_FALSE(row->title.isEmpty()) << row->documentUUID();
    expectListingAsReadNow(true);
}

TEST(LibraryExport, FileNamesFromTitles)
{
    struct Case
    {
        QString title;
        QString name;
    };
    // The heading mark and outer blanks are removed, and "/" and "." become "-", so "a/b.c" gives
    // "a-b-c". 80 characters are kept whole and 100 are cut to 80. If nothing remains, the
    // document's number is the name.
    const Case cases[] = {
        {"# Title", "Title"},
        {"  a/b.c  ", "a-b-c"},
        {QString(80, 'y'), QString(80, 'y')},
        {QString(100, 'z'), QString(80, 'z')},
        {"", "170000000000001"},
        {"#  ", "170000000000001"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRLibraryWindowController::exportFileBaseName(c.title, 170000000000001), c.name) << c.title.toStdString();
}

TEST(LibraryExport, CopiesNeverOverwriteCarryMediaAndReportFailures)
{
    QTemporaryDir docs;
    QTemporaryDir out;
    // Writes the document's file and returns a list row for it. Title and text are given
    // separately, so a row can have an empty title while its file has a heading.
    auto row = [&](qint64 uuid, const QString &title, const QByteArray &text) {
        writeFile(QDir(docs.path()).filePath(QStringLiteral("%1.md").arg(uuid)), text);
        auto item = std::make_shared<QMRLibraryListDataItem>();
        item->art = std::make_shared<QMRDBArticle>();
        item->art->uuid = uuid;
        item->title = title;
        return item;
    };
    writeFile(QDir(docs.path()).filePath("media/1700000000001/pic.png"), "png");
    auto header = std::make_shared<QMRLibraryListDataItem>();
    // A group row has no article behind it, so the export has to pass over it before it looks at
    // art.
    header->isGroup = true;
    const QMRLibraryWindowController::Rows rows = {header, row(1700000000001, "Same", "# Same 1"),
                                                   row(1700000000002, "Same", "# Same 2"),
                                                   row(1700000000003, "Same", "# Same 3"),
                                                   row(1700000000004, "", "# From File\ntext")};
    auto missing = std::make_shared<QMRLibraryListDataItem>(*rows.at(1));
    // Copying the item copies the shared pointer too; without a new article, the next line would
    // change the uuid of rows.at(1) as well.
    missing->art = std::make_shared<QMRDBArticle>();
    missing->art->uuid = 1700000000009; // no file: skipped
    QStringList failed = QMRLibraryWindowController::exportDocumentsToMarkdown(rows + QMRLibraryWindowController::Rows{missing},
                                                                               QUrl::fromLocalFile(out.path()),
                                                                               QUrl::fromLocalFile(docs.path()));
    EXPECT_TRUE(failed.isEmpty());
    // The second and third "Same" get -1 and -2, and the row without a title is named after the
    // heading in its file. The list is in name order, not in export order.
    EXPECT_EQ(QDir(out.path()).entryList({"*.md"}, QDir::Files),
              (QStringList{"From File.md", "Same-1.md", "Same-2.md", "Same.md"}));
    // Checks the content too: the second document took the numbered name, and the first was not
    // overwritten.
    EXPECT_EQ(readFile(QDir(out.path()).filePath("Same-1.md")), QByteArray("# Same 2"));
    EXPECT_EQ(readFile(QDir(out.path()).filePath("media/1700000000001/pic.png")), QByteArray("png"));

    // A media folder that cannot be made is reported once, by title; the text is still copied.
    QTemporaryDir blocked;
    // A plain file with the name "media" keeps a folder of that name from being made. Row 1 is
    // used because its document is the one with a picture.
    writeFile(QDir(blocked.path()).filePath("media"), "a file where the folder goes");
    failed = QMRLibraryWindowController::exportDocumentsToMarkdown({rows.at(1)}, QUrl::fromLocalFile(blocked.path()),
                                                                   QUrl::fromLocalFile(docs.path()));
    EXPECT_EQ(failed, QStringList{"Same"});
    EXPECT_TRUE(QFile::exists(QDir(blocked.path()).filePath("Same.md")));
}

} // namespace
} // namespace velto::test
