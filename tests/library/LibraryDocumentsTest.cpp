/*
 * Runs the queries and updates of QMRDBManager against temporary library databases. Rows are put
 * in with raw SQL, a manager method is called, and the outcome is read back through the manager,
 * through a second raw query, or from the names waiting in m_queues. Tests that look at the queues
 * open the manager with manager(true). The raw SQL goes past the manager, so it has to run before
 * the manager first lists the tags, whose list it caches. Notification counters are set up after
 * the rows and before the update they watch.
 */
#include "LibraryTestSupport.h"
#include "library/QMRDBManager.h"
#include "library/QMRWaitForSyncData.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using velto::test::NotificationCounter;
using velto::test::queryColumn;
using velto::test::recordNames;
using velto::test::runSql;
using velto::test::TemporaryLibrary;

using LibraryDocuments = velto::test::LibraryManagerTest;

// Sorting makes the comparisons independent of the order a query returns. The sort is textual ("9"
// would come after "10"), which expected lists have to follow. Duplicates are kept, so a document
// returned twice would show up.
QStringList uuids(const QMRDBManager::ArticleList &articles)
{
    QStringList result;
    for (const auto &article : articles)
        result.append(QString::number(article->uuid));
    result.sort();
    return result;
}

// Tag names are matched exactly but for the case of ASCII letters; "%" and "_" are plain
// characters; among tags differing only in case the exact spelling wins, else the oldest.
TEST_F(LibraryDocuments, TagNamesFindTheRightTag)
{
    struct Case
    {
        const char *name;
        const char *setup; // tag rows and links of document 7
        // The complete new tag list of the document, not an addition: a linked tag that is missing
        // here loses its link.
        QStringList names;
        QStringList expectedDocumentTags;
        QStringList expectedTagRows; // created tags show as "new:<name>"
    };
    // The case "otherwise the oldest tag" inserts 20 before 10 and expects 10 to win, so oldest
    // means the lowest uuid, not the row inserted first. In "the exact spelling is detached" both
    // spellings are linked and {"foo"} keeps 20 and drops the link of 10, while both tag rows
    // stay.
    const QList<Case> cases{
        {"an existing tag of another case is kept", "INSERT INTO tag VALUES (NULL, 10, 'Foo');"
                                                    "INSERT INTO tag_article (rid, aid) VALUES (10, 7);",
         {"foo"}, {"Foo"}, {"10:Foo"}},
        {"percent is no wildcard", "INSERT INTO tag VALUES (NULL, 10, '100x');", {"100%"}, {"100%"},
         {"10:100x", "new:100%"}},
        {"underscore is no wildcard", "INSERT INTO tag VALUES (NULL, 10, 'abc');", {"a_c"}, {"a_c"},
         {"10:abc", "new:a_c"}},
        {"a tag spelt with a wildcard is found", "INSERT INTO tag VALUES (NULL, 10, 'a_c'); "
                                                 "INSERT INTO tag VALUES (NULL, 11, 'abc');",
         {"A_C"}, {"a_c"}, {"10:a_c", "11:abc"}},
        {"the exact spelling is detached", "INSERT INTO tag VALUES (NULL, 10, 'Foo');"
                                           "INSERT INTO tag VALUES (NULL, 20, 'foo');"
                                           "INSERT INTO tag_article (rid, aid) VALUES (10, 7);"
                                           "INSERT INTO tag_article (rid, aid) VALUES (20, 7);",
         {"foo"}, {"foo"}, {"10:Foo", "20:foo"}},
        {"the exact spelling is attached", "INSERT INTO tag VALUES (NULL, 10, 'Foo');"
                                           "INSERT INTO tag VALUES (NULL, 20, 'foo');",
         {"foo"}, {"foo"}, {"10:Foo", "20:foo"}},
        {"otherwise the oldest tag", "INSERT INTO tag VALUES (NULL, 20, 'Foo');"
                                     "INSERT INTO tag VALUES (NULL, 10, 'foo');",
         {"FOO"}, {"foo"}, {"10:foo", "20:Foo"}},
        {"an empty list removes every link", "INSERT INTO tag VALUES (NULL, 10, 'x');"
                                             "INSERT INTO tag_article (rid, aid) VALUES (10, 7);",
         {}, {}, {"10:x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new library per case lets the cases reuse uuids such as 10 without seeing each other's
        // rows.
        TemporaryLibrary library;
        QMRDBManager m(library.databasePath(), false, &m_queues);
        ASSERT_TRUE(runSql(library.databasePath(), QStringLiteral("INSERT INTO article (uuid, state) VALUES (7, 1);") +
                                                       QString::fromUtf8(c.setup)));
        EXPECT_TRUE(m.updateDBArticleWithTagNames(7, c.names));
        EXPECT_EQ(m.articleTagsNamesByArticleUUID(7), c.expectedDocumentTags);
        QStringList rows;
        for (const QString &row : queryColumn(library.databasePath(), "SELECT uuid || ':' || name FROM tag ORDER BY uuid")) {
            const qint64 uuid = row.section(':', 0, 0).toLongLong();
            // The uuid of a created tag isn't known beforehand, so it is replaced by "new". The
            // limit tells the two kinds apart: the set-up uses 10, 11 and 20, while a row such as
            // "1700000000123:100%" becomes "new:100%". Taking everything after the first colon
            // keeps a name with a colon whole.
            rows.append(uuid > 1000000 ? "new:" + row.section(':', 1) : row);
        }
        rows.sort();
        QStringList expected = c.expectedTagRows;
        // Both lists are put in text order, because the query orders by number and the uuids of
        // created tags have been replaced since.
        expected.sort();
        EXPECT_EQ(rows, expected);
    }
}

TEST_F(LibraryDocuments, NewTagsAreCreatedLinkedInOrderAndQueued)
{
    QMRDBManager &m = manager(true);
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state) VALUES (7, 1);"));
    NotificationCounter posted(kQMRLibraryArticleCategoryDidChangeNotification);
    EXPECT_TRUE(m.updateDBArticleWithTagNames(7, {"a", "b"}));
    // One notification for the whole list, although two tags and two links were written.
    EXPECT_EQ(posted.count(), 1);
    EXPECT_EQ(m.articleTagsNamesByArticleUUID(7), (QStringList{"a", "b"}));

    // The uuids are made during the update, so they are read back here. Ordering by name puts "a"
    // at index 0 and "b" at index 1, on which the expected record names below rely.
    const QStringList tagUUIDs = queryColumn(db(), "SELECT uuid FROM tag ORDER BY name");
    ASSERT_EQ(tagUUIDs.size(), 2);
    // A tag's record comes before the record of its link, tag by tag in the order of the given
    // names. A link's record name holds the tag's uuid, then the document's.
    EXPECT_EQ(recordNames(m_queues.syncDataArr()),
              (QStringList{"tag-" + tagUUIDs[0], "tag_art-" + tagUUIDs[0] + "-7", "tag-" + tagUUIDs[1],
                           "tag_art-" + tagUUIDs[1] + "-7"}));

    // Removing one queues its link for deletion; the tag row stays.
    EXPECT_TRUE(m.updateDBArticleWithTagNames(7, {"b"}));
    EXPECT_EQ(recordNames(m_queues.waitForDeleteDataArr()), QStringList{"tag_art-" + tagUUIDs[0] + "-7"});
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM tag"), QStringList{"2"});
}

TEST_F(LibraryDocuments, CategoryAndTagLinksAreReplacedByUUID)
{
    QMRDBManager &m = manager(true);
    // Links are inserted without cat or tag rows for 100, 101 and 300. The updates by uuid work on
    // the link rows and don't need the categories or tags to exist.
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state) VALUES (7, 1);"
                             "INSERT INTO cat_article (rid, aid) VALUES (100, 7);"
                             "INSERT INTO cat_article (rid, aid) VALUES (101, 7);"
                             "INSERT INTO tag_article (rid, aid) VALUES (300, 7);"));
    NotificationCounter posted(kQMRLibraryArticleCategoryDidChangeNotification);

    // The current list: nothing changes or is queued, the notification is still posted.
    EXPECT_TRUE(m.updateDBArticleWithCatIIDS(7, {101, 100}));
    EXPECT_EQ(posted.count(), 1);
    EXPECT_TRUE(m_queues.syncDataArr().isEmpty());
    EXPECT_TRUE(m_queues.waitForDeleteDataArr().isEmpty());

    // Against the stored 100 and 101 this list drops 100, keeps 101 and adds 102. Only the
    // differences reach the queues: 102 to be synchronised, 100 to be deleted, nothing for 101.
    EXPECT_TRUE(m.updateDBArticleWithCatIIDS(7, {102, 101}));
    EXPECT_EQ(m.articleCatsIIDSByArticleUUID(7), (QList<qint64>{101, 102}));
    EXPECT_EQ(recordNames(m_queues.syncDataArr()), QStringList{"cat_art-102-7"});
    EXPECT_EQ(recordNames(m_queues.waitForDeleteDataArr()), QStringList{"cat_art-100-7"});

    EXPECT_TRUE(m.updateDBArticleWithTagIIDS(7, {301}));
    EXPECT_EQ(queryColumn(db(), "SELECT rid FROM tag_article WHERE aid=7"), QStringList{"301"});
    // Three updates have run since the counter was made, and the one that changed nothing counts
    // too.
    EXPECT_EQ(posted.count(), 3);
}

