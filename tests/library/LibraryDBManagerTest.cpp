/*
 * Exercises QMRDBManager on temporary SQLite files: what its inserts, saves and deletes store,
 * what they place in the upload and delete queues, and when its caches are read again. Most tests
 * get the manager through manager(hook), where the flag decides whether writes reach m_queues, and
 * then check the file with queryColumn. Rows seeded with runSql bypass the manager, so they queue
 * nothing and leave its caches as they were, and several tests rely on that. Time comes from
 * m_clock, so the time recorded by a save can be compared exactly.
 */
#include "LibraryTestSupport.h"
#include "library/LibraryServices.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBTagArticle.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/SqliteDatabase.h"
#include "platform/SqliteQueue.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using velto::test::FixedClock;
using velto::test::queryColumn;
using velto::test::recordNames;
using velto::test::runSql;
using velto::test::TemporaryLibrary;

// Both dates are fixed and lie before the test clock's 1750000000, so when a test reads that time
// back it came from the clock and not from the record.
QMRDBArticle article(qint64 uuid)
{
    QMRDBArticle record;
    record.uuid = uuid;
    record.state = 1;
    record.sort = uuid;
    record.dateAdd = 1700000000;
    record.dateModif = 1700000100;
    return record;
}

// The type follows from the parent: a pid other than 0 gives CatTypeSub, and the default of 0
// gives CatTypeGeneral.
QMRDBCat cat(qint64 uuid, const QString &name, qint64 pid = 0)
{
    QMRDBCat record;
    record.uuid = uuid;
    record.pid = pid;
    record.name = name;
    record.catType = pid ? QMRDBCat::CatTypeSub : QMRDBCat::CatTypeGeneral;
    return record;
}

// The manager of these tests reads the time from a clock the test sets.
class LibraryDBManager : public velto::test::LibraryManagerTest
{
protected:
    // Bases are constructed before members, so the base receives the address of a clock that does
    // not exist yet. It may keep the pointer, but must not read the time in its constructor.
    LibraryDBManager() : LibraryManagerTest(&m_clock) {}

    FixedClock m_clock{1750000000};
};

TEST_F(LibraryDBManager, LookUpsOfMissingRows)
{
    // The two lookups report a missing row differently: a category gives a null pointer, a tag
    // gives an empty record with uuid 0. Callers must test the pointer for one and the uuid for
    // the other.
    QMRDBManager &m = manager(false);
    EXPECT_EQ(m.itemDBCatWithUUID(404), nullptr);
    const auto tag = m.itemDBTagWithUUID(404);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->uuid, 0);
    EXPECT_TRUE(tag->name.isEmpty());

    ASSERT_TRUE(runSql(db(), "INSERT INTO tag (uuid, name) VALUES (5, 'five')"));
    EXPECT_EQ(m.itemDBTagWithUUID(5)->name, "five");
}

TEST_F(LibraryDBManager, RowsRoundTripThroughTheirRecords)
{
    QMRDBManager &m = manager(false);
    QMRDBCat site = cat(11, "Site");
    site.catType = QMRDBCat::CatTypeSite;
    site.sortType = 4;
    site.siteLastBuildDate = 1700000000;
    site.sitePageSize = 10;
    site.siteListTextNum = 200;
    site.siteURL = "https://example.invalid/";
    site.siteMainMenuData = R"([{"t":"Home"}])";
    // The two flags get opposite values so that swapped columns would show: the query below reads
    // "10", and a swap would give "01".
    site.isEnableLaTeX = true;
    site.isEnableChart = false;
    ASSERT_TRUE(m.insertItemDBCat(site));
    const auto stored = m.itemDBCatWithUUID(11);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ckConverToDictionaryData(), site.ckConverToDictionaryData());
    EXPECT_EQ(queryColumn(db(), "SELECT siteEnableLaTeX || siteEnableChart FROM cat"), QStringList{"10"});

    // This uuid needs more than 32 bits, so a column or a read that narrowed it to int would break
    // the comparison.
    QMRDBArticle document = article(1700000000123);
    document.isTop = 1;
    document.docName = "about";
    document.otherMedia = QMRDBArticle::encodeOtherMediaArr({"images/a.png"});
    ASSERT_TRUE(m.insertItemDBArticle(document));
    // An ASSERT that fails in here leaves only the lambda, not the test, but it does keep the
    // lines after it from reading a row that is not there.
    m.inDatabase([&](QMRDBManager::Database &connection) {
        auto rows = connection.executeQuery("SELECT * FROM article WHERE uuid=?", QVariantList{document.uuid});
        ASSERT_TRUE(rows.next());
        const auto read = QMRDBManager::dbArticleItemWithResultSet(rows);
        EXPECT_EQ(read->ckConverToDictionaryData(), document.ckConverToDictionaryData());
        EXPECT_EQ(read->fetchOtherMediaArr(), QStringList{"images/a.png"});
    });
}

