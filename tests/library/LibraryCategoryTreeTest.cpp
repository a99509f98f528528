/*
 * Checks how QMRDBManager turns category and link rows into a tree, path map, name checks and
 * deletions, and how list rows are grouped by category. Tests insert their rows with plain SQL
 * before the manager first reads them, because such writes bypass it and it learns of changes
 * through its own methods. The manager keeps the built tree and maps until one of those methods
 * marks them stale, and the next request builds them again. Comparing item pointers therefore
 * shows whether an answer came from the kept tree or a new one.
 */
#include "LibraryTestSupport.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using velto::test::NotificationCounter;
using velto::test::queryColumn;
using velto::test::recordNames;
using velto::test::runSql;
using velto::test::TemporaryLibrary;

using LibraryCategoryTree = velto::test::LibraryManagerTest;

// "name(count)[children]" for a tree, children in their stored order.
QString describe(const QMRDBManager::TreeList &items)
{
    // Each part reads name:level(count), with level 0 at the top, so Sub:1(1) is a category one
    // step down with one document. Children follow in brackets through recursion, and siblings are
    // separated by a space.
    QStringList parts;
    for (const auto &item : items) {
        QString part = QStringLiteral("%1:%2(%3)").arg(item->name).arg(item->level).arg(item->itemCount);
        const auto children = item->catChildren();
        if (!children.isEmpty())
            part += "[" + describe(children) + "]";
        parts.append(part);
    }
    return parts.join(' ');
}

// Categories: Site(1) > Sub(2) > Deep(3), Sub2(4) under Site; Solo(5); Trash-only(6); orphan 7
// under missing 70.
const char *kForest = "INSERT INTO cat (uuid, pid, name, catType, sort, siteFavicon) VALUES (1, 0, 'Site', 11, 5, 'globe');"
                      "INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (2, 1, 'Sub', 13, 2);"
                      "INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (3, 2, 'Deep', 13, 1);"
                      "INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (4, 1, 'Sub2', 13, 1);"
                      "INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (5, 0, 'Solo', 12, 1);"
                      "INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (6, 0, 'TrashOnly', 12, 2);"
                      "INSERT INTO cat (uuid, pid, name, catType, sort) VALUES (7, 70, 'Orphan', 13, 1);"
                      "INSERT INTO article (uuid, state) VALUES (100, 1);"
                      "INSERT INTO article (uuid, state) VALUES (101, 1);"
                      "INSERT INTO article (uuid, state) VALUES (102, 0);"
                      "INSERT INTO cat_article (rid, aid) VALUES (1, 100);"
                      "INSERT INTO cat_article (rid, aid) VALUES (2, 100);"
                      "INSERT INTO cat_article (rid, aid) VALUES (3, 100);"
                      "INSERT INTO cat_article (rid, aid) VALUES (4, 101);"
                      "INSERT INTO cat_article (rid, aid) VALUES (5, 101);"
                      "INSERT INTO cat_article (rid, aid) VALUES (5, 101);"
                      "INSERT INTO cat_article (rid, aid) VALUES (6, 102);";

