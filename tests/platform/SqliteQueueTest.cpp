/*
 * Exercises SqliteQueue, which runs units of work one at a time on a database file, and
 * SqliteDatabase, the connection a unit receives. Units hand results back through captured locals:
 * inDatabase returns after its unit has run, so they can be read at once, while inDatabaseLater
 * needs waitForQueuedUnits or a later waiting unit first. The fixture gives each queue test a new
 * file with an article table, and the last two tests use SqliteDatabase directly.
 */
#include "platform/SqliteDatabase.h"
#include "platform/SqliteQueue.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using velto::platform::SqliteDatabase;
using velto::platform::SqliteQueue;
using velto::platform::SqliteRows;
using velto::platform::SqliteStatus;

namespace {

// The unique index on uuid made here is what several tests rely on to make a statement fail on
// purpose.
class SqliteQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_queue = std::make_unique<SqliteQueue>(path());
        const SqliteStatus created = m_queue->inDatabase([](SqliteDatabase &db) {
            // A failed ASSERT inside the lambda only leaves the lambda, so the status of the unit
            // is checked separately below.
            ASSERT_TRUE(db.executeStatements(QStringLiteral(
                "CREATE TABLE article(id INTEGER PRIMARY KEY AUTOINCREMENT, uuid INTEGER, title TEXT, "
                "score REAL, body BLOB, flag INTEGER);"
                "CREATE UNIQUE INDEX article_uuid_idx ON article(uuid);")));
        });
        ASSERT_TRUE(created) << created.error.toStdString();
    }

    QString path() const { return m_folder.filePath(QStringLiteral("main.db")); }

    int64_t rowCount()
    {
        // No count can be -1, so a query that failed is told apart from an empty table.
        int64_t count = -1;
        m_queue->inDatabase([&](SqliteDatabase &db) {
            SqliteRows rows = db.executeQuery(QStringLiteral("SELECT count(*) FROM article"));
            if (rows.next())
                count = rows.int64(0);
        });
        return count;
    }

    // Declared before the queue, so the queue is destroyed first and has let go of the file when
    // the folder is removed.
    QTemporaryDir m_folder;
    std::unique_ptr<SqliteQueue> m_queue;
};

