#include "platform/SqliteStatementCache.h"

#include <sqlite3.h>

namespace velto::platform {

SqliteStatementCache::~SqliteStatementCache()
{
    finaliseAll();
}

sqlite3_stmt *SqliteStatementCache::take(const QString &sql)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_idle.find(sql);
    if (found == m_idle.end())
        return nullptr;
    sqlite3_stmt *statement = found.value();
    m_idle.erase(found);
    return statement;
}

void SqliteStatementCache::giveBack(const QString &sql, sqlite3_stmt *statement)
{
    // A reset statement holds no lock and no read transaction open.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        sqlite3_finalize(statement);
        return;
    }
    // SQL built with its values inlined would fill the cache with statements never seen again:
    // when it is full it starts over, so the statements in use keep coming back.
    if (m_idle.size() >= kCapacity) {
        for (sqlite3_stmt *kept : std::as_const(m_idle))
            sqlite3_finalize(kept);
        m_idle.clear();
    }
    m_idle.insert(sql, statement);
}

void SqliteStatementCache::finaliseAll()
{
    std::lock_guard lock(m_mutex);
    for (sqlite3_stmt *statement : std::as_const(m_idle))
        sqlite3_finalize(statement);
    m_idle.clear();
    m_closed = true;
}

} // namespace velto::platform