TEST_F(LibraryCategoryTree, TreeLevelsCountsAndPaths)
{
    QMRDBManager &m = manager();
    // Site counts 2: document 100, linked at three levels but counted once, and 101 through Sub2.
    // Solo also shows 2, but as a leaf with two link rows to the same 101. Document 102 has state
    // 0, so TrashOnly stays at 0, and Orphan is left out because its parent 70 has no row.
    ASSERT_TRUE(runSql(db(), kForest));
    // The tree does not follow the sort column: Site comes first with sort 5, and Sub with sort 2
    // stands before Sub2 with sort 1.
    const auto tree = m.getAllItemDBCatTree();
    // A subtree counts each live document once; a leaf counts its link rows; the Trash counts nowhere.
    EXPECT_EQ(describe(tree), "Site:0(2)[Sub:1(1)[Deep:2(1)] Sub2:1(1)] Solo:0(2) TrashOnly:0(0)");
    EXPECT_EQ(tree[0]->sfIconName, "globe");
    EXPECT_EQ(tree[0]->catType, 11);
    EXPECT_EQ(tree[0]->catChildren()[0]->parent.lock(), tree[0]);

    const auto paths = m.fetchDicCatsPathData();
    EXPECT_EQ(paths.value(3), "Site / Sub / Deep");
    EXPECT_EQ(paths.value(5), "Solo");
    EXPECT_FALSE(paths.contains(7));

    // Display order of siblings comes from sortedChildren.
    const auto sorted = tree[0]->sortedChildren();
    EXPECT_EQ(sorted[0]->name, "Sub2");

    EXPECT_EQ(m.topCatByCatUUID(3), tree[0]); // the cached tree
    // Category 4 already has sort 1, so even writing an equal value makes the tree stale.
    EXPECT_TRUE(m.updateDBCatWithSort(4, 1));
    EXPECT_NE(m.topCatByCatUUID(3), tree[0]); // built again after a change
    EXPECT_EQ(m.topCatByCatUUID(3)->uuid, 1);
    EXPECT_EQ(m.topCatByCatUUID(7), nullptr);
    // Ancestors are listed nearest first, without the category asked about.
    QMRDBManager::CatList parents;
    m.allDBCatParentItemsWithCatUUID(3, nullptr, parents);
    ASSERT_EQ(parents.size(), 2);
    EXPECT_EQ(parents[0]->uuid, 2);
    EXPECT_EQ(parents[1]->uuid, 1);

    QStringList children;
    // This list does follow sort, so Sub2 comes before Sub. It reaches all levels below Site and
    // leaves out Site itself.
    for (const auto &cat : m.allDBCatChildItemsWidthCatUUID(1))
        children.append(cat->name);
    EXPECT_EQ(children, (QStringList{"Sub2", "Sub", "Deep"}));
    EXPECT_TRUE(m.allDBCatChildItemsWidthCatUUID(5).isEmpty());

    bool isHas = false;
    // The answer comes back through isHas. The negative case runs first, so a true left by the
    // other call cannot be mistaken for its result.
    QMRDBManager::checkCatIsHasChildWithCat(tree[0], tree[1], &isHas);
    EXPECT_FALSE(isHas);
    QMRDBManager::checkCatIsHasChildWithCat(tree[0], tree[0]->catChildren()[0]->catChildren()[0], &isHas);
    EXPECT_TRUE(isHas);
}

// Rows whose parent links form a cycle (as sync could bring) end every walk.
TEST_F(LibraryCategoryTree, CyclicParentLinksTerminate)
{
    // The two tests that read the deletion queue afterwards pass true here.
    QMRDBManager &m = manager(true);
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, pid, name, catType) VALUES (1, 0, 'Top', 12);"
                             "INSERT INTO cat (uuid, pid, name, catType) VALUES (10, 11, 'X', 13);"
                             "INSERT INTO cat (uuid, pid, name, catType) VALUES (11, 10, 'Y', 13);"
                             "INSERT INTO cat (uuid, pid, name, catType) VALUES (12, 12, 'Self', 13);"
                             "INSERT INTO cat (uuid, pid, name, catType) VALUES (13, 11, 'Z', 13);"
                             "INSERT INTO article (uuid, state) VALUES (100, 1);"
                             "INSERT INTO cat_article (rid, aid) VALUES (13, 100);"));
    // Categories 10 and 11 are each other's parent, 12 is its own and 13 hangs below 11. None of
    // them leads up to pid 0, so the tree holds only Top.
    EXPECT_EQ(describe(m.getAllItemDBCatTree()), "Top:0(0)");
    QStringList below;
    for (const auto &cat : m.allDBCatChildItemsWidthCatUUID(10))
        below.append(cat->name);
    below.sort();
    // The walk goes from 10 to 11 and on to 13. It meets 10 again through 11 but does not list the
    // starting category.
    EXPECT_EQ(below, (QStringList{"Y", "Z"}));
    EXPECT_TRUE(m.allDBCatChildItemsWidthCatUUID(12).isEmpty());
    // Document 100 is linked to 13, two steps below 10, and is found once despite the cycle.
    EXPECT_EQ(m.getItemsDBArticleWithCatID(10).size(), 1);
    EXPECT_EQ(m.topCatByCatUUID(10), nullptr);
    // Parent links from 10 lead to 11 and back without a top-level category. The check must still
    // end, and it finds Z, the name of 13.
    EXPECT_TRUE(m.checkDBCatDocNameIsExist("Z", 10, 0, 0));

    EXPECT_TRUE(m.deleteDBCatAndAllChildItem(10));
    EXPECT_EQ(queryColumn(db(), "SELECT uuid FROM cat ORDER BY uuid"), (QStringList{"1", "12"}));
    EXPECT_EQ(recordNames(m_queues.waitForDeleteDataArr()).first(), "cat-10");
}