TEST_F(SqliteQueueTest, NamedAndPositionalParametersRoundTripEveryColumnType)
{
    // 9223372036854775800 is far above 2^53, so a detour through a double would change it.
    const int64_t bigUuid = std::numeric_limits<int64_t>::max() - 7;
    const QString title = QStringLiteral("Grüße 😀");
    // The length is given because of the zero byte, and 0xff is not valid UTF-8, so the bytes
    // survive only if they are bound as a blob.
    const QByteArray body("\x00\x01\xff", 3);
    m_queue->inDatabase([&](SqliteDatabase &db) {
        // Extra keys in the map are ignored; the three placeholders take their values by name.
        const QVariantMap row{{"uuid", QVariant::fromValue<qlonglong>(bigUuid)}, {"title", title},
                              {"score", 2.5}, {"body", body}, {"flag", true}, {"unused", 1}};
        ASSERT_TRUE(db.executeUpdate(
            QStringLiteral("INSERT INTO article(uuid, title, score, body, flag) VALUES(:uuid, :title, :score, :body, :flag)"),
            row));
        // AUTOINCREMENT numbers the rows of a new table from 1.
        EXPECT_EQ(db.lastInsertRowId(), 1);
        // An invalid QVariant binds NULL. This row, with nothing but its uuid set, is the sparse
        // one read further down.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO article(uuid, title) VALUES(?, ?)"),
                                     QVariantList{QVariant::fromValue<qlonglong>(7), QVariant()}));
        // Counts the rows of the latest statement only, so it is 1 although the unit has inserted
        // two.
        EXPECT_EQ(db.changes(), 1);
    });

    // A second unit reads the rows back, so they must have outlasted the first one.
    m_queue->inDatabase([&](SqliteDatabase &db) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM article WHERE uuid=?"),
                                          QVariantList{QVariant::fromValue<qlonglong>(bigUuid)});
        ASSERT_TRUE(rows.next()) << rows.status().error.toStdString();
        EXPECT_EQ(rows.int64("uuid"), bigUuid);
        // The narrower read keeps the low 32 bits: the value ends in 0xFFFFFFF8, which gives -8.
        EXPECT_EQ(rows.int32("uuid"), static_cast<int32_t>(bigUuid));
        EXPECT_EQ(rows.text("TITLE"), title); // names match without regard to case
        EXPECT_DOUBLE_EQ(rows.real("score"), 2.5);
        EXPECT_EQ(rows.bytes("body"), body);
        EXPECT_TRUE(rows.boolean("flag"));
        EXPECT_EQ(rows.int64(rows.columnIndex("uuid")), bigUuid);
        EXPECT_FALSE(rows.next());

        // NULL and unknown columns read as the empty value of each type.
        SqliteRows sparse = db.executeQuery(QStringLiteral("SELECT * FROM article WHERE uuid=7"));
        ASSERT_TRUE(sparse.next());
        EXPECT_TRUE(sparse.isNull("title"));
        EXPECT_EQ(sparse.text("title"), QString());
        EXPECT_EQ(sparse.int64("score"), 0);
        EXPECT_EQ(sparse.bytes("body"), QByteArray());
        EXPECT_FALSE(sparse.boolean("flag"));
        EXPECT_EQ(sparse.int64("no_such_column"), 0);
        EXPECT_EQ(sparse.columnIndex("no_such_column"), -1);

        // An empty text stays an empty text and an empty byte array an empty blob, not NULL.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO article(uuid, title, body) VALUES(8, ?, ?)"),
                                     QVariantList{QString(), QByteArray()}));
        // SQLite is asked for the stored types, because text() and bytes() return an empty value
        // for NULL as well and could not show the difference.
        SqliteRows empty = db.executeQuery(QStringLiteral("SELECT typeof(title), typeof(body) FROM article WHERE uuid=8"));
        ASSERT_TRUE(empty.next());
        EXPECT_EQ(empty.text(0), QStringLiteral("text"));
        EXPECT_EQ(empty.text(1), QStringLiteral("blob"));
    });
}

