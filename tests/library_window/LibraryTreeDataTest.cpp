/*
 * Tests the tree behind the sidebar: how it is built, recounted and kept in step with the
 * documents folder. Builds finish later, so those tests wait for the completions, while recounts
 * and folder scans follow a hand-driven clock that the tests advance in milliseconds. Expected
 * counts come from SQL on the same database file. Notifications are counted to show that several
 * requests were merged into one piece of work.
 */
#include "LibraryWindowTestSupport.h"

#include "library/QMRDBManager.h"
#include "library_window/tree/QMRBaseTreeViewController.h"
#include "platform/Localization.h"
#include "platform/ScopedObserver.h"

#include <QDir>
#include <QFile>
#include <QThread>

namespace velto::test {
namespace {

using Node = LibraryTreeData::Node;

// Takes the position among the sorted children, not the stored ones. The result is null if the
// node there is not a `QMRCatTreeItem`, and an index beyond the end is not allowed.
Node child(const Node &node, int i)
{
    return std::dynamic_pointer_cast<QMRCatTreeItem>(node->sortedChildren().at(i));
}

class LibraryTreeDataTest : public LibraryWindowDataTest
{
};

TEST_F(LibraryTreeDataTest, FixedNodesComeFirstWithTheirCountsThenCategoriesWithDistinctSubtreeCounts)
{
    generate();
    m_recent->add(FixtureLibrary::documentUUID(1));
    m_recent->add(FixtureLibrary::documentUUID(2));
    const Node root = buildTree();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->catType, QMRBaseTreeItem::CatTypeGroup);
    EXPECT_EQ(m_tree->libraryCatsTreeContent().size(), 1);

    // The two lists run in parallel, in the order the nodes are shown: index 1 is node 18, whose
    // count of 2 comes from the two recent entries added above.
    const QList<qint64> kinds = {15, 18, 19, 14};
    const QList<qint64> counts = {
        sqlCount("SELECT COUNT(*) FROM article WHERE state=1"), 2,
        sqlCount("SELECT COUNT(*) FROM article WHERE state=1 AND uuid NOT IN (SELECT aid FROM cat_article)"),
        sqlCount("SELECT COUNT(*) FROM article WHERE state=0")};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(child(root, i)->catType, kinds.at(i));
        EXPECT_EQ(child(root, i)->uuid, kinds.at(i));
        EXPECT_EQ(child(root, i)->itemCount, counts.at(i));
        // The child holds its parent weakly, so `lock` is needed to compare it. Here it also shows
        // that the link was set.
        EXPECT_EQ(child(root, i)->parent.lock(), root);
    }
    EXPECT_EQ(m_tree->libraryTreeInboxItem(), child(root, 0));
    EXPECT_EQ(m_tree->recentCatTreeItem(), child(root, 1));

    // The categories follow, whatever their own sort (0 and 5 are shown as 10).
    ASSERT_EQ(root->sortedChildren().size(), 7);
    const QList<qint64> tops = m_fixture.topCategories;
    for (int i = 0; i < 3; ++i) {
        const Node top = child(root, 4 + i);
        SCOPED_TRACE(i);
        EXPECT_EQ(top->uuid, tops.at(i));
        EXPECT_GE(top->sort, 10);
        EXPECT_TRUE(top->isHaveDBParent());
        // Distinct live documents of the whole subtree (a document counts once).
        const QString sub = QStringLiteral("WITH RECURSIVE t(u) AS (SELECT %1 UNION SELECT c.uuid FROM cat c JOIN t ON c.pid=t.u) "
                                           "SELECT COUNT(DISTINCT a.uuid) FROM article a JOIN cat_article ca ON ca.aid=a.uuid "
                                           "WHERE a.state=1 AND ca.rid IN (SELECT u FROM t)")
                                .arg(top->uuid);
        EXPECT_EQ(top->itemCount, sqlCount(sub));
    }
    EXPECT_EQ(m_tree->libraryDBTreeArr().size(), 3);

    // Tags: only those with live documents, case-insensitive name order, counts of live documents.
    const Node inbox = child(root, 0);
    // Tag 39 is the one expected to be missing, and the loop checks that it is not among the
    // children.
    EXPECT_EQ(inbox->children.size(), 39);
    for (const auto &tag : inbox->catChildren()) {
        EXPECT_NE(tag->uuid, FixtureLibrary::tagUUID(39));
        EXPECT_EQ(tag->parent.lock(), inbox);
        EXPECT_EQ(tag->itemCount,
                  sqlCount(QStringLiteral("SELECT COUNT(*) FROM tag_article ta JOIN article a ON a.uuid=ta.aid "
                                          "WHERE a.state=1 AND ta.rid=%1").arg(tag->uuid)));
    }
}