// The path map asked for before any tree is built comes from the categories alone; it leaves no
// tree behind, so the next tree is built with its counts, and a change makes both stale.
TEST_F(LibraryCategoryTree, PathsAskedForFirstLeaveTheTreeToBeBuiltWithItsCounts)
{
    QMRDBManager &m = manager();
    ASSERT_TRUE(runSql(db(), kForest));
    EXPECT_EQ(m.fetchDicCatsPathData().value(3), "Site / Sub / Deep");
    // A count of 2 shows that a full tree was built here; one left over from building the paths
    // would lack the counts.
    EXPECT_EQ(m.topCatByCatUUID(3)->itemCount, 2);
    const auto tree = m.getAllItemDBCatTree();
    EXPECT_EQ(describe(tree), "Site:0(2)[Sub:1(1)[Deep:2(1)] Sub2:1(1)] Solo:0(2) TrashOnly:0(0)");

    EXPECT_TRUE(m.updateCatTreeParent(tree[0]->catChildren()[0], tree[1]));
    EXPECT_EQ(m.fetchDicCatsPathData().value(3), "Solo / Sub / Deep");
    // The paths were rebuilt alone: the tree is still stale and is built again when asked for.
    EXPECT_NE(m.topCatByCatUUID(3), tree[0]);
    // Both top counts stay at 2 for new reasons. Site keeps 100 through its own link and 101
    // through Sub2. Solo is no longer a leaf, so its two rows for 101 count once, and 100 arrives
    // with Sub.
    EXPECT_EQ(describe(m.getAllItemDBCatTree()), "Site:0(2)[Sub2:1(1)] Solo:0(2)[Sub:1(1)[Deep:2(1)]] TrashOnly:0(0)");
    EXPECT_EQ(m.fetchDicCatsPathData().value(3), "Solo / Sub / Deep");
}

