/*
 * Runs the search engine against a small generated library and checks which documents a query
 * finds and in what order. Five documents are added before each test; search() then starts a
 * query, waits for one more result post and returns the newest. Two tests install their own text
 * reader, one to count file reads and one to hold a read back. The others look at filters and
 * ranking, the engine's row cache, and empty or repeated queries.
 */
#include "SearchTestSupport.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>

namespace velto::test {
namespace {

class LibrarySearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Oldest first: later rows are newer.
        ASSERT_TRUE(m_lib.add({101, "# Green tea\nA cup of green tea in the morning.", {"Drinks"}, {"food"}}));
        ASSERT_TRUE(m_lib.add({102, "# Cake\nGreen icing and tea on the side.", {"Baking"}, {"food", "home"}}));
        ASSERT_TRUE(m_lib.add({103, "# Notes\nSome green tea notes in the body.", {"Drinks", "Baking"}, {}}));
        // The last value puts the document in the Trash; searches without a category scope still
        // find it.
        ASSERT_TRUE(m_lib.add({104, "# Old tea\nThe trash keeps green tea too.", {}, {}, true}));
        ASSERT_TRUE(m_lib.add({105, "# Tea time\nNothing green here.", {"Drinks"}, {"home"}}));
    }

    // Waits for exactly one new post, so it suits only queries that really start a search; a blank
    // query would make the wait fail.
    QVariantMap search(const QString &query, const QList<qint64> &cats = {})
    {
        const int before = int(m_seen.results.size());
        m_engine.queryWithLibraryURL(m_lib.libraryURL(), m_lib.manager(), query, cats);
        EXPECT_TRUE(m_seen.waitForResults(before + 1)) << query.toStdString();
        return m_seen.results.isEmpty() ? QVariantMap() : m_seen.results.constLast();
    }

    SearchFixtureLibrary m_lib;
    velto::platform::NotificationCenter m_center;
    QMRSearchController m_engine{&m_center};
    SearchNotifications m_seen{m_center, &m_engine};
};

TEST_F(LibrarySearchTest, KeywordsFiltersScopeAndOrder)
{
    struct Case
    {
        QString query;
        QList<qint64> scope; // category names resolved below
        QList<qint64> expected;
    };
    const qint64 drinks = m_lib.categoryUUID(QStringLiteral("Drinks"));
    // For "green tea", 102 has both words but not the phrase and drops out, while 104 ranks as a
    // title hit because its title has the one word "tea". Several tags must all be present: 101
    // has only food and 105 only home, so "-t food,home" leaves 102. Category names match in any
    // case. A lone comma names no tag and finds nothing, rather than lifting the filter.
    const Case cases[] = {
        // The phrase is required; title hits first (newest first), then body hits (newest first).
        {QStringLiteral("green tea"), {}, {104, 101, 103}},
        {QStringLiteral("tea"), {}, {105, 104, 101, 103, 102}},
        {QStringLiteral("tea -t food"), {}, {101, 102}},
        {QStringLiteral("-t food,home"), {}, {102}},
        {QStringLiteral("-c drinks"), {}, {105, 103, 101}},
        {QStringLiteral("-h TEA"), {}, {105, 104, 101}},
        {QStringLiteral("green"), {drinks}, {101, 105, 103}},
        {QStringLiteral("-t ,"), {}, {}},
        {QStringLiteral("absent"), {}, {}},
    };
    for (const Case &c : cases) {
        const QVariantMap result = search(c.query, c.scope);
        EXPECT_EQ(resultIDs(result), c.expected) << c.query.toStdString();
        EXPECT_EQ(result.value("type").toString(), "lib");
        EXPECT_TRUE(result.value("isOK").toBool());
        EXPECT_EQ(result.value("searchString").toString(), c.query);
    }
    // The title flag and the excerpt of a result.
    const QVariantMap result = search(QStringLiteral("morning"));
    ASSERT_EQ(resultIDs(result), QList<qint64>{101});
    const auto row = result.value("data").toList().first().value<QMRLibraryListDataItem::Ptr>();
    EXPECT_FALSE(row->isSearchKeyInTitle);
    // The leading dots show that the excerpt is cut out around the hit and does not start at the
    // beginning of the text.
    EXPECT_TRUE(row->content.startsWith(QStringLiteral("...")));
    EXPECT_TRUE(row->content.contains(QStringLiteral("the morning"))) << row->content.toStdString();
    EXPECT_EQ(row->cats, QStringList{"Drinks"});
    EXPECT_EQ(result.value("keys").toStringList(), QStringList{"morning"});
}