TEST_F(LibraryDBManager, TextColumnsHoldEmptyTextsNeverNull)
{
    QMRDBManager &m = manager(false);
    // Neither record assigns the text fields checked below, so this covers what the manager writes
    // for strings nobody set.
    ASSERT_TRUE(m.insertItemDBArticle(article(1)));
    QMRDBCat unnamed;
    unnamed.uuid = 2;
    ASSERT_TRUE(m.insertItemDBCat(unnamed));
    // The conditions are joined with OR, so a single null in one of the columns is enough to raise
    // the count to 1.
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM article WHERE docName IS NULL OR otherMedia IS NULL "
                                "OR buildResource IS NULL OR postExtValue IS NULL"),
              QStringList{"0"});
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM cat WHERE name IS NULL OR siteURL IS NULL "
                                "OR sitePostExtDef IS NULL OR siteHeader IS NULL"),
              QStringList{"0"});
}

TEST_F(LibraryDBManager, ValuesThatLookLikeSqlAreStoredAsText)
{
    QMRDBManager &m = manager(false);
    // Pasted into an INSERT, the quote and bracket would end the value early and the rest would
    // run as a second statement. Bound as a parameter, it is plain text.
    const QString hostile = "x'); DROP TABLE cat; --";
    ASSERT_TRUE(m.insertItemDBCat(cat(1, hostile)));
    QMRDBTag tag(3, hostile);
    // The row goes in under another name first, so the save has a tag to rename and the new name
    // must come from it.
    ASSERT_TRUE(runSql(db(), "INSERT INTO tag (uuid, name) VALUES (3, 'plain')"));
    ASSERT_TRUE(m.saveItemDBTag(tag));
    EXPECT_EQ(m.itemDBCatWithUUID(1)->name, hostile);
    EXPECT_EQ(m.itemDBTagWithUUID(3)->name, hostile);
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM sqlite_master WHERE name='cat'"), QStringList{"1"});
    // The numbers are joined by commas without spaces or brackets; the minus sign and all 13
    // digits of the long uuid survive.
    EXPECT_EQ(QMRDBManager::inListOfUUIDs({3, -4, 1700000000123}), "3,-4,1700000000123");
}

TEST_F(LibraryDBManager, ADocumentSaveRecordsItsTimeWhateverTheSyncFlagAndAnInsertNever)
{
    QMRDBManager &m = manager(true);
    ASSERT_TRUE(m.insertItemDBArticle(article(1), false));
    // 0 means that no save has recorded a time yet, although the inserted document carries a
    // dateModif of its own.
    EXPECT_EQ(m.dbArticleLastModifDateInt(), 0);
    ASSERT_TRUE(m.saveItemDBArticle(article(1), false));
    EXPECT_EQ(m.dbArticleLastModifDateInt(), 1750000000);
    // The clock has to move before the second insert. At the old time, an insert that wrongly
    // recorded it would store 1750000000 again and go unnoticed.
    m_clock.set(1750000500);
    ASSERT_TRUE(m.insertItemDBArticle(article(2)));
    EXPECT_EQ(m.dbArticleLastModifDateInt(), 1750000000);
    ASSERT_TRUE(m.saveItemDBArticle(article(2)));
    EXPECT_EQ(m.dbArticleLastModifDateInt(), 1750000500);
}

