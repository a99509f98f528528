#pragma once

#include "platform/SqliteStatus.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

struct sqlite3_stmt;

namespace velto::platform {

class SqliteStatementCache;

// A row cursor over the result of one query (SqliteDatabase::executeQuery).
//
// `next()` steps to the following row and answers false at the end or on an error (then
// `status()` holds SQLite's message). Columns are read by index (0-based) or by name; a NULL
// value, an unknown column name or an index out of range reads as 0, false or empty.
//
// Threading: a cursor belongs to the connection that made it and is used on the same thread,
// inside the same unit of work. It finalises its statement when destroyed or closed (or hands it
// back, reset, to its connection's statement cache); close it (or let it go out of scope) before
// the unit ends.
class SqliteRows
{
public:
    SqliteRows() = default;
    SqliteRows(sqlite3_stmt *statement, SqliteStatus status);
    // A cursor whose statement goes back to `cache` under `sql` when it closes.
    SqliteRows(sqlite3_stmt *statement, SqliteStatus status, std::shared_ptr<SqliteStatementCache> cache, QString sql);
    SqliteRows(SqliteRows &&other) noexcept;
    SqliteRows &operator=(SqliteRows &&other) noexcept;
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;
    ~SqliteRows();

    // Whether the statement was prepared and bound, and no step has failed so far.
    const SqliteStatus &status() const { return m_status; }
    explicit operator bool() const { return m_status.ok; }

    bool next();
    void close();

    int columnCount() const;
    QString columnName(int index) const;
    // The index of the column with that name (compared without regard to ASCII case, as SQL
    // names are), or -1.
    int columnIndex(const QString &name) const;
    bool isNull(int index) const;
    bool isNull(const QString &name) const { return isNull(columnIndex(name)); }

    int64_t int64(int index) const;
    int32_t int32(int index) const;
    bool boolean(int index) const;
    double real(int index) const;
    QString text(int index) const;
    QByteArray bytes(int index) const;

    int64_t int64(const QString &name) const { return int64(columnIndex(name)); }
    int32_t int32(const QString &name) const { return int32(columnIndex(name)); }
    bool boolean(const QString &name) const { return boolean(columnIndex(name)); }
    double real(const QString &name) const { return real(columnIndex(name)); }
    QString text(const QString &name) const { return text(columnIndex(name)); }
    QByteArray bytes(const QString &name) const { return bytes(columnIndex(name)); }

private:
    bool hasValue(int index) const;

    sqlite3_stmt *m_statement = nullptr;
    SqliteStatus m_status;
    std::shared_ptr<SqliteStatementCache> m_cache;
    QString m_sql;
    bool m_onRow = false;
    // The statement's column count, read at its first row (a statement SQLite prepares again
    // before that, after a change of the schema, may have another): every value read checks its
    // index against it.
    int m_columnCount = -1;
    mutable QHash<QString, int> m_columnIndexes; // lower-case column name to index, built on first use
};

} // namespace velto::platform