TEST_F(LibraryDocuments, StateAndSortAreQueuedAndOnlyTheStateIsAnnounced)
{
    QMRDBManager &m = manager(true);
    // The date 55 is a marker: neither changing the sort value nor changing the state may touch
    // dateModif, which is checked below.
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state, sort, dateModif) VALUES (7, 1, 7, 55);"));
    NotificationCounter posted(kQMRLibraryArticleCategoryDidChangeNotification);
    EXPECT_TRUE(m.updateDBArticleWithSort(7, 99));
    EXPECT_EQ(posted.count(), 0);
    EXPECT_TRUE(m.updateDBArticleWithState(7, 0));
    EXPECT_EQ(posted.count(), 1);
    const auto article = m.itemDBArticleWithUUID(7);
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->state, 0);
    EXPECT_EQ(article->sort, 99);
    EXPECT_EQ(article->dateModif, 55);
    // Both updates concern the same row, and the queue names it once.
    EXPECT_EQ(recordNames(m_queues.syncDataArr()), QStringList{"article-7"});
    // An unknown uuid gives a null pointer, so callers have to check before using the result.
    EXPECT_EQ(m.itemDBArticleWithUUID(404), nullptr);
}

TEST_F(LibraryDocuments, TagItemsAndPruningOfUnusedTags)
{
    QMRDBManager &m = manager(true);
    // Tag 3 is linked twice to the live document 7, and tag 4 only to document 8, which is trashed
    // (state 0). These two decide the count and the missing item below.
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state) VALUES (7, 1);"
                             "INSERT INTO article (uuid, state) VALUES (8, 0);"
                             "INSERT INTO tag VALUES (NULL, 1, 'b'); INSERT INTO tag VALUES (NULL, 2, 'A');"
                             "INSERT INTO tag VALUES (NULL, 3, 'c'); INSERT INTO tag VALUES (NULL, 4, 'trashed');"
                             "INSERT INTO tag_article (rid, aid) VALUES (1, 7);"
                             "INSERT INTO tag_article (rid, aid) VALUES (2, 7);"
                             "INSERT INTO tag_article (rid, aid) VALUES (3, 7);"
                             "INSERT INTO tag_article (rid, aid) VALUES (3, 7);"
                             "INSERT INTO tag_article (rid, aid) VALUES (4, 8);"));
    const auto items = m.getAllItemsTagsCatTreeItem();
    QStringList shown;
    for (const auto &item : items)
        shown.append(QStringLiteral("%1 %2 %3 %4").arg(item->name).arg(item->sort).arg(item->catType).arg(item->itemCount));
    // Each text is name, sort, catType and itemCount. "A" precedes "b" in spite of its higher
    // uuid, because names are ordered without regard to case and then numbered from 1. "c" shows 2
    // because link rows are counted, not distinct documents. "trashed" has no live document and is
    // left out.
    EXPECT_EQ(shown, (QStringList{"A 1 99 1", "b 2 99 1", "c 3 99 2"}));
    // With true, the tag whose only document is trashed is listed as well.
    EXPECT_EQ(m.getAllItemsTagsCatTreeItemWithIsLoadAll(true).size(), 4);

    // The first list still names the tag of the trashed document and deletes it; the next no longer.
    QStringList first;
    for (const auto &tag : m.getAllDbTags())
        first.append(tag->name);
    EXPECT_EQ(first, (QStringList{"A", "b", "c", "trashed"}));
    EXPECT_EQ(recordNames(m_queues.waitForDeleteDataArr()), (QStringList{"tag-4", "tag_art-4-8"}));
    EXPECT_EQ(m.getAllDbTags().size(), 3);
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM tag_article WHERE aid=8"), QStringList{"0"});

    // Creating a tag drops the cached list.
    EXPECT_TRUE(m.updateDBArticleWithTagNames(7, {"b", "A", "c", "d"}));
    // The three remaining tags plus the new "d"; a list still cached from the call before would
    // give 3.
    EXPECT_EQ(m.getAllDbTags().size(), 4);
}