// Which records each write queues for upload, with the hook on and off and with isSync YES/NO.
TEST_F(LibraryDBManager, TheSyncHookQueuesTheRowAsStored)
{
    struct Case
    {
        const char *name;
        // The hook is fixed for a manager when it is constructed, while isSync is passed with each
        // call. A category or document is queued only when both are true.
        bool hook;
        bool isSync;
        QStringList uploads; // a record queued twice keeps the position of its later entry
    };
    const std::vector<Case> cases = {
        {"hook on, sync", true, true, {"cat-10", "article-20", "tag-30"}},
        // A tag rename has no sync flag: with the hook on it is always queued.
        {"hook on, no sync (changes from the cloud)", true, false, {"tag-30"}},
        {"hook off", false, true, {}},
        {"hook off, no sync", false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with its own library and queues, so entries cannot carry over. The
        // manager is declared last and so destroyed first, before the queues and the clock it was
        // given pointers to.
        TemporaryLibrary library;
        QTemporaryDir folder;
        QMRWaitForSyncData queues(folder.path());
        QMRDBManager m(library.databasePath(), c.hook, &queues, &m_clock);
        // Seeding the tag around the manager means that only the rename below can put tag-30 in
        // the queue.
        ASSERT_TRUE(runSql(library.databasePath(), "INSERT INTO tag (uuid, name) VALUES (30, 'old')"));

        ASSERT_TRUE(m.insertItemDBCat(cat(10, "first"), c.isSync));
        ASSERT_TRUE(m.insertItemDBArticle(article(20), c.isSync));
        // The queued copy is the row as stored: a second save replaces the first entry.
        QMRDBCat renamed = cat(10, "second");
        // In the first case the queue receives cat-10, article-20, cat-10, article-20 and tag-30.
        // Each repeat replaces its earlier entry, which leaves cat-10, article-20, tag-30.
        ASSERT_TRUE(m.saveItemDBCat(renamed, c.isSync));
        QMRDBArticle trashed = article(20);
        trashed.state = 0;
        ASSERT_TRUE(m.saveItemDBArticle(trashed, c.isSync));
        ASSERT_TRUE(m.saveItemDBTag(QMRDBTag(30, "new")));

        const auto uploads = queues.syncDataArr();
        EXPECT_EQ(recordNames(uploads), c.uploads);
        // The queue mixes record types, so each entry is cast to find out what it is; a tag
        // matches neither cast and is passed over.
        for (const auto &record : uploads) {
            if (auto storedCat = std::dynamic_pointer_cast<QMRDBCat>(record)) {
                EXPECT_EQ(storedCat->name, "second");
            }
            if (auto storedArticle = std::dynamic_pointer_cast<QMRDBArticle>(record)) {
                EXPECT_EQ(storedArticle->state, 0);
            }
        }
        // Setting state to 0 is still a save: it uploads the changed row and puts nothing in the
        // delete queue.
        EXPECT_TRUE(queues.waitForDeleteDataArr().isEmpty());
    }
}

TEST_F(LibraryDBManager, SavingACategoryWithoutARowSucceedsAndQueuesNothing)
{
    QMRDBManager &m = manager(true);
    // True here means that nothing failed, not that a row was written, so the answer cannot be
    // used to find out whether a category exists.
    EXPECT_TRUE(m.saveItemDBCat(cat(999, "ghost")));
    EXPECT_TRUE(m_queues.syncDataArr().isEmpty());
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM cat"), QStringList{"0"});
}

TEST_F(LibraryDBManager, DeletingADocumentQueuesItAndItsLinksFirst)
{
    QMRDBManager &m = manager(true);
    // Document 8 shares category 100 with document 7, so the delete must pick links by aid;
    // picking them by rid would take the link of document 8 too.
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid, state) VALUES (7, 1);"
                             "INSERT INTO article (uuid, state) VALUES (8, 1);"
                             "INSERT INTO cat_article (rid, aid) VALUES (100, 7);"
                             "INSERT INTO cat_article (rid, aid) VALUES (101, 7);"
                             "INSERT INTO cat_article (rid, aid) VALUES (100, 8);"
                             "INSERT INTO tag_article (rid, aid) VALUES (300, 7);"));
    QList<qint64> forgotten;
    // The remover is set through a static call and captures a local list by reference, so it is
    // cleared straight after the delete. Left in place, a later delete would write to a list that
    // is gone.
    LibraryServices::setArticleBackLinksRemover([&](qint64 uuid) { forgotten.append(uuid); });
    EXPECT_TRUE(m.deleteDBArticle(7));
    LibraryServices::setArticleBackLinksRemover({});

    // The document comes first, then its category links, then its tag links. A link's name holds
    // rid before aid: cat_art-100-7 is document 7 in category 100.
    EXPECT_EQ(recordNames(m_queues.waitForDeleteDataArr()),
              (QStringList{"article-7", "cat_art-100-7", "cat_art-101-7", "tag_art-300-7"}));
    EXPECT_TRUE(m_queues.syncDataArr().isEmpty());
    EXPECT_EQ(queryColumn(db(), "SELECT uuid FROM article"), QStringList{"8"});
    EXPECT_EQ(queryColumn(db(), "SELECT aid FROM cat_article"), QStringList{"8"});
    EXPECT_EQ(queryColumn(db(), "SELECT count(*) FROM tag_article"), QStringList{"0"});
    EXPECT_EQ(forgotten, QList<qint64>{7});

    // A missing document deletes nothing and succeeds.
    EXPECT_TRUE(m.deleteDBArticle(12345));
}

