#pragma once

#include "platform/SqliteDatabase.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velto::platform::cloud {

// Notices writes that other clients make to a shared store folder, in this process or another.
//
// A short poll on a thread of its own: every interval it asks its own SQLite connection for
// "PRAGMA data_version", which changes only when another connection has committed, and only
// then reads the "commits" log for entries past the last one it saw that another client wrote.
// A poll was chosen over watching files because WAL commits touch the -wal file in place, which
// file watchers report late or coalesce differently between file systems.
class CloudChangeWatcher
{
public:
    // How many entries the store's "commits" log keeps.
    static constexpr int kCommitsLogged = 1000;

    CloudChangeWatcher(QString databasePath, QString clientID, int intervalMs, std::function<void()> onForeignChange);
    ~CloudChangeWatcher();
    CloudChangeWatcher(const CloudChangeWatcher &) = delete;
    CloudChangeWatcher &operator=(const CloudChangeWatcher &) = delete;

private:
    void run();
    // Answers whether another client committed since the last poll.
    bool poll();

    const QString m_databasePath;
    const QString m_clientID;
    const int m_intervalMs;
    const std::function<void()> m_onForeignChange;

    // Used by the constructor, then only by the polling thread.
    SqliteDatabase m_db;
    qint64 m_version = 0;
    qint64 m_seen = 0;

    std::mutex m_mutex; // guards m_stopping
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace velto::platform::cloud