TEST_F(LibraryCategoryTree, MovingACategoryUpdatesTheItemsAtOnce)
{
    QMRDBManager &m = manager();
    ASSERT_TRUE(runSql(db(), kForest));
    auto tree = m.getAllItemDBCatTree();
    const auto site = tree[0];
    const auto solo = tree[1];
    const auto sub = site->catChildren()[0];
    NotificationCounter posted(kQMRLibraryArticleCategoryDidChangeNotification);

    EXPECT_TRUE(m.updateCatTreeParent(sub, solo));
    EXPECT_EQ(posted.count(), 1);
    // The move edits the item objects the caller already holds: the parent and both child lists
    // change without a new tree being fetched.
    EXPECT_EQ(sub->parent.lock(), solo);
    EXPECT_TRUE(solo->children.contains(sub));
    EXPECT_FALSE(site->children.contains(sub));
    EXPECT_EQ(sub->level, 1);
    // Building the tree also filled this map. dicCatsPathMaps returns it as it stands, while
    // fetchDicCatsPathData builds a stale map again first.
    EXPECT_EQ(m.dicCatsPathMaps().value(2), "Site / Sub"); // until the next build
    EXPECT_EQ(m.fetchDicCatsPathData().value(2), "Solo / Sub"); // a change makes the map stale
    EXPECT_EQ(queryColumn(db(), "SELECT pid FROM cat WHERE uuid=2"), QStringList{"5"});

    // A category cannot move below itself.
    tree = m.getAllItemDBCatTree();
    const auto newSolo = tree[1];
    const auto deep = newSolo->catChildren()[0]->catChildren()[0];
    // Deep lies two steps below Solo, so this move would close a cycle. The refusal comes before
    // any write: pid stays 0.
    EXPECT_FALSE(m.updateCatTreeParent(newSolo, deep));
    EXPECT_FALSE(m.updateCatTreeParent(newSolo, newSolo));
    EXPECT_EQ(queryColumn(db(), "SELECT pid FROM cat WHERE uuid=5"), QStringList{"0"});

    EXPECT_TRUE(m.updateDBCatWithCatType(2, 12));
    EXPECT_TRUE(m.updateDBCatWithSort(2, 42));
    EXPECT_EQ(queryColumn(db(), "SELECT catType || ',' || sort FROM cat WHERE uuid=2"), QStringList{"12,42"});
}

TEST_F(LibraryCategoryTree, DeletingASubtreeQueuesTheTopFirst)
{
    QMRDBManager &m = manager(true);
    ASSERT_TRUE(runSql(db(), kForest));
    NotificationCounter posted(kQMRLibraryArticleCategoryDidChangeNotification);
    // Building the tree first fills the caches, so the checks at the end can show that the
    // deletion made them stale.
    m.getAllItemDBCatTree();
    EXPECT_TRUE(m.deleteDBCatAndAllChildItem(1));
    EXPECT_EQ(posted.count(), 1);
    const QStringList queued = recordNames(m_queues.waitForDeleteDataArr());
    // Eight records: four categories and their four link rows. Documents are not queued, and all
    // three article rows remain.
    ASSERT_EQ(queued.size(), 8);
    // The scope in row order, depth first: the top first.
    EXPECT_EQ(queued.mid(0, 4), (QStringList{"cat-1", "cat-2", "cat-3", "cat-4"}));
    QStringList links = queued.mid(4);
    links.sort();
    EXPECT_EQ(links, (QStringList{"cat_art-1-100", "cat_art-2-100", "cat_art-3-100", "cat_art-4-101"}));
    EXPECT_EQ(queryColumn(db(), "SELECT uuid FROM cat ORDER BY uuid"), (QStringList{"5", "6", "7"}));
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM article"), QStringList{"3"});
    // Every cache was marked stale: the tree and maps no longer hold the deleted categories.
    EXPECT_FALSE(m.dicUUIDCatMaps().contains(1));
    EXPECT_EQ(m.topCatByCatUUID(3), nullptr);
    EXPECT_FALSE(m.dicArticleCatsMaps().value(100).uuids.contains(1));
}

