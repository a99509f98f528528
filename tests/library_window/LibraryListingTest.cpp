/*
 * Runs the library window's listing function against a generated library and compares its rows
 * with what plain SQL finds in the same database file. The fixture's `list` packs the manager, the
 * documents folder, the tree and the recent entries into an environment, and `ids` and `sqlIds`
 * reduce both sides to sets, so membership and order are checked apart. The later tests cover side
 * effects of a listing: recent entries being pruned and saved, stray files being registered, and
 * titles being kept in a shared cache. The tree has to be built before a test touches its recent
 * node.
 */
#include "LibraryWindowTestSupport.h"

#include "library/DocumentTitleCache.h"
#include "library/QMRDBManager.h"
#include "library_window/QMRLibraryWindowController.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

namespace velto::test {
namespace {

using Rows = QMRLibraryWindowController::Rows;

class LibraryListingTest : public LibraryWindowDataTest
{
protected:
    // Builds a new environment on each call, so a test can change the recent entries, the files or
    // the tree between two listings and see the effect. The defaults stand for no tag, no
    // restricting node, sort type 0 and no grouping by the setting.
    Rows list(qint64 uuid, bool tag = false, qint64 in = 0, qint64 sort = 0, bool group = false)
    {
        QMRLibraryWindowController::ListingEnvironment env;
        env.manager = manager();
        env.docsURL = QUrl::fromLocalFile(docsFolder());
        env.treeData = m_tree.get();
        env.recent = m_recent;
        env.defaultSortType = sort;
        env.groupByCategories = group;
        return QMRLibraryWindowController::fetchListDataByCatUUID(uuid, tag, in, env);
    }
    // Leaves out group headers, which carry no document. As a set it also hides repeats and order,
    // so a document shown under two headers counts once.
    static QSet<qint64> ids(const Rows &rows)
    {
        QSet<qint64> set;
        for (const auto &row : rows)
            if (!row->isGroup)
                set.insert(row->documentUUID());
        return set;
    }
    QSet<qint64> sqlIds(const QString &sql) const
    {
        QSet<qint64> set;
        for (const QString &value : queryColumn(m_library.databasePath(), sql))
            set.insert(value.toLongLong());
        return set;
    }
    // Gives a parenthesised subquery to put after `IN`. The recursion starts from the category
    // itself, so documents filed directly in it count too, and `UNION` drops categories already
    // found, which ends the recursion even if the parents formed a loop.
    static QString subtree(qint64 cat)
    {
        return QStringLiteral("(SELECT aid FROM cat_article WHERE rid IN (WITH RECURSIVE t(u) AS (SELECT %1 UNION "
                              "SELECT c.uuid FROM cat c JOIN t ON c.pid=t.u) SELECT u FROM t))")
            .arg(cat);
    }
};

TEST_F(LibraryListingTest, FixedNodesListTheirDocumentsPinnedFirstNewestFirst)
{
    generate();
    struct Case
    {
        qint64 node;
        QString sql;
    };
    // Nodes 15 and 0 must list the same live documents. Node 14 takes those with state 0, and node
    // 19 the live ones that have no row in `cat_article`.
    const Case cases[] = {
        {15, "SELECT uuid FROM article WHERE state=1"},
        {0, "SELECT uuid FROM article WHERE state=1"},
        {14, "SELECT uuid FROM article WHERE state=0"},
        {19, "SELECT uuid FROM article WHERE state=1 AND uuid NOT IN (SELECT aid FROM cat_article)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        const Rows rows = list(c.node);
        EXPECT_EQ(ids(rows), sqlIds(c.sql));
        // Pinned documents first, then newest first.
        bool seenUnpinned = false;
        // Once an unpinned row has been seen, a pinned one may not follow. Pins 1, 1, 0, 0 pass,
        // while 1, 0, 1 fails at index 2.
        for (int i = 0; i < rows.size(); ++i) {
            const bool pinned = rows.at(i)->art->isTop;
            EXPECT_FALSE(pinned && seenUnpinned) << i;
            seenUnpinned = seenUnpinned || !pinned;
            // Dates are compared only between neighbours pinned alike, because the first unpinned
            // document may well be newer than the last pinned one.
            if (i > 0 && rows.at(i - 1)->art->isTop == rows.at(i)->art->isTop) {
                EXPECT_GE(rows.at(i - 1)->addDate, rows.at(i)->addDate) << i;
            }
        }
        for (const auto &row : rows)
            EXPECT_FALSE(row->isGroup);
    }
}

TEST_F(LibraryListingTest, SortTypesOrderTheRowsAndOnlyTitleSortsReadTheFiles)
{
    generate(120, 5);
    struct Case
    {
        qint64 sort;
        std::function<bool(const QMRLibraryListDataItem &, const QMRLibraryListDataItem &)> inOrder;
        bool readsTitles;
    };
    // The comparisons accept equal values, since rows with the same date or sort number may stand
    // either way round. Each one looks at neighbours, and that is enough to prove the order of a
    // whole run.
    const Case cases[] = {
        {1, [](auto &a, auto &b) { return a.addDate <= b.addDate; }, false},
        {2, [](auto &a, auto &b) { return a.art->sort >= b.art->sort; }, false},
        {3, [](auto &a, auto &b) { return a.title.compare(b.title, Qt::CaseInsensitive) <= 0; }, true},
        {4, [](auto &a, auto &b) { return a.title.compare(b.title, Qt::CaseInsensitive) >= 0; }, true},
        {5, [](auto &a, auto &b) { return a.modifDate >= b.modifDate; }, false},
        {6, [](auto &a, auto &b) { return a.modifDate <= b.modifDate; }, false},
        {9, [](auto &a, auto &b) { return a.addDate >= b.addDate; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sort);
        const Rows rows = list(15, false, 0, c.sort);
        ASSERT_FALSE(rows.isEmpty());
        // An empty title on the first row is the sign that the files were not opened: only sort
        // types 3 and 4 need the text, so the other listings must leave it unread.
        EXPECT_EQ(rows.first()->title.isEmpty(), !c.readsTitles);
        // Rows on either side of the boundary between pinned and unpinned are skipped, as each
        // part is sorted on its own.
        for (int i = 1; i < rows.size(); ++i)
            if (rows.at(i - 1)->art->isTop == rows.at(i)->art->isTop) {
                EXPECT_TRUE(c.inOrder(*rows.at(i - 1), *rows.at(i))) << i;
            }
    }
}

TEST_F(LibraryListingTest, CategoriesListTheirSubtreeGroupedBySortTypeTwoOrTheSetting)
{
    generate();
    const qint64 plainTop = m_fixture.topCategories.at(0);  // sort type 0
    const qint64 customTop = m_fixture.topCategories.at(1); // sort type 2: always grouped
    // Not grouped without the setting: plain rows of the whole subtree.
    Rows rows = list(plainTop);
    EXPECT_EQ(ids(rows), sqlIds(QStringLiteral("SELECT uuid FROM article WHERE state=1 AND uuid IN %1").arg(subtree(plainTop))));
    for (const auto &row : rows)
        EXPECT_FALSE(row->isGroup);
    // Grouped with the setting: a header first.
    rows = list(plainTop, false, 0, 0, true);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.first()->isGroup);
    EXPECT_EQ(rows.first()->groupCatUUID, plainTop);
    // Sort type 2 groups without the setting; a sub-category follows its top category's order.
    rows = list(customTop);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.first()->isGroup);
    const qint64 sub = m_fixture.subCategories.at(3); // the first sub-category of the second top
    rows = list(sub);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.first()->isGroup);
    // Holds the sort number of the row above, or -1 when there is nothing to compare with. A
    // header and a pinned row both reset it, so only unpinned neighbours within one group are
    // compared. For a header, a pinned 50, then 70 and 60, the only comparison made is 70 against
    // 60.
    qint64 previous = -1;
    for (const auto &row : rows) {
        if (row->isGroup) {
            previous = -1;
            continue;
        }
        if (previous >= 0 && row->art->isTop == 0) {
            EXPECT_GE(previous, row->art->sort);
        }
        previous = row->art->isTop ? -1 : row->art->sort;
    }
    // A tag identifier without the tag flag lists nothing.
    EXPECT_TRUE(list(FixtureLibrary::tagUUID(1)).isEmpty());
}

TEST_F(LibraryListingTest, TagListingsAreRestrictedByTheNodeTheyWereChosenIn)
{
    generate();
    const qint64 tag = FixtureLibrary::tagUUID(3);
    // Serves as the base query for the table below, which appends further `AND` conditions to it.
    // It must therefore end inside the `WHERE` clause, with nothing such as an `ORDER BY` after
    // it.
    const QString tagged = QStringLiteral("SELECT uuid FROM article WHERE state=1 AND uuid IN (SELECT aid FROM tag_article WHERE rid=%1)").arg(tag);
    const QSet<qint64> all = sqlIds(tagged);
    ASSERT_FALSE(all.isEmpty());
    for (const auto &row : list(tag, true))
        EXPECT_FALSE(row->isGroup);
    // Recent: only recent documents bearing the tag.
    const QList<qint64> allList(all.begin(), all.end());
    m_recent->add(allList.first());
    // A second recent entry shows that the tag still filters. Node 18 is expected to give a single
    // document, so document 1 must not bear tag 3 unless it is that same document.
    m_recent->add(FixtureLibrary::documentUUID(1));
    struct Case
    {
        qint64 in;
        QSet<qint64> expected;
    };
    const qint64 cat = m_fixture.topCategories.at(2);
    // Only nodes 18, 19 and a real category narrow a tag's listing. The others give every live
    // document with the tag, even 14, which lists documents of state 0 when it is chosen by
    // itself.
    const Case cases[] = {
        {0, all},
        {1, all},
        {15, all},
        {14, all},
        {1000, all},
        {18, {allList.first()}},
        {19, sqlIds(tagged + " AND uuid NOT IN (SELECT aid FROM cat_article)")},
        {cat, sqlIds(tagged + QStringLiteral(" AND uuid IN %1").arg(subtree(cat)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ids(list(tag, true, c.in)), c.expected);
    }
}

TEST_F(LibraryListingTest, RecentKeepsItsOrderDropsStaleEntriesAndFixesTheCount)
{
    generate(100, 5);
    // The recent node exists only once the tree is built, and its count is written and read below.
    const auto root = buildTree();
    const qint64 trashed = FixtureLibrary::documentUUID(19);
    const qint64 a = FixtureLibrary::documentUUID(5);
    const qint64 b = FixtureLibrary::documentUUID(70);
    m_recent->add(b);
    m_recent->add(trashed);
    m_recent->add(0);
    m_recent->add(999999999999999); // deleted
    m_recent->add(a);
    // Five entries were added, so 5 is the count before any are dropped. The trashed document, the
    // zero and the unknown identifier go, which leaves 2.
    m_tree->recentCatTreeItem()->itemCount = 5;
    const Rows rows = list(18, false, 0, 3);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0)->documentUUID(), b); // the recent order, whatever the sort type
    EXPECT_EQ(rows.at(1)->documentUUID(), a);
    EXPECT_EQ(m_recent->entries.size(), 2);
    // Three entries are dropped but saved in one go, not once for each.
    EXPECT_EQ(m_recent->saves, 1);
    EXPECT_EQ(m_tree->recentCatTreeItem()->itemCount, 2);
    // Nothing stale the second time: no save.
    list(18);
    EXPECT_EQ(m_recent->saves, 1);
}

TEST_F(LibraryListingTest, InboxAndUncategorizedRegisterStrayFilesFirst)
{
    generate(10, 2);
    // The number in the file's name becomes the document's identifier, which is what the listings
    // are searched for.
    const qint64 stray = 170000000000000;
    ASSERT_TRUE(writeFile(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(stray)), "# Stray"));
    // Moves the hand-driven clock beyond the least time between two scans of the folder, so that
    // the listing is free to scan.
    m_driver.advance(20000);
    EXPECT_TRUE(ids(list(19)).contains(stray));
    EXPECT_TRUE(ids(list(15)).contains(stray));
}

