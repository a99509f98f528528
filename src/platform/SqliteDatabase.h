#pragma once

#include "platform/SqliteRows.h"
#include "platform/SqliteStatus.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>

struct sqlite3;

namespace velto::platform {

class SqliteStatementCache;

// One SQLite connection to a database file.
//
// Parameters: `?` placeholders take the values of a list in order, and the list must hold
// exactly as many values as the statement has placeholders; `:name` placeholders take the
// value stored under "name" in a map (keys the statement does not use are ignored; a
// placeholder without a value is an error rather than a silent NULL). Values bind by type:
// an invalid or null QVariant as NULL, booleans and integers as 64-bit integers, floating
// point as REAL, QString as TEXT, QByteArray as BLOB; other types are refused.
//
// Statements are prepared once per connection and SQL text and kept for the next call with the
// same text (see SqliteStatementCache).
//
// Every call answers success or failure with SQLite's message. Nothing runs inside an implicit
// transaction: each statement commits on its own unless the caller began a transaction.
//
// Threading: a connection is used by one thread at a time, like the SQLite handle it wraps.
// Code that shares a database between threads goes through a SqliteQueue, which owns one
// connection and runs every unit of work on its own thread. A connection may also be opened,
// used and closed on one thread for a quick private read or a creation script.
class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;
    ~SqliteDatabase();

    // Opens the file read-write, creating it when missing. Another open connection is closed
    // first. Waits up to `busyTimeoutMs` for a lock held by another connection to the file.
    SqliteStatus open(const QString &path, int busyTimeoutMs = 5000);
    // Closes the connection. A transaction still open is rolled back by SQLite.
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    QString path() const { return m_path; }

    SqliteRows executeQuery(const QString &sql, const QVariantList &arguments = {});
    SqliteRows executeQuery(const QString &sql, const QVariantMap &namedArguments);
    SqliteStatus executeUpdate(const QString &sql, const QVariantList &arguments = {});
    SqliteStatus executeUpdate(const QString &sql, const QVariantMap &namedArguments);
    // Runs a script of statements separated by semicolons, in order, and stops at the first
    // that fails. A script holding its own BEGIN is left inside that transaction when a later
    // statement fails; closing the connection then rolls it back.
    SqliteStatus executeStatements(const QString &script);

    // Takes the write lock at once (IMMEDIATE), so a transaction never fails half-way because
    // another connection began writing between its reads and its first write.
    SqliteStatus beginTransaction();
    SqliteStatus commit();
    SqliteStatus rollback();
    bool inTransaction() const;

    int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    QString lastErrorMessage() const;

private:
    sqlite3_stmt *prepare(const QString &sql, SqliteStatus &status);
    SqliteRows prepareAndBind(const QString &sql, const QVariantList *arguments, const QVariantMap *namedArguments);
    SqliteStatus runUpdate(SqliteRows rows);
    SqliteStatus failure() const;

    sqlite3 *m_handle = nullptr;
    QString m_path;
    std::shared_ptr<SqliteStatementCache> m_statements;
};

} // namespace velto::platform