TEST_F(LibraryTreeDataTest, TwoRequestsDuringABuildShareOneBuildAndSeeTheWholeTree)
{
    generate(300, 10);
    int calls = 0;
    int seenChildren = -1;
    m_tree->fetchLibraryTreeDataWithCompletion([&] { ++calls; });
    m_tree->fetchLibraryTreeDataWithCompletion([&] {
        ++calls;
        seenChildren = int(m_tree->root()->children.size());
    });
    // The completions have not run yet, so this looks at the state in the middle of a build. The
    // second request must join that build, which the count of 1 below confirms.
    EXPECT_TRUE(m_tree->isBuilding());
    // The array is swapped in whole: nothing is visible before the completions.
    EXPECT_TRUE(m_tree->libraryCatsTreeContent().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(m_tree->buildCount(), 1);
    EXPECT_EQ(seenChildren, 7);
    // Built: later requests are answered at once.
    bool direct = false;
    // There is no waiting between the request and the check, so the completion has to run inside
    // the call itself.
    m_tree->fetchLibraryTreeDataWithCompletion([&] { direct = true; });
    EXPECT_TRUE(direct);
    EXPECT_EQ(m_tree->buildCount(), 1);
}

TEST_F(LibraryTreeDataTest, ACategoryChangeDuringABuildRebuildsBeforeAnsweringAndThenRefreshesTheNavigators)
{
    generate(100, 5);
    int refreshes = 0;
    // The callback changes a local variable by reference, so the registration must not outlive the
    // test. The scoped observer is there to hold it.
    velto::platform::ScopedObserver observer(
        velto::platform::NotificationCenter::defaultCenter(),
        velto::platform::NotificationCenter::defaultCenter().addObserver(kQMRNavigatorVCNeedToRefreshNotification, nullptr,
                                                                          [&](const auto &) { ++refreshes; }));
    bool first = false;
    m_tree->fetchLibraryTreeDataWithCompletion([&] { first = true; });
    // Arrives while the first build is running, so that build's result may already be out of date.
    // The tree is built a second time, hence a build count of 2, and the waiting request is
    // answered by the time the refresh is posted.
    m_tree->libraryDocumentCategoriesDidChangeNotification();
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1; }));
    EXPECT_TRUE(first);
    EXPECT_EQ(m_tree->buildCount(), 2);
    EXPECT_TRUE(m_tree->root());
}

TEST_F(LibraryTreeDataTest, RecountRequestsWithinTheDelayGiveOneRecountWithTheLastFlag)
{
    generate(200, 10);
    const Node root = buildTree();
    const Node top = child(root, 4);
    const Node trash = child(root, 3);
    const qint64 realTop = top->itemCount;
    // No real count can be negative, so a node that still shows -5 was not recounted.
    top->itemCount = -5;
    trash->itemCount = -5;
    NotificationCounter counts(kQMRLibraryCategoryTreeNeedToUpdateNotification);
    NotificationCounter lists(kQMRLibraryDocumentsListNeedReloadNotification);

    // The requests come at 0, 200 and 400 ms, and each restarts the delay of 600 ms. Nothing has
    // happened at 999 ms, and the single recount comes at 1000 ms, using the flag of the last
    // request.
    m_tree->updateLibraryCategoryWithAllCats(true);
    m_driver.advance(200);
    m_tree->updateLibraryCategoryWithAllCats(true);
    m_driver.advance(200);
    m_tree->updateLibraryCategoryWithAllCats(false);
    m_driver.advance(599);
    EXPECT_EQ(counts.count(), 0);
    m_driver.advance(1);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(trash->itemCount, sqlCount("SELECT COUNT(*) FROM article WHERE state=0"));
    EXPECT_EQ(top->itemCount, -5); // the last request did not ask for the categories

    // Asking for the categories this time shows that the -5 above stayed because of the flag and
    // not because the recount had failed.
    m_tree->updateLibraryCategoryWithAllCats(true);
    m_driver.advance(600);
    EXPECT_EQ(counts.count(), 2);
    EXPECT_EQ(top->itemCount, realTop);
}

TEST_F(LibraryTreeDataTest, RecountDropsATagWhoseLastDocumentWentToTheTrash)
{
    generate(100, 5);
    const Node root = buildTree();
    const Node inbox = child(root, 0);
    const qint64 before = inbox->children.size();
    // Every live document of tag 0 goes to the Trash.
    ASSERT_TRUE(runSql(m_library.databasePath(),
                       QStringLiteral("UPDATE article SET state=0 WHERE uuid IN (SELECT aid FROM tag_article WHERE rid=%1)")
                           .arg(FixtureLibrary::tagUUID(0))));
    // The update went straight to the database file, past the manager, so its cached data must be
    // fetched again or the recount would work from the old states.
    manager()->refetchAllCacheData();
    m_tree->updateLibraryCategoryWithAllCats(false);
    m_driver.advance(600);
    EXPECT_EQ(inbox->children.size(), before - 1);
    for (const auto &tag : inbox->catChildren())
        EXPECT_NE(tag->uuid, FixtureLibrary::tagUUID(0));
}