TEST_F(SqliteQueueTest, FailedStatementsReportSqliteMessage)
{
    m_queue->inDatabase([](SqliteDatabase &db) {
        const SqliteStatus syntax = db.executeUpdate(QStringLiteral("INSERT INTO nowhere VALUES(1)"));
        EXPECT_FALSE(syntax);
        EXPECT_TRUE(syntax.error.contains("no such table: nowhere")) << syntax.error.toStdString();

        // The one statement in this test that succeeds; the same uuid again then runs into the
        // unique index.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO article(uuid) VALUES(?)"), QVariantList{5}));
        const SqliteStatus duplicate =
            db.executeUpdate(QStringLiteral("INSERT INTO article(uuid) VALUES(?)"), QVariantList{5});
        EXPECT_FALSE(duplicate);
        EXPECT_TRUE(duplicate.error.contains("UNIQUE constraint failed")) << duplicate.error.toStdString();

        // Two placeholders with one value: a missing value is an error and is not filled up with
        // NULL.
        const SqliteStatus tooFew = db.executeUpdate(QStringLiteral("UPDATE article SET title=? WHERE uuid=?"),
                                                     QVariantList{QStringLiteral("x")});
        EXPECT_FALSE(tooFew);
        const SqliteStatus missingName = db.executeUpdate(
            QStringLiteral("UPDATE article SET title=:title WHERE uuid=:uuid"), QVariantMap{{"title", "x"}});
        EXPECT_FALSE(missingName);
        // The message names the placeholder as it is written in the SQL, colon included.
        EXPECT_TRUE(missingName.error.contains(":uuid")) << missingName.error.toStdString();

        // A query has no status of its own to return, so the failure travels in the rows, and
        // next() simply finds none.
        SqliteRows badQuery = db.executeQuery(QStringLiteral("SELECT nope FROM article"));
        EXPECT_FALSE(badQuery.status());
        EXPECT_TRUE(badQuery.status().error.contains("no such column")) << badQuery.status().error.toStdString();
        EXPECT_FALSE(badQuery.next());
    });
    // Only uuid 5 was stored; the failed statements left nothing behind.
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(SqliteQueueTest, ScriptStopsAtFirstFailureAndUncommittedScriptIsDiscardedOnClose)
{
    m_queue->inDatabase([](SqliteDatabase &db) {
        EXPECT_TRUE(db.executeStatements(
            QStringLiteral("INSERT INTO article(uuid) VALUES(1);INSERT INTO article(uuid) VALUES(2);")));
        // The migration pattern: one BEGIN … COMMIT script whose middle statement fails.
        const SqliteStatus failed = db.executeStatements(QStringLiteral(
            "BEGIN;INSERT INTO article(uuid) VALUES(3);INSERT INTO article(uuid) VALUES(1);COMMIT;"));
        EXPECT_FALSE(failed);
        EXPECT_TRUE(failed.error.contains("UNIQUE")) << failed.error.toStdString();
        // BEGIN and the insert of 3 have run, the second insert of 1 failed, and COMMIT was never
        // reached, so the transaction is still open.
        EXPECT_TRUE(db.inTransaction());
    });
    m_queue->close(); // closing discards the open transaction
    // The queue can be used again after close(). Rows 1 and 2 were stored before the BEGIN and
    // remain, while 3 went with the open transaction.
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(SqliteQueueTest, TransactionsCommitOrRollBack)
{
    // What the unit returns decides the outcome: true commits, false rolls back.
    EXPECT_TRUE(m_queue->inTransaction([](SqliteDatabase &db) {
        return bool(db.executeUpdate(QStringLiteral("INSERT INTO article(uuid) VALUES(1)")));
    }));
    const SqliteStatus rolledBack = m_queue->inTransaction([](SqliteDatabase &db) {
        db.executeUpdate(QStringLiteral("INSERT INTO article(uuid) VALUES(2)"));
        return false;
    });
    // A rollback the unit asked for itself is reported as a failure too, so the caller can tell
    // that nothing was stored.
    EXPECT_FALSE(rolledBack);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(SqliteQueueTest, ReentryIsRefusedInsteadOfDeadlocking)
{
    SqliteStatus inner;
    bool innerRan = false;
    const SqliteStatus outer = m_queue->inDatabase([&](SqliteDatabase &) {
        // The outer unit occupies the queue's worker, so waiting here for another unit on it would
        // never end. The call has to come back with an error and without running its unit.
        inner = m_queue->inDatabase([&](SqliteDatabase &) { innerRan = true; });
    });
    EXPECT_TRUE(outer);
    EXPECT_FALSE(inner);
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(inner.error.contains("own database queue")) << inner.error.toStdString();

    // A cycle through a second queue is refused too: A's unit waits on B, whose unit calls A.
    QTemporaryDir other;
    // Declared after the folder it lives in, so it is gone before the folder is removed.
    SqliteQueue second(other.filePath(QStringLiteral("other.db")));
    SqliteStatus cycle;
    m_queue->inDatabase([&](SqliteDatabase &) {
        second.inDatabase([&](SqliteDatabase &) { cycle = m_queue->inDatabase([](SqliteDatabase &) {}); });
    });
    EXPECT_FALSE(cycle);
}

// A unit queued without waiting runs after the units queued before it and before later ones; the
// caller does not wait for it, and it still runs when the queue closes or goes right after.
TEST_F(SqliteQueueTest, UnitsQueuedWithoutWaitingRunInOrderAndBeforeTheQueueGoes)
{
    // holding tells that the blocker's unit has the worker, and release lets it finish. Both are
    // atomic because they are set and read on different threads.
    std::atomic<bool> holding = false;
    std::atomic<bool> release = false;
    std::thread blocker([&] {
        m_queue->inDatabase([&](SqliteDatabase &) {
            holding = true;
            while (!release)
                std::this_thread::yield();
        });
    });
    // Without this wait the caller's unit could get in before the blocker's, and the test would
    // not show that queuing returns while the worker is busy.
    while (!holding)
        std::this_thread::yield();
    // Not waited for: returns while another unit holds the worker.
    std::atomic<bool> queued = false;
    std::thread caller([&] {
        m_queue->inDatabaseLater([](SqliteDatabase &db) { db.executeUpdate(QStringLiteral("INSERT INTO article(uuid) VALUES(1)")); });
        queued = true;
    });
    // The blocker is released only after this join, so if inDatabaseLater waited for its unit the
    // test would hang here.
    caller.join();
    EXPECT_TRUE(queued);
    release = true;
    blocker.join();
    // Starts as a success, so the failure expected below can only come from the refused call
    // inside the unit.
    SqliteStatus reentry = SqliteStatus::success();
    // The update only finds a row if the insert queued before it has already run, which the
    // flagged sum at the end confirms. The unit captures reentry by reference, so the test must
    // wait for it before that variable goes away.
    m_queue->inDatabaseLater([&](SqliteDatabase &db) {
        db.executeUpdate(QStringLiteral("UPDATE article SET flag=1 WHERE uuid=1"));
        reentry = m_queue->inDatabase([](SqliteDatabase &) {});
    });
    // This unit queues up behind the other two, so the row is already counted.
    EXPECT_EQ(rowCount(), 1);
    m_queue->waitForQueuedUnits();
    EXPECT_FALSE(reentry);

    m_queue->inDatabaseLater([](SqliteDatabase &db) { db.executeUpdate(QStringLiteral("INSERT INTO article(uuid) VALUES(2)")); });
    // Destroying the queue right after queuing must still run the insert; the new queue on the
    // same file then looks for it.
    m_queue.reset();
    SqliteQueue reopened(path());
    int64_t flagged = -1;
    int64_t count = -1;
    reopened.inDatabase([&](SqliteDatabase &db) {
        // sum() passes over NULL, so the second row, which has no flag, adds nothing and the
        // result is 1.
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT count(*), sum(flag) FROM article"));
        if (rows.next()) {
            count = rows.int64(0);
            flagged = rows.int64(1);
        }
    });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flagged, 1);
}

TEST_F(SqliteQueueTest, UnitsFromManyThreadsRunOneAtATime)
{
    // Counts the units inside their body at this moment. It is atomic so that an overlap would be
    // recorded reliably if one happened.
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                m_queue->inDatabase([&](SqliteDatabase &db) {
                    if (++running > 1)
                        overlapped = true;
                    // Gives each thread its own range, such as 300 to 324 for the last, so no
                    // insert meets the unique index and the total must be 4 * 25 = 100.
                    db.executeUpdate(QStringLiteral("INSERT INTO article(uuid) VALUES(?)"), QVariantList{t * 100 + i});
                    --running;
                });
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(rowCount(), 100);
}

TEST(SqliteDatabase, OpenFailureAndUnsupportedValueAreReported)
{
    SqliteDatabase db;
    const SqliteStatus opened = db.open(QStringLiteral("/nonexistent-folder/x/y.db"));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(opened.error.isEmpty());
    // After a failed open there is no connection, and a statement has to report that as an error.
    EXPECT_FALSE(db.executeUpdate(QStringLiteral("SELECT 1")));

    QTemporaryDir folder;
    // The folders in between do not exist. The constructor has no status to return, so the failure
    // appears with the first unit.
    SqliteQueue queue(folder.filePath(QStringLiteral("missing/sub/z.db")));
    EXPECT_FALSE(queue.inDatabase([](SqliteDatabase &) {}));

    // The same object can be opened after an earlier attempt failed.
    ASSERT_TRUE(db.open(folder.filePath(QStringLiteral("t.db"))));
    // A list of texts has no SQLite counterpart, and the error names the type so the caller can
    // find the value.
    const SqliteStatus unsupported =
        db.executeUpdate(QStringLiteral("SELECT ?"), QVariantList{QVariant::fromValue(QStringList{"a"})});
    EXPECT_FALSE(unsupported);
    EXPECT_TRUE(unsupported.error.contains("QStringList")) << unsupported.error.toStdString();
}

// Statements are kept per connection for reuse: a reused statement starts with no bindings and
// at its first row, two cursors over the same SQL at once are independent, a schema change is
// seen, and a cursor that outlives its connection still reads and lets the handle go.
TEST(SqliteDatabase, ReusedStatementsBehaveAsFreshOnes)
{
    QTemporaryDir folder;
    SqliteDatabase db;
    ASSERT_TRUE(db.open(folder.filePath(QStringLiteral("t.db"))));
    ASSERT_TRUE(db.executeStatements(QStringLiteral("CREATE TABLE t(a INTEGER, b TEXT);"
                                                    "INSERT INTO t VALUES (1,'x'),(2,'y'),(3,'z');")));
    // The cases below run this very text with different values, so each run may meet the statement
    // kept from the one before.
    const QString select = QStringLiteral("SELECT a FROM t WHERE a>=? ORDER BY a");
    {
        SqliteRows first = db.executeQuery(select, {2});
        ASSERT_TRUE(first.next());
        EXPECT_EQ(first.int64(0), 2);
        SqliteRows second = db.executeQuery(select, {1}); // the same SQL while the first is open
        ASSERT_TRUE(second.next());
        EXPECT_EQ(second.int64(0), 1);
        // The first cursor goes on from 2 to 3 although the second began at 1 in between, so the
        // two cannot share one statement.
        ASSERT_TRUE(first.next());
        EXPECT_EQ(first.int64(0), 3);
    }
    {
        // A value left over from an earlier run would make the first row 1 or 2 instead of 3.
        SqliteRows again = db.executeQuery(select, {3}); // reused after a cursor stopped half-way
        ASSERT_TRUE(again.next());
        EXPECT_EQ(again.int64(0), 3);
        EXPECT_FALSE(again.next());
        // Running out of rows is not an error, so the status stays good.
        EXPECT_TRUE(again.status());
    }
    // A statement that failed to bind is given back cleared.
    EXPECT_FALSE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {4}));
    // The same SQL as the failed call, now with both values; it must not suffer from the
    // half-bound attempt.
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {4, QStringLiteral("w")}));
    // A kept named statement binds NULL nowhere it was not asked to: a missing value is an error.
    EXPECT_TRUE(db.executeUpdate(QStringLiteral("UPDATE t SET b=:b WHERE a=:a"),
                                 QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("q")}}));
    // The run before bound b to "q". Without b in the map the call must fail rather than use that
    // old value again.
    EXPECT_FALSE(db.executeUpdate(QStringLiteral("UPDATE t SET b=:b WHERE a=:a"), QVariantMap{{QStringLiteral("a"), 1}}));

    // A column added after the statement was kept shows in the next run of the same SQL.
    const QString all = QStringLiteral("SELECT * FROM t WHERE a=1");
    {
        SqliteRows rows = db.executeQuery(all);
        EXPECT_EQ(rows.columnCount(), 2);
    }
    // The block above has ended, so its cursor is gone and the statement for that SQL is free to
    // be reused after the change.
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 7")));
    {
        SqliteRows rows = db.executeQuery(all);
        // The row is fetched before the columns are counted, because SQLite takes up a changed
        // schema when a prepared statement is stepped.
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.columnCount(), 3);
        EXPECT_EQ(rows.text(QStringLiteral("b")), QStringLiteral("q"));
        // Rows that existed before the column was added read its default.
        EXPECT_EQ(rows.int64(QStringLiteral("c")), 7);
    }
    // Kept statements do not lock a table against being dropped.
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP TABLE t")));
    // The new table has the old name but a single column, so nothing remembered about the old one
    // may be applied to it.
    ASSERT_TRUE(db.executeStatements(QStringLiteral("CREATE TABLE t(a INTEGER);INSERT INTO t VALUES (5);")));

    SqliteRows outliving = db.executeQuery(QStringLiteral("SELECT a FROM t"));
    // The cursor has not fetched a row yet, so its first read takes place after the connection was
    // closed.
    db.close();
    ASSERT_TRUE(outliving.next());
    EXPECT_EQ(outliving.int64(0), 5);
    // The old handle is held by this cursor and goes with it, before the file is opened again.
    outliving.close();
    ASSERT_TRUE(db.open(folder.filePath(QStringLiteral("t.db"))));
    // The same SQL as the outliving cursor's: the statement must belong to the new connection, not
    // to the closed one.
    SqliteRows reopened = db.executeQuery(QStringLiteral("SELECT a FROM t"));
    ASSERT_TRUE(reopened.next());
    EXPECT_EQ(reopened.int64(0), 5);
}

} // namespace
