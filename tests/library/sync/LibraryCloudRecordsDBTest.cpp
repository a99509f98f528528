// The database manager's writes of records that arrive from the cloud, on real SQLite files.

#include "../LibraryTestSupport.h"

#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace velto::test;

// Drives the manager's ck… upserts and deletes against a SQLite file, then reads the result back
// with plain SQL through db(), so a check sees what reached the file and not what the manager
// holds in memory. Records from the cloud must not be queued for sending back, which three of the
// tests check with queuedNothing() at their end.
class LibraryCloudRecordsDB : public LibraryManagerTest
{
protected:
    // The base is constructed before m_clock, so it receives the address of a clock that does not
    // exist yet: its constructor may keep the pointer but must not read the time from it.
    LibraryCloudRecordsDB() : LibraryManagerTest(&m_clock) {}

    // Derives the column values from base so that a swapped or skipped column shows: base 10 gives
    // sort 11, dateAdd 12, dateModif 13, dateArt 14 and docName "name10". type, state and isTop
    // are 1 whatever the base.
    static QMRDBArticle article(qint64 uuid, qint64 base)
    {
        QMRDBArticle a;
        a.uuid = uuid;
        a.type = 1;
        a.state = 1;
        a.isTop = 1;
        a.sort = base + 1;
        a.dateAdd = base + 2;
        a.dateModif = base + 3;
        a.dateArt = base + 4;
        a.docName = QStringLiteral("name%1").arg(base);
        a.otherMedia = QStringLiteral("media%1").arg(base);
        a.buildResource = QStringLiteral("build%1").arg(base);
        a.postExtValue = QStringLiteral("ext%1").arg(base);
        return a;
    }
    // Runs one query per column, in the order the expected lists use. A missing row shortens the
    // list and a duplicate uuid lengthens it, so comparing the list also checks that there is
    // exactly one row.
    QStringList articleRow(qint64 uuid) const
    {
        QStringList row;
        for (const char *column : {"type", "state", "isTop", "sort", "dateAdd", "dateModif", "dateArt", "docName",
                                   "otherMedia", "buildResource", "postExtValue"})
            row += queryColumn(db(), QStringLiteral("SELECT %1 FROM article WHERE uuid=%2").arg(column).arg(uuid));
        return row;
    }
    bool queuedNothing() const
    {
        return m_queues.syncDataArr().isEmpty() && m_queues.waitForDeleteDataArr().isEmpty();
    }

    FixedClock m_clock{1000};
};

TEST_F(LibraryCloudRecordsDB, DocumentsAreInsertedOrUpdatedInEveryColumnWithoutBeingQueued)
{
    QMRDBManager &m = manager(true);
    // 0 and not the clock's 1000: opening the manager does not count as a save.
    ASSERT_EQ(m.dbArticleLastModifDateInt(), 0);
    // Moved so that 5000 can only come from the insert. The record's own dateModif is 13, so the
    // last-save time is taken from the clock, not from the record.
    m_clock.set(5000);
    ASSERT_TRUE(m.ckSaveOrInsertItemDBArticle(article(7, 10)));
    EXPECT_EQ(articleRow(7), (QStringList{"1", "1", "1", "11", "12", "13", "14", "name10", "media10", "build10", "ext10"}));
    EXPECT_EQ(m.dbArticleLastModifDateInt(), 5000) << "an insert raises the last-save time too";

    m_clock.set(6000);
    // The same uuid with base 20 has to take the update path: the values change from 11 to 21 and
    // so on, and the count stays 1.
    ASSERT_TRUE(m.ckSaveOrInsertItemDBArticle(article(7, 20)));
    EXPECT_EQ(articleRow(7), (QStringList{"1", "1", "1", "21", "22", "23", "24", "name20", "media20", "build20", "ext20"}));
    EXPECT_EQ(queryColumn(db(), "SELECT COUNT(*) FROM article"), QStringList{"1"});
    EXPECT_EQ(m.dbArticleLastModifDateInt(), 6000);
    EXPECT_TRUE(queuedNothing());
}

TEST_F(LibraryCloudRecordsDB, CategoriesTagsAndLinksAreUpsertedOnce)
{
    QMRDBManager &m = manager(true);
    QMRDBCat cat;
    cat.uuid = 3;
    cat.name = QStringLiteral("first");
    ASSERT_TRUE(m.ckSaveOrInsertItemDBCat(cat));
    cat.name = QStringLiteral("renamed");
    ASSERT_TRUE(m.ckSaveOrInsertItemDBCat(cat));
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM cat"), QStringList{"renamed"});
    EXPECT_EQ(m.itemDBCatWithUUID(3)->name, QStringLiteral("renamed")) << "the category caches are stale";

    ASSERT_TRUE(m.ckSaveOrInsertItemDBTag(QMRDBTag(4, QStringLiteral("a"))));
    ASSERT_TRUE(m.ckSaveOrInsertItemDBTag(QMRDBTag(4, QStringLiteral("b"))));
    EXPECT_EQ(queryColumn(db(), "SELECT name FROM tag"), QStringList{"b"});

    // The second round repeats both pairs: it must report success and still leave one row each.
    // Article 7 is never inserted here, so a link is accepted before its document.
    for (int time = 0; time < 2; ++time) {
        EXPECT_TRUE(m.ckSaveOrInsertItemDBCatArticle(QMRDBCatArticle(3, 7)));
        EXPECT_TRUE(m.ckSaveOrInsertItemDBTagArticle(QMRDBTagArticle(4, 7)));
    }
    EXPECT_EQ(queryColumn(db(), "SELECT rid || '-' || aid FROM cat_article"), QStringList{"3-7"});
    EXPECT_EQ(queryColumn(db(), "SELECT rid || '-' || aid FROM tag_article"), QStringList{"4-7"});
    EXPECT_TRUE(queuedNothing());
}