TEST_F(LibraryTreeDataTest, RecountBeforeTheBuildStillAnnounces)
{
    generate(10, 3);
    NotificationCounter counts(kQMRLibraryCategoryTreeNeedToUpdateNotification);
    // Calls the timer's action directly, without the delay. With no tree there is nothing to
    // count, but the notice is still posted and no build is started.
    m_tree->timerLibraryCategoriesDidChangedFire(true);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_FALSE(m_tree->root());
}

TEST_F(LibraryTreeDataTest, StrayScanRegistersNumberedFilesAtMostEveryTenSeconds)
{
    generate(20, 3);
    // Dividing by 10000 gives the date in seconds, 17000000000, which is what `dateAdd` is checked
    // against below. The whole number is used for `sort`.
    const qint64 stray = 170000000000000; // a time-based id: 17000000000 s
    const qint64 later = 170000000000010;
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(stray)), "# Stray"));
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath("12345.md"), "# Small"));
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath("170000000000020.txt"), "not a document"));
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath("media/170000000000030.md"), "in a sub-folder"));
    // Taken before the scan. A rise of exactly one shows that the small number, the text file and
    // the file in the sub-folder were all passed over.
    const qint64 before = sqlCount("SELECT COUNT(*) FROM article");

    m_driver.advance(11000);
    m_tree->reloadUncategoriesDocumentToLibrary();
    const auto added = manager()->itemDBArticleWithUUID(stray);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->state, 1);
    EXPECT_EQ(added->sort, stray);
    EXPECT_EQ(added->dateAdd, stray / 10000);
    EXPECT_TRUE(manager()->articleCatsIIDSByArticleUUID(stray).isEmpty());
    EXPECT_EQ(sqlCount("SELECT COUNT(*) FROM article"), before + 1);
    EXPECT_FALSE(manager()->itemDBArticleWithUUID(12345));

    // Within ten seconds nothing is scanned; afterwards the new file is registered.
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(later)), "# Later"));
    // Exactly ten seconds after the last scan is still too early. The refused call does not
    // restart the interval, otherwise the call one second later would be refused as well.
    m_driver.advance(10000);
    m_tree->reloadUncategoriesDocumentToLibrary();
    EXPECT_FALSE(manager()->itemDBArticleWithUUID(later));
    m_driver.advance(1000);
    m_tree->reloadUncategoriesDocumentToLibrary();
    EXPECT_TRUE(manager()->itemDBArticleWithUUID(later));
}

TEST_F(LibraryTreeDataTest, StrayScanInASynchronisedLibrarySkipsFilesThatJustArrived)
{
    generate(5, 2);
    m_cloud = true;
    const qint64 fresh = 170000000000100;
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(fresh)), "# Fresh"));
    // The hand-driven clock stands at the file's own modification time.
    m_driver.advance(QFileInfo(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(fresh))).lastModified().toMSecsSinceEpoch() -
                     m_driver.now().toMSecsSinceEpoch());
    // By the hand-driven clock the file is brand new, and in a synchronised library such a file is
    // left alone for the time being.
    m_tree->reloadUncategoriesDocumentToLibrary();
    EXPECT_FALSE(manager()->itemDBArticleWithUUID(fresh));
    // Goes one second beyond the quiet time. The step must also exceed the interval between scans,
    // because the call above may already have used up its turn.
    m_driver.advance(LibraryTreeData::kStrayScanQuietSeconds * 1000 + 1000);
    m_tree->reloadUncategoriesDocumentToLibrary();
    EXPECT_TRUE(manager()->itemDBArticleWithUUID(fresh));
}

TEST(LibraryNodeKinds, EditableAndDatabaseKinds)
{
    struct Case
    {
        qint64 type;
        bool editable;
    };
    // Five kinds are fixed and everything else counts as editable, even numbers such as 99 or -1
    // that no other test here uses. A new fixed kind therefore has to be excluded explicitly, and
    // in both functions, since they must agree.
    const Case cases[] = {{1, false}, {14, false}, {15, false}, {18, false}, {19, false}, {11, true},
                          {12, true}, {13, true}, {99, true}, {-1, true}, {20, true}, {50, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(LibraryTreeData::checkCatTypeIsEditable(c.type), c.editable);
        EXPECT_EQ(QMRBaseTreeViewController::checkCatTypeIsDBCatItem(c.type), c.editable);
    }
}

} // namespace
} // namespace velto::test