// A title sort keeps the titles of files whose stamps have settled and reads them from there the
// next time; a file edited in between is read again, even when its size and modification time
// are what they were (only its change time tells), and one changed just before a sort is not kept.
TEST_F(LibraryListingTest, TitleSortsKeepSettledTitlesAndFollowAnEditedFile)
{
    generate(40, 3);
    auto &cache = velto::library::DocumentTitleCache::shared();
    // The cache is shared with the other tests, so its clock and contents are put back by a
    // destructor, which also runs when a failed `ASSERT` leaves the test early.
    struct ClockReset
    {
        velto::library::DocumentTitleCache &cache;
        ~ClockReset()
        {
            cache.setClockOffset(0);
            cache.clear();
        }
    } reset{cache};
    const auto order = [](const Rows &rows) {
        QList<std::pair<qint64, QString>> seen;
        for (const auto &row : rows)
            seen.append({row->documentUUID(), row->title});
        return seen;
    };
    // Where the document stands among the rows pinned alike: first, last, or in between (0).
    const auto place = [](const Rows &rows, qint64 uuid) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows.at(i)->documentUUID() == uuid)
                at = i;
        // -2 means the document is not listed at all, which keeps it apart from the three real
        // answers.
        if (at < 0)
            return -2;
        const int top = rows.at(at)->art->isTop;
        bool first = true;
        bool last = true;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->art->isTop != top)
                continue;
            first = first && i >= at;
            last = last && i <= at;
        }
        // With pins 1, 1, 0, 0, 0 and the document at index 4, the rows at 2 and 3 rule out first
        // and nothing rules out last, so the result is 1. A document alone in its part counts as
        // first.
        return first ? -1 : (last ? 1 : 0);
    };

    // Files changed "now" are read on every sort and not kept.
    cache.clear();
    // Sets the cache's clock back, so files written a moment ago do not look settled to it.
    cache.setClockOffset(-3600);
    const Rows fresh = list(15, false, 0, 3);
    ASSERT_GT(fresh.size(), 10);
    EXPECT_EQ(cache.size(), 0);

    // Taken from the middle so that the edits visibly move it: a title with Aaaa should bring it
    // to the front of its part, and one with Zzzz to the end.
    const qint64 edited = fresh.at(fresh.size() / 2)->documentUUID();
    const QByteArray path = QFile::encodeName(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(edited)));
    ASSERT_TRUE(writeFile(QString::fromLocal8Bit(path), "# Aaaa first\nThe body.\n"));

    // Settled files: the second sort reads what the first kept, and lists the same.
    cache.setClockOffset(3600);
    const Rows first = list(15, false, 0, 3);
    EXPECT_EQ(cache.size(), first.size());
    EXPECT_EQ(place(first, edited), -1);
    const Rows again = list(15, false, 0, 3);
    EXPECT_EQ(order(again), order(first));
    for (const auto &row : again)
        if (row->documentUUID() == edited) {
            EXPECT_EQ(row->title, QStringLiteral("Aaaa first"));
            EXPECT_EQ(row->content, QStringLiteral("The body."));
        }

    // The same size and modification time, another text: the change time moves on (the file is
    // written again until the file system's clock has ticked).
    struct stat before;
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    // Starts as a copy, so the loop's condition holds at first and the file is rewritten at least
    // once.
    struct stat after = before;
    QElapsedTimer waited;
    waited.start();
    while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec &&
           waited.elapsed() < 10000) {
        QThread::msleep(2);
        // This text has exactly as many bytes as the first one, so the size cannot give the edit
        // away.
        ASSERT_TRUE(writeFile(QString::fromLocal8Bit(path), "# Zzzz final\nThe body.\n"));
        // Writing sets the modification time to now, so the old one has to be put back after each
        // write. Neither step can restore the change time, which the system sets itself.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        ASSERT_EQ(::stat(path.constData(), &after), 0);
    }
    // These confirm the premise before the listing: if size or modification time differed,
    // noticing the edit would prove nothing about the change time.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    const Rows later = list(15, false, 0, 3);
    EXPECT_EQ(place(later, edited), 1);
    for (const auto &row : later)
        if (row->documentUUID() == edited)
            EXPECT_EQ(row->title, QStringLiteral("Zzzz final"));
    EXPECT_EQ(order(list(15, false, 0, 3)), order(later));
}

