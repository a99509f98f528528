#pragma once

#include <QHash>
#include <QString>

#include <mutex>

struct sqlite3_stmt;

namespace velto::platform {

// Prepared statements of one connection kept for reuse, by SQL text.
//
// A statement is taken out while a cursor uses it, so two cursors over the same SQL at once
// each get their own; when the cursor closes, the statement is reset, its bindings cleared and
// put back. After the connection closes (`finaliseAll`), statements given back are finalised
// instead, so a cursor that outlives its connection still lets the handle go.
class SqliteStatementCache
{
public:
    SqliteStatementCache() = default;
    SqliteStatementCache(const SqliteStatementCache &) = delete;
    SqliteStatementCache &operator=(const SqliteStatementCache &) = delete;
    ~SqliteStatementCache();

    // A kept statement for `sql`, ready to bind, or null.
    sqlite3_stmt *take(const QString &sql);
    void giveBack(const QString &sql, sqlite3_stmt *statement);
    // Finalises every kept statement; statements given back later are finalised at once.
    void finaliseAll();

private:
    // Enough for every statement of a store's operations.
    static constexpr int kCapacity = 256;

    // A cursor kept past its unit may close on another thread than the connection's.
    std::mutex m_mutex;
    QMultiHash<QString, sqlite3_stmt *> m_idle;
    bool m_closed = false;
};

} // namespace velto::platform
