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
// A unit of work is a function that receives the connection. `inDatabase` runs it on the
// queue's own worker thread and returns when it has finished, so units from any number of
// threads run one after another and never see each other's half-done work; the caller's
// thread simply waits. `inTransaction` wraps the unit in BEGIN IMMEDIATE … COMMIT, or
// ROLLBACK when the unit answers false.
//
// Re-entry: a unit must not run another unit on the same queue, directly or through units of
// other queues that it waits for: the worker would wait for itself. Every thread records the
// queues it is running or waiting on; a call that would close such a cycle is refused at once
// with a failure status instead of deadlocking. Nothing of the nested unit runs.
//
// The connection opens lazily, on the worker, with the first unit (read-write, created when
// missing); a failure to open is the status of that unit and the next unit tries again.
// `close()` closes it between units; the next unit opens it again.
//
// Threading: `inDatabase`, `inTransaction` and `close` may be called from any thread. The
// connection and the cursors made from it must not leave the unit. Destroy the queue only
// when no other thread is calling it; the destructor closes the connection and joins the
// worker.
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