TEST_F(LibraryListingTest, ListRowsSortTitlesNaturallyAndReadTitlesFromFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.md");
    ASSERT_TRUE(writeFile(path, "\n## Heading of it\nline one\nline two\n"));
    QMRLibraryListDataItem row;
    row.setupTitleAndContentWithFileURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(row.title, QStringLiteral("Heading of it"));
    EXPECT_EQ(row.content, QStringLiteral("line one line two"));
    // The same row is used again, so the empty strings show that a missing file clears the earlier
    // title and content.
    row.setupTitleAndContentWithFileURL(QUrl::fromLocalFile(dir.filePath("missing.md")));
    EXPECT_TRUE(row.title.isEmpty());
    EXPECT_TRUE(row.content.isEmpty());

    auto make = [](const QString &title) {
        auto item = std::make_shared<QMRLibraryListDataItem>();
        item->art = std::make_shared<QMRDBArticle>();
        item->title = title;
        return item;
    };
    // Natural order compares 9, 10 and 100 as numbers and ignores case. By plain characters "Note
    // 10" would come first and "note 9" last.
    Rows rows = {make("Note 10"), make("note 9"), make("Note 100")};
    std::stable_sort(rows.begin(), rows.end(), QMRLibraryListDataItem::orderForSortType(3));
    EXPECT_EQ(rows.at(0)->title, QStringLiteral("note 9"));
    EXPECT_EQ(rows.at(2)->title, QStringLiteral("Note 100"));
}

} // namespace
} // namespace velto::test