// The tag items come in the order QString::compare without regard to case gives their names,
// equal names in table order: also for letters whose folding is not ASCII's and for characters
// beyond the 16-bit range (compared by their folded code points).
TEST_F(LibraryDocuments, TagItemsSortAsTheCaseInsensitiveComparisonOfTheirNames)
{
    QMRDBManager &m = manager();
    // The position in this list becomes the uuid, so table order is list order. The last entry is
    // a null string: it is stored as '' and still compares equal when read back, since QString's
    // == treats null and empty alike.
    const QStringList names{
        QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("AB c"),
        QStringLiteral("\u00c9t\u00e9"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("stra\u00dfe"),
        QStringLiteral("STRASSE"), QStringLiteral("\u03a3\u03bf\u03c6\u03af\u03b1"),
        QStringLiteral("\u03c3\u03bf\u03c6\u03af\u03b1"), QStringLiteral("\u03c2"), QStringLiteral("\u212a"),
        QStringLiteral("k"), QStringLiteral("\u0416"), QStringLiteral("\u0436x"),
        QString::fromUtf16(u"\U00010400x"), QString::fromUtf16(u"\U00010428y"), QString::fromUtf16(u"\U0001F600"),
        QStringLiteral("\ue000"), QStringLiteral("\uffee"), QStringLiteral("10"), QStringLiteral("9"), QString()};
    QString sql = QStringLiteral("INSERT INTO article (uuid, state) VALUES (7, 1);");
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString quoted = names[i];
        // Doubling the quote is SQL's way to write one inside a literal; it keeps the statement
        // valid if a name with an apostrophe is added to the list.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        sql += QStringLiteral("INSERT INTO tag VALUES (NULL, %1, '%2');").arg(i + 1).arg(quoted);
        sql += QStringLiteral("INSERT INTO tag_article (rid, aid) VALUES (%1, 7);").arg(i + 1);
    }
    ASSERT_TRUE(runSql(db(), sql));
    QStringList expected = names;
    // The sort has to be stable: "b" and "B" compare as equal and must stay in table order, which
    // std::sort would not guarantee.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QStringList shown;
    qint64 sort = 0;
    for (const auto &item : m.getAllItemsTagsCatTreeItem()) {
        shown.append(item->name);
        // The sort values count up from 1 without gaps, in the order shown.
        EXPECT_EQ(item->sort, ++sort);
    }
    EXPECT_EQ(shown, expected);
}