TEST_F(LibraryDBManager, DeletingATagQueuesItAndItsLinks)
{
    QMRDBManager &m = manager(true);
    // Document 8 carries both tags, so its link to tag 301 must survive while its link to tag 300
    // goes: here the delete works by rid.
    ASSERT_TRUE(runSql(db(), "INSERT INTO tag (uuid, name) VALUES (300, 't');"
                             "INSERT INTO tag_article (rid, aid) VALUES (300, 7);"
                             "INSERT INTO tag_article (rid, aid) VALUES (300, 8);"
                             "INSERT INTO tag_article (rid, aid) VALUES (301, 8);"));
    EXPECT_TRUE(m.deleteDBTag(300));
    EXPECT_EQ(recordNames(m_queues.waitForDeleteDataArr()), (QStringList{"tag-300", "tag_art-300-7", "tag_art-300-8"}));
    EXPECT_EQ(queryColumn(db(), "SELECT rid FROM tag_article"), QStringList{"301"});
}

TEST_F(LibraryDBManager, WithTheHookOffDeletesQueueNothing)
{
    QMRDBManager &m = manager(false);
    ASSERT_TRUE(runSql(db(), "INSERT INTO article (uuid) VALUES (7); INSERT INTO tag (uuid, name) VALUES (3, 'x');"
                             "INSERT INTO tag_article (rid, aid) VALUES (3, 7);"));
    // The hook governs the queues only; both deletes still run and answer true.
    EXPECT_TRUE(m.deleteDBArticle(7));
    EXPECT_TRUE(m.deleteDBTag(3));
    EXPECT_TRUE(m_queues.waitForDeleteDataArr().isEmpty());
    EXPECT_TRUE(m_queues.syncDataArr().isEmpty());
}