TEST_F(LibraryCloudRecordsDB, DeletesRemoveOnlyTheRowsNamed)
{
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid, pid, name) VALUES (1, 0, 'top'), (2, 1, 'child');"
                             "INSERT INTO cat_article (rid, aid) VALUES (1, 9), (1, 8);"
                             "INSERT INTO tag_article (rid, aid) VALUES (5, 9);"
                             "INSERT INTO tag (uuid, name) VALUES (5, 't');"
                             "INSERT INTO article (uuid, state) VALUES (9, 1);"));
    QMRDBManager &m = manager(true);
    // Nothing cascades: child 2 stays although its pid is 1, and both links of category 1 stay,
    // since links are deleted by calls of their own.
    EXPECT_TRUE(m.ckDeleteItemDBCatWithUUID(1));
    EXPECT_EQ(queryColumn(db(), "SELECT uuid FROM cat"), QStringList{"2"});
    EXPECT_EQ(queryColumn(db(), "SELECT COUNT(*) FROM cat_article"), QStringList{"2"});
    // Both halves of the pair must match: (1, 8) shares the rid and has to survive.
    EXPECT_TRUE(m.ckDeleteItemDBCatArticleWithRid(1, 9));
    EXPECT_EQ(queryColumn(db(), "SELECT aid FROM cat_article"), QStringList{"8"});
    EXPECT_TRUE(m.ckDeleteItemDBArticleWithUUID(9));
    EXPECT_TRUE(m.ckDeleteItemDBTagWithUUID(5));
    // Link (5, 9) outlives both its tag and its article until it is deleted itself.
    EXPECT_EQ(queryColumn(db(), "SELECT COUNT(*) FROM tag_article"), QStringList{"1"});
    EXPECT_TRUE(m.ckDeleteItemDBTagArticleWithRid(5, 9));
    EXPECT_TRUE(m.ckDeleteItemDBTagArticleWithRid(5, 9)) << "a missing row is no error";
    EXPECT_EQ(queryColumn(db(), "SELECT COUNT(*) FROM article"), QStringList{"0"});
    EXPECT_TRUE(queuedNothing());
}

TEST_F(LibraryCloudRecordsDB, EmptyingTheDatabaseKeepsTablesAndIndexes)
{
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat (uuid) VALUES (1); INSERT INTO article (uuid) VALUES (2);"
                             "INSERT INTO cat_article (rid, aid) VALUES (1, 2); INSERT INTO tag (uuid) VALUES (3);"
                             "INSERT INTO tag_article (rid, aid) VALUES (3, 2); INSERT INTO settings (key) VALUES ('k');"));
    // Lists entries such as "table:cat", sorted so that two readings compare equal. SQLite's
    // internal sqlite_ objects are left out. Only types and names are compared, not column
    // definitions.
    const QString schema = "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name";
    // The manager adds its look-up indexes with its first unit of work: the schema counts from then.
    QMRDBManager &m = manager(true);
    ASSERT_TRUE(m.inDatabase([](QMRDBManager::Database &) {}));
    const QStringList before = queryColumn(db(), schema);
    ASSERT_TRUE(m.ckDeleteAllTableData());
    EXPECT_EQ(queryColumn(db(), schema), before);
    // Each of the six tables was given a row above, so a count of 0 means it was really emptied.
    for (const char *table : {"cat", "article", "cat_article", "tag", "tag_article", "settings"})
        EXPECT_EQ(queryColumn(db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), QStringList{"0"}) << table;
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(m_library.folder()));
}

TEST_F(LibraryCloudRecordsDB, TwoThreadsUpsertingOneNewRowMakeOneRow)
{
    QMRDBManager &m = manager(true);
    // The race exists only while the row is absent, when both threads can find nothing and both
    // insert, so each round takes a new uuid.
    for (qint64 uuid = 100; uuid < 120; ++uuid) {
        // Two threads with two upserts each make 4. The thread that comes second must report
        // success too, not a failed insert.
        std::atomic<int> succeeded = 0;
        auto upsert = [&, uuid](qint64 base) {
            if (m.ckSaveOrInsertItemDBArticle(article(uuid, base)))
                ++succeeded;
            QMRDBCat cat;
            cat.uuid = uuid;
            if (m.ckSaveOrInsertItemDBCat(cat))
                ++succeeded;
        };
        std::thread first(upsert, 1);
        std::thread second(upsert, 2);
        // Both joins come before the count is read and before the locals captured by reference go
        // out of scope.
        first.join();
        second.join();
        EXPECT_EQ(succeeded, 4);
    }
    // Uuids 100 to 119 make 20 rows; a double insert in any round would raise the count.
    EXPECT_EQ(queryColumn(db(), "SELECT COUNT(*) FROM article"), QStringList{"20"});
    EXPECT_EQ(queryColumn(db(), "SELECT COUNT(*) FROM cat"), QStringList{"20"});
}

} // namespace
