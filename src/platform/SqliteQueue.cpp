#include "platform/SqliteQueue.h"

#include <algorithm>
#include <future>
#include <vector>

namespace velto::platform {

namespace {

// The queues whose units this thread is running or waiting on, innermost last. A worker takes
// over the list of the caller it runs a unit for, so a chain A → B → A across two queues is
// seen on B's worker as well as a direct A → A.
thread_local std::vector<const SqliteQueue *> t_queuesHeld;

} // namespace

SqliteQueue::SqliteQueue(const QString &path)
    : m_path(path)
    , m_worker([this] { workerLoop(); })
{
}

SqliteQueue::~SqliteQueue()
{
    close();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void SqliteQueue::workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

SqliteStatus SqliteQueue::runOnWorker(const std::function<SqliteStatus()> &job)
{
    if (std::find(t_queuesHeld.begin(), t_queuesHeld.end(), this) != t_queuesHeld.end())
        return SqliteStatus::failure(
            QStringLiteral("a unit of work called its own database queue (%1); the call was refused").arg(m_path));

    std::vector<const SqliteQueue *> held = t_queuesHeld;
    held.push_back(this);
    std::promise<SqliteStatus> done;
    std::future<SqliteStatus> result = done.get_future();
    auto task = [&job, &done, held = std::move(held)]() mutable {
        t_queuesHeld = std::move(held);
        try {
            done.set_value(job());
        } catch (...) {
            done.set_value(SqliteStatus::failure(QStringLiteral("the unit of work threw an exception")));
        }
        t_queuesHeld.clear();
    };
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(task));
    }
    m_wake.notify_one();
    return result.get();
}

SqliteStatus SqliteQueue::ensureOpen()
{
    if (m_database.isOpen())
        return SqliteStatus::success();
    return m_database.open(m_path);
}

SqliteStatus SqliteQueue::inDatabase(const std::function<void(SqliteDatabase &)> &unit)
{
    return runOnWorker([this, &unit] {
        if (SqliteStatus status = ensureOpen(); !status)
            return status;
        unit(m_database);
        return SqliteStatus::success();
    });
}

SqliteStatus SqliteQueue::inTransaction(const std::function<bool(SqliteDatabase &)> &unit)
{
    return runOnWorker([this, &unit] {
        if (SqliteStatus status = ensureOpen(); !status)
            return status;
        if (SqliteStatus status = m_database.beginTransaction(); !status)
            return status;
        bool commitWanted = false;
        try {
            commitWanted = unit(m_database);
        } catch (...) {
            m_database.rollback();
            throw;
        }
        // A unit may have ended the transaction itself (its own COMMIT or ROLLBACK).
        if (!m_database.inTransaction())
            return commitWanted ? SqliteStatus::success()
                                : SqliteStatus::failure(QStringLiteral("the transaction was rolled back"));
        if (!commitWanted) {
            m_database.rollback();
            return SqliteStatus::failure(QStringLiteral("the transaction was rolled back"));
        }
        if (SqliteStatus status = m_database.commit(); !status) {
            m_database.rollback();
            return status;
        }
        return SqliteStatus::success();
    });
}

void SqliteQueue::inDatabaseLater(std::function<void(SqliteDatabase &)> unit)
{
    auto task = [this, unit = std::move(unit)] {
        // No caller waits: the unit holds only this queue, so a call back into it is refused.
        t_queuesHeld = {this};
        try {
            if (ensureOpen())
                unit(m_database);
        } catch (...) {
        }
        t_queuesHeld.clear();
    };
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SqliteQueue::waitForQueuedUnits()
{
    runOnWorker([] { return SqliteStatus::success(); });
}

void SqliteQueue::close()
{
    runOnWorker([this] {
        m_database.close();
        return SqliteStatus::success();
    });
}

} // namespace velto::platform