TEST_F(LibraryCategoryTree, HtmlFileNamesAreTakenWithinTheWholeSite)
{
    QMRDBManager &m = manager();
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, pid, name, docName, catType) VALUES (1, 0, 'Site', 'index', 11);"
                             "INSERT INTO cat (uuid, pid, name, docName, catType) VALUES (2, 1, 'Blog', 'blog', 13);"
                             "INSERT INTO cat (uuid, pid, name, docName, catType) VALUES (3, 0, 'Other', 'other', 11);"
                             "INSERT INTO article (uuid, state, docName) VALUES (100, 1, 'About');"
                             "INSERT INTO article (uuid, state, docName) VALUES (101, 1, 'a_c');"
                             "INSERT INTO cat_article (rid, aid) VALUES (1, 100);"
                             "INSERT INTO cat_article (rid, aid) VALUES (2, 101);"));
    struct Case
    {
        const char *name;
        // The category whose site is searched, then the category and the document whose own names
        // are ignored; 0 ignores none.
        qint64 catUUID, cCatUUID, cArtUUID;
        bool taken;
    };
    // The search covers the whole site from any category in it, so About, linked to Site, is taken
    // when asked from Blog. Both name columns count: "site" matches the name although that row's
    // docName is index.
    const QList<Case> cases{
        {"BLOG", 2, 0, 0, true},      // another case of a file name
        {"site", 2, 0, 0, true},      // the top-level category's own name, from a sub-category
        {"about", 2, 0, 0, true},     // a document linked directly to the top-level category
        {"abo", 2, 0, 0, false},      // only the beginning of a name
        {"ab%", 2, 0, 0, false},      // "%" is no wildcard
        {"abc", 2, 0, 0, false},      // nor is "_" in a stored name
        {"a_c", 2, 0, 0, true},
        {"other", 2, 0, 0, false},    // another site
        {"blog", 2, 2, 0, false},     // the category's own name is ignored
        {"about", 1, 0, 100, false},  // the document's own name is ignored
        {"about", 404, 0, 0, false},  // an unknown category covers nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m.checkDBCatDocNameIsExist(c.name, c.catUUID, c.cCatUUID, c.cArtUUID), c.taken);
    }
}

// Fills in the fields this test works with; the title repeats the uuid, so the expected lists can
// be read as ids.
QMRLibraryListDataItem::Ptr row(qint64 uuid, QList<qint64> cats)
{
    auto item = std::make_shared<QMRLibraryListDataItem>();
    item->art = std::make_shared<QMRDBArticle>();
    item->art->uuid = uuid;
    item->title = QString::number(uuid);
    item->catsIIDS = cats;
    return item;
}

TEST_F(LibraryCategoryTree, GroupingBySubCategory)
{
    QMRDBManager &m = manager();
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, pid, name, sort) VALUES (1, 0, 'A', 0);"
                             "INSERT INTO cat (uuid, pid, name, sort) VALUES (2, 1, 'B', 1);"
                             "INSERT INTO cat (uuid, pid, name, sort) VALUES (3, 1, 'C', 2);"
                             "INSERT INTO cat (uuid, pid, name, sort) VALUES (4, 1, 'Empty', 3);"));
    const auto inAAndB = row(10, {1, 2});
    const auto inBAndC = row(11, {2, 3});
    // Rows 12, 13 and 14 go directly under A because they are in none of its sub-categories; 14
    // has no category at all. Row 10 is in A and B but appears only under B, and 11 appears under
    // both B and C. Empty gets a header without rows.
    const QMRLibraryHelper::ListRows rows{row(13, {1}), inAAndB, inBAndC, row(12, {1}), row(14, {})};
    QMRLibraryHelper::ListRows result;
    // The order applies within each group: 13, 12, 14 from the input become 12, 13, 14.
    const QMRLibraryHelper::RowOrder byUUID = [](const auto &a, const auto &b) { return a->art->uuid < b->art->uuid; };
    QMRLibraryHelper::groupCategoryResultByDBManager(m, rows, result, byUUID, 1);

    QStringList shown;
    for (const auto &item : result)
        shown.append(item->isGroup ? "#" + item->title + ":" + QString::number(item->groupCatUUID) : item->title);
    EXPECT_EQ(shown, (QStringList{"#A:1", "12", "13", "14", "#B:2", "10", "11", "#C:3", "11", "#Empty:4"}));
    // Row 11 is one shared item listed twice, so its groupCatUUID holds the last group that took
    // it, C, even where it stands under B.
    EXPECT_EQ(inBAndC->groupCatUUID, 3);
    EXPECT_EQ(inAAndB->groupCatUUID, 2);

    // An unknown category: no header and no direct rows.
    result.clear();
    QMRLibraryHelper::groupCategoryResultByDBManager(m, rows, result, {}, 404);
    EXPECT_TRUE(result.isEmpty());
}

} // namespace
