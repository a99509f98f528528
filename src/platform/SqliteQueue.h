#pragma once

#include "platform/SqliteDatabase.h"
#include "platform/SqliteStatus.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velto::platform {

// One SQLite connection to one database file, used only from one serial queue.
//
// Why one connection on one thread. A SQLite connection carries state between statements: the
// open transaction, the last insert row id, the change count, the error message. If two threads
// shared a connection freely, one thread's statements would land inside the other's BEGIN, and
// each would read the other's row id or error. If every thread opened its own connection, the
// writers would contend for the file lock, and a writer that meets a lock held past the busy
// timeout fails with "database is locked". So the library's writes all go through one
// connection, and everything that uses it runs as a unit of work on the queue's own worker
// thread, one unit after another.
//
// A unit of work is a function that receives the connection. `inDatabase` runs it on the worker
// and returns when it has finished: the caller's thread simply waits, so units see each other's
// work complete or not at all, and the caller reads its results right after the call.
// `inTransaction` wraps the unit in BEGIN IMMEDIATE … COMMIT, or ROLLBACK when the unit answers
// false.
//
// Re-entry. A unit that runs another unit on its own queue would wait for the worker that is
// running it, for ever; the same happens with a cycle through other queues (a unit of A waits
// for B, whose unit calls A). Every thread records the queues it is running or waiting on, and a
// worker takes over the record of the caller it serves; a call that would close a cycle is
// refused at once with a failure status, and nothing of the nested unit runs. Operations that
// are already inside a unit take the connection they were given instead.
//
// Other connections to the same file (a private read on the caller's thread) wait up to the busy
// timeout of SqliteDatabase::open for this one's lock.
//
// The connection opens lazily, on the worker, with the first unit (read-write, created when
// missing); a failure to open is the status of that unit and the next unit tries again.
// `close()` closes it between units; the next unit opens it again.
//
// Threading: `inDatabase`, `inTransaction` and `close` may be called from any thread. The
// connection and the cursors made from it must not leave the unit. Destroy the queue only
// when no other thread is calling it and not from inside one of its units; the destructor
// closes the connection and joins the worker.
class SqliteQueue
{
public:
    explicit SqliteQueue(const QString &path);
    SqliteQueue(const SqliteQueue &) = delete;
    SqliteQueue &operator=(const SqliteQueue &) = delete;
    ~SqliteQueue();

    QString path() const { return m_path; }

    // Success when the unit ran; failure when the connection could not be opened or the call
    // re-entered the queue (the unit did not run). The unit's own statements report through
    // their own statuses.
    SqliteStatus inDatabase(const std::function<void(SqliteDatabase &)> &unit);
    // Success when the unit ran and its transaction was committed; failure with the reason
    // when it could not begin, the unit asked to roll back, or the commit failed (the
    // transaction is then rolled back).
    SqliteStatus inTransaction(const std::function<bool(SqliteDatabase &)> &unit);
    // Queues the unit after the units already queued and returns at once: for work whose caller
    // need not wait for it (nor learn how it went). The unit runs before any unit queued later,
    // and before the connection closes or the queue is destroyed.
    void inDatabaseLater(std::function<void(SqliteDatabase &)> unit);
    // Returns once every unit queued so far has run.
    void waitForQueuedUnits();
    // Closes the connection after the units already queued have run.
    void close();

private:
    SqliteStatus runOnWorker(const std::function<SqliteStatus()> &job);
    SqliteStatus ensureOpen();
    void workerLoop();

    const QString m_path;
    SqliteDatabase m_database; // touched only on the worker thread

    std::mutex m_mutex; // guards m_jobs and m_stopping
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace velto::platform
