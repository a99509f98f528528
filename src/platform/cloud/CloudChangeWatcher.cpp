#include "platform/cloud/CloudChangeWatcher.h"

#include "platform/SqliteDatabase.h"
#include "platform/SqliteRows.h"

#include <chrono>

namespace velto::platform::cloud {

namespace {

qint64 singleValue(SqliteDatabase &db, const QString &sql, const QVariantList &arguments = {})
{
    SqliteRows rows = db.executeQuery(sql, arguments);
    return rows.next() ? rows.int64(0) : 0;
}

const QString kVersionSql = QStringLiteral("PRAGMA data_version");
const QString kLastCommitSql = QStringLiteral("SELECT IFNULL(MAX(seq), 0) FROM commits");

} // namespace

CloudChangeWatcher::CloudChangeWatcher(QString databasePath, QString clientID, int intervalMs,
                                       std::function<void()> onForeignChange)
    : m_databasePath(std::move(databasePath))
    , m_clientID(std::move(clientID))
    , m_intervalMs(std::max(intervalMs, 10))
    , m_onForeignChange(std::move(onForeignChange))
{
    // The starting point is taken here, before the caller can write, so a write made right after
    // construction by another client is not mistaken for history.
    if (m_db.open(m_databasePath)) {
        m_version = singleValue(m_db, kVersionSql);
        m_seen = singleValue(m_db, kLastCommitSql);
        m_thread = std::thread([this] { run(); });
    }
}

CloudChangeWatcher::~CloudChangeWatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CloudChangeWatcher::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stopping; }))
            return;
        lock.unlock();
        if (poll())
            m_onForeignChange();
        lock.lock();
    }
}

bool CloudChangeWatcher::poll()
{
    const qint64 version = singleValue(m_db, kVersionSql);
    if (version == m_version)
        return false;
    m_version = version;
    // The last commit, the commits by other clients since the last look, and all commits since.
    SqliteRows rows = m_db.executeQuery(
        QStringLiteral("SELECT IFNULL(MAX(seq), 0), TOTAL(seq > ? AND client <> ?), TOTAL(seq > ?) FROM commits"),
        {m_seen, m_clientID, m_seen});
    if (!rows.next())
        return false;
    const qint64 last = rows.int64(0);
    const qint64 others = rows.int64(1);
    // The log keeps the last kCommitsLogged entries; when that many came since the last look,
    // older ones may be gone, which counts as a change by someone else.
    const qint64 newer = rows.int64(2);
    m_seen = std::max(m_seen, last);
    return others > 0 || newer >= kCommitsLogged;
}

} // namespace velto::platform::cloud