TEST_F(LibraryDocuments, QueriesSeparateLiveTrashedAndUncategorisedDocuments)
{
    QMRDBManager &m = manager();
    // Document 10 is in category 1 and its child 2, 11 in 2 alone, and 12 is trashed but still
    // linked to 2. Document 13 is linked to category 99, which has no row, and 14 has no link at
    // all.
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, pid, name) VALUES (1, 0, 'A');"
                             "INSERT INTO cat (uuid, pid, name) VALUES (2, 1, 'B');"
                             "INSERT INTO article (uuid, state, dateModif) VALUES (10, 1, 100);"
                             "INSERT INTO article (uuid, state, dateModif) VALUES (11, 1, 200);"
                             "INSERT INTO article (uuid, state, dateModif) VALUES (12, 0, 300);"
                             "INSERT INTO article (uuid, state, dateModif) VALUES (13, 1, 400);"
                             "INSERT INTO cat_article (rid, aid) VALUES (1, 10);"
                             "INSERT INTO cat_article (rid, aid) VALUES (2, 10);"
                             "INSERT INTO cat_article (rid, aid) VALUES (2, 11);"
                             "INSERT INTO cat_article (rid, aid) VALUES (2, 12);"
                             "INSERT INTO cat_article (rid, aid) VALUES (99, 13);"
                             "INSERT INTO tag_article (rid, aid) VALUES (5, 11);"
                             "INSERT INTO tag_article (rid, aid) VALUES (5, 12);"
                             "INSERT INTO article (uuid, state) VALUES (14, 1);"));
    EXPECT_EQ(m.getAllItemsDBArticleCount(), 4);
    EXPECT_EQ(m.getTrashItemsDBArticleCount(), 1);
    // This is document 14. Document 13 doesn't count, because a link is enough even though its
    // category 99 doesn't exist.
    EXPECT_EQ(m.getUnCatsItemsDBArticleCount(), 1);
    // Sort modes 0 and 6 must select the same documents; their order isn't compared, since uuids()
    // sorts.
    EXPECT_EQ(uuids(m.getAllItemsDBArticleWithSort(0)), uuids(m.getAllItemsDBArticleWithSort(6)));
    EXPECT_EQ(uuids(m.getAllItemsDBArticleWithSort()), (QStringList{"10", "11", "13", "14"}));
    EXPECT_EQ(uuids(m.getUnCatsItemsDBArticleWithSort()), QStringList{"14"});
    EXPECT_EQ(uuids(m.getTrashItemsDBArticleWithSort()), QStringList{"12"});
    // Document 11 is missing because it is linked to the child category 2, not to 1 itself.
    EXPECT_EQ(uuids(m.getItemsDBArticleOnlyInCatID(1)), QStringList{"10"});
    // The subtree's documents, each once, the trashed one left out.
    EXPECT_EQ(m.getItemsDBArticleWithCatID(1).size(), 2);
    EXPECT_EQ(uuids(m.getItemsDBArticleWithCatID(1)), (QStringList{"10", "11"}));
    EXPECT_EQ(uuids(m.getItemsDBArticleWithCatID(404)), QStringList{});
    EXPECT_EQ(uuids(m.getItemsDBArticleWithTagID(5)), QStringList{"11"});
    // The trashed 12 and the unknown 404 are dropped without an error.
    EXPECT_EQ(uuids(m.getItemsDBArticleWithArtUUIDs({12, 13, 404})), QStringList{"13"});
    EXPECT_TRUE(m.getItemsDBArticleWithArtUUIDs({}).isEmpty());
    EXPECT_EQ(m.fetchAllItemsDBArticle().size(), 5);
    // The date limit is inclusive: 12 was modified at exactly 300. The fetch methods also return
    // trashed documents, unlike the getItems queries above.
    EXPECT_EQ(uuids(m.fetchItemsDBArticleWithLasModifDate(300)), (QStringList{"12", "13"}));
    EXPECT_EQ(m.fetchItemsDBArticleWithLasModifDate(0).size(), 5);
    EXPECT_EQ(m.fetchAllItemsDBCat().size(), 2);
    EXPECT_EQ(m.fetchAllItemsDBCatArticle().size(), 5);
    const auto tagLinks = m.fetchAllItemsDBTagArticle();
    ASSERT_EQ(tagLinks.size(), 2);
    EXPECT_EQ(tagLinks[0]->rid, 5);
    EXPECT_EQ(tagLinks[0]->aid, 11);
    // Tag 5 exists in links alone; no tag row was inserted for it.
    EXPECT_TRUE(m.fetchAllItemsDBTag().isEmpty());

    // A live document whose only category was deleted becomes uncategorised.
    EXPECT_TRUE(m.deleteDBCatAndAllChildItem(2));
    // Document 11 loses its only link and joins 14. Document 10 still has category 1, 13 keeps its
    // link to 99, and 12 is trashed and so not counted.
    EXPECT_EQ(m.getUnCatsItemsDBArticleCount(), 2);
}

} // namespace