TEST_F(LibraryDBManager, CachesFollowTheManagersOwnWrites)
{
    QMRDBManager &m = manager(false);
    ASSERT_TRUE(m.insertItemDBCat(cat(1, "Work")));
    ASSERT_TRUE(m.insertItemDBCat(cat(2, "Home")));
    // Document 50 is in both categories and 60 in one. The links to category 9 and tag 6 point at
    // rows that do not exist, to show that the maps leave them out.
    ASSERT_TRUE(runSql(db(), "INSERT INTO cat_article (rid, aid) VALUES (1, 50);"
                             "INSERT INTO cat_article (rid, aid) VALUES (2, 50);"
                             "INSERT INTO cat_article (rid, aid) VALUES (2, 60);"
                             "INSERT INTO cat_article (rid, aid) VALUES (9, 70);"
                             "INSERT INTO tag (uuid, name) VALUES (5, 'red');"
                             "INSERT INTO tag_article (rid, aid) VALUES (5, 50);"
                             "INSERT INTO tag_article (rid, aid) VALUES (6, 50);"));
    EXPECT_EQ(m.getAllItemsDBCat().size(), 2);
    const auto byDocument = m.dicArticleCatsMaps();
    EXPECT_EQ(byDocument.value(50).uuids, (QList<qint64>{1, 2}));
    EXPECT_EQ(byDocument.value(50).names, (QStringList{"Work", "Home"}));
    EXPECT_FALSE(byDocument.contains(70)) << "links to missing categories are skipped";
    EXPECT_EQ(m.dicArticleTagsMaps().value(50).names, QStringList{"red"});

    // A category save marks the list and maps stale.
    ASSERT_TRUE(m.saveItemDBCat(cat(2, "House")));
    EXPECT_EQ(m.dicUUIDCatMaps().value(2)->name, "House");
    EXPECT_EQ(m.dicArticleCatsMaps().value(60).names, QStringList{"House"});

    // A tag rename marks the tag map stale.
    ASSERT_TRUE(m.saveItemDBTag(QMRDBTag(5, "crimson")));
    EXPECT_EQ(m.dicArticleTagsMaps().value(50).names, QStringList{"crimson"});

    // Changes behind the manager's back show after refetchAllCacheData.
    ASSERT_TRUE(runSql(db(), "DELETE FROM cat WHERE uuid=1"));
    EXPECT_EQ(m.getAllItemsDBCat().size(), 2) << "the cache is kept until marked stale";
    m.refetchAllCacheData();
    EXPECT_EQ(m.getAllItemsDBCat().size(), 1);
    // The link from document 50 to category 1 is still in the file, but its category is gone, so
    // the rebuilt map skips it and only category 2 remains.
    EXPECT_EQ(m.dicArticleCatsMaps().value(50).names, QStringList{"House"});
    EXPECT_EQ(m.fetchArticleCatsMaps().value(50).uuids, QList<qint64>{2});

    // The tree built after refetchAllCacheData reads the categories afresh and is then kept, like
    // the list, until the next refetchAllCacheData.
    m.refetchAllCacheData();
    // This read builds the tree while the name is still House. The UPDATE that follows goes around
    // the manager, so the kept tree must go on answering House until it is marked stale.
    ASSERT_EQ(m.getAllItemDBCatTree().size(), 1);
    ASSERT_TRUE(runSql(db(), "UPDATE cat SET name='Barn' WHERE uuid=2"));
    ASSERT_NE(m.topCatByCatUUID(2), nullptr);
    EXPECT_EQ(m.topCatByCatUUID(2)->name, "House");
    m.refetchAllCacheData();
    EXPECT_EQ(m.topCatByCatUUID(2)->name, "Barn");
}

TEST_F(LibraryDBManager, AnUnopenableFileAnswersEmptyHanded)
{
    QTemporaryDir dir;
    // SQLite can create a missing file but not the folders above it, so opening this path fails.
    // The hook is on, to show that failed writes queue nothing.
    QMRDBManager m(dir.filePath("no/such/folder/mainlib.db"), true, &m_queues, &m_clock);
    EXPECT_FALSE(m.insertItemDBArticle(article(1)));
    EXPECT_FALSE(m.saveItemDBCat(cat(1, "x")));
    EXPECT_FALSE(m.deleteDBArticle(1));
    EXPECT_EQ(m.itemDBCatWithUUID(1), nullptr);
    // Even without a database the tag lookup returns a record and not null, so it can be
    // dereferenced here.
    EXPECT_EQ(m.itemDBTagWithUUID(1)->uuid, 0);
    EXPECT_TRUE(m.getAllItemsDBCat().isEmpty());
    EXPECT_TRUE(m.dicArticleTagsMaps().isEmpty());
    EXPECT_TRUE(m_queues.syncDataArr().isEmpty());
    EXPECT_TRUE(m_queues.waitForDeleteDataArr().isEmpty());
}

TEST_F(LibraryDBManager, OperationsCalledInsideAUnitAreRefusedRatherThanDeadlocking)
{
    QMRDBManager &m = manager(false);
    ASSERT_TRUE(m.insertItemDBCat(cat(1, "Work")));
    // Both variables start with values the checks below reject, so a unit that never ran would
    // fail the test.
    bool nestedAnswer = true;
    qsizetype withDBCount = 0;
    ASSERT_TRUE(m.inDatabase([&](QMRDBManager::Database &connection) {
        // The unit is still running at this point, so a nested call that waited for its turn would
        // wait for itself. It answers false and leaves the name as Work.
        nestedAnswer = m.saveItemDBCat(cat(1, "nested"));
        // The WithDB form works on the connection the unit already holds, which is why it may be
        // called from inside.
        withDBCount = m.getAllItemsDBCatWithDB(connection).size();
    }));
    EXPECT_FALSE(nestedAnswer);
    EXPECT_EQ(withDBCount, 1);
    EXPECT_EQ(m.itemDBCatWithUUID(1)->name, "Work");
}

} // namespace