TEST_F(LibrarySearchTest, FiltersAreTestedBeforeAnyFileIsRead)
{
    // Atomic because the engine may call the reader outside the test's thread.
    std::atomic<int> reads{0};
    m_engine.setTextReader([&](const QString &path) -> std::optional<QString> {
        ++reads;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    });
    // 105 is read although its title already has "tea"; only the tag filter saves a read.
    EXPECT_EQ(resultIDs(search(QStringLiteral("tea -t home"))), (QList<qint64>{105, 102}));
    EXPECT_EQ(reads.load(), 2); // only the two documents tagged home
    reads = 0;
    EXPECT_EQ(resultIDs(search(QStringLiteral("-c baking"))), (QList<qint64>{103, 102}));
    EXPECT_EQ(reads.load(), 0); // no keywords: no file opened
}

TEST_F(LibrarySearchTest, RowCacheHidesNewDocumentsUntilEmptied)
{
    // The first search fills the row cache with the five documents, which is why 106, added
    // afterwards, stays unseen until clearSearchData.
    EXPECT_EQ(resultIDs(search(QStringLiteral("tea"))).size(), 5);
    EXPECT_EQ(m_engine.libraryAllDataItem().size(), 5);
    ASSERT_TRUE(m_lib.add({106, "# Fresh\nfresh tea", {}, {}}));
    EXPECT_FALSE(resultIDs(search(QStringLiteral("fresh"))).contains(106));
    m_engine.clearSearchData();
    EXPECT_EQ(resultIDs(search(QStringLiteral("fresh"))), QList<qint64>{106});
    // The keyword test reads the current file, not the cache.
    ASSERT_TRUE(writeFile(m_lib.docPath(101), "# Green tea\nrewritten with lemon"));
    // The row of 101 was cached before "lemon" was written to its file, so the hit must come from
    // a fresh read.
    EXPECT_EQ(resultIDs(search(QStringLiteral("lemon"))), QList<qint64>{101});
}

TEST_F(LibrarySearchTest, EmptyQueryStartsNoSearchAndUnchangedQuerySearchesAgain)
{
    search(QStringLiteral("tea"));
    const int results = int(m_seen.results.size());
    // A filter without a value and a blank query only post an info with isDoSearch false. This
    // differs from "-t ,", which is answered with an empty result.
    m_engine.queryWithLibraryURL(m_lib.libraryURL(), m_lib.manager(), QStringLiteral("-t"));
    m_engine.queryWithLibraryURL(m_lib.libraryURL(), m_lib.manager(), QStringLiteral("   "));
    SearchNotifications::settle(300);
    EXPECT_EQ(m_seen.results.size(), results);
    EXPECT_FALSE(m_seen.infos.constLast().value("isDoSearch").toBool());
    // The same query again: "isDoSearch" false, yet its results are posted again.
    const QVariantMap again = search(QStringLiteral("tea"));
    EXPECT_FALSE(m_seen.infos.constLast().value("isDoSearch").toBool());
    EXPECT_EQ(resultIDs(again).size(), 5);
}

TEST_F(LibrarySearchTest, StaleSearchIsDropped)
{
    search(QStringLiteral("cake")); // fills the cache
    QSemaphore release;
    std::atomic<bool> blockFirst{true};
    m_engine.setTextReader([&](const QString &path) -> std::optional<QString> {
        // exchange returns the old value, so only the very first read waits here; the reads of the
        // second search pass through.
        if (blockFirst.exchange(false))
            release.acquire(); // holds the first search's first read
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    });
    // One read at a time, so the held read keeps the whole first search from finishing.
    m_engine.setParallel(false);
    const int before = int(m_seen.results.size());
    m_engine.queryWithLibraryURL(m_lib.libraryURL(), m_lib.manager(), QStringLiteral("green"));
    // Gives the first search time to reach the held read before the second query replaces it.
    SearchNotifications::settle(50);
    m_engine.queryWithLibraryURL(m_lib.libraryURL(), m_lib.manager(), QStringLiteral("morning"));
    ASSERT_TRUE(m_seen.waitForResults(before + 1));
    // Released only once the second search has answered. The first can now run to its end, and the
    // unchanged count below shows that it posts nothing.
    release.release();
    SearchNotifications::settle(300);
    ASSERT_EQ(m_seen.results.size(), before + 1);
    EXPECT_EQ(m_seen.results.constLast().value("searchString").toString(), "morning");
}

} // namespace
} // namespace velto::test
