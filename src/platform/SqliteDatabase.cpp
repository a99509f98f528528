#include "platform/SqliteDatabase.h"

#include "platform/SqliteStatementCache.h"

#include <sqlite3.h>

#include <algorithm>

#include <QMetaType>

namespace velto::platform {

namespace {

SqliteStatus bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(statement, index);
    } else {
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QString: {
            const QString text = value.toString();
            // A text without surrogates is bound as UTF-8, the encoding the databases made here
            // store texts in, so SQLite need not convert it at every use; Qt and SQLite encode
            // such a text to the same bytes. A text with a surrogate is left to SQLite's own
            // conversion, which treats a lone surrogate differently.
            if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
                const QByteArray utf8 = text.toUtf8();
                rc = sqlite3_bind_text(statement, index, utf8.isEmpty() ? "" : utf8.constData(), int(utf8.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            // constData with a length, not utf16(), which may write to a shared literal's buffer.
            rc = sqlite3_bind_text16(statement, index, text.constData(), int(text.size() * sizeof(char16_t)),
                                     SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // A zero-length blob is still a blob, not NULL: bind it as such.
            rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(statement, index, 0)
                                 : sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()),
                                                     SQLITE_TRANSIENT);
            break;
        }
        default:
            return SqliteStatus::failure(QStringLiteral("cannot bind a value of type %1 to parameter %2")
                                             .arg(QString::fromLatin1(value.metaType().name()))
                                             .arg(index));
        }
    }
    if (rc != SQLITE_OK)
        return SqliteStatus::failure(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
    return SqliteStatus::success();
}

SqliteStatus bindList(sqlite3_stmt *statement, const QVariantList &arguments)
{
    const int count = sqlite3_bind_parameter_count(statement);
    if (count != arguments.size())
        return SqliteStatus::failure(QStringLiteral("the statement takes %1 parameters but %2 were given")
                                         .arg(count)
                                         .arg(arguments.size()));
    for (int i = 0; i < count; ++i) {
        if (SqliteStatus status = bindValue(statement, i + 1, arguments.at(i)); !status)
            return status;
    }
    return SqliteStatus::success();
}

SqliteStatus bindMap(sqlite3_stmt *statement, const QVariantMap &arguments)
{
    const int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        const char *placeholder = sqlite3_bind_parameter_name(statement, i);
        if (!placeholder)
            return SqliteStatus::failure(
                QStringLiteral("parameter %1 has no name but the values were given by name").arg(i));
        // The name without its ":", "@" or "$".
        const QString key = QString::fromUtf8(placeholder + 1);
        const auto found = arguments.constFind(key);
        if (found == arguments.constEnd())
            return SqliteStatus::failure(QStringLiteral("no value was given for parameter %1")
                                             .arg(QString::fromUtf8(placeholder)));
        if (SqliteStatus status = bindValue(statement, i, found.value()); !status)
            return status;
    }
    return SqliteStatus::success();
}

} // namespace

SqliteDatabase::~SqliteDatabase()
{
    close();
}

SqliteStatus SqliteDatabase::open(const QString &path, int busyTimeoutMs)
{
    close();
    sqlite3 *handle = nullptr;
    // A connection is used by one thread at a time (a queue's worker, or the object's owner), so
    // SQLite's lock around every call on it is not needed: without it each step and each column
    // read costs a lock and an unlock less.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                       : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        return SqliteStatus::failure(message);
    }
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    m_handle = handle;
    m_statements = std::make_shared<SqliteStatementCache>();
    m_path = path;
    return SqliteStatus::success();
}

void SqliteDatabase::close()
{
    // close_v2 lets a cursor the caller still holds finish on its own: the handle goes away
    // when the last statement is finalised instead of failing with SQLITE_BUSY.
    if (m_statements)
        m_statements->finaliseAll();
    m_statements.reset();
    if (m_handle)
        sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

SqliteStatus SqliteDatabase::failure() const
{
    return SqliteStatus::failure(lastErrorMessage());
}

sqlite3_stmt *SqliteDatabase::prepare(const QString &sql, SqliteStatus &status)
{
    if (!m_handle) {
        status = SqliteStatus::failure(QStringLiteral("the database is not open"));
        return nullptr;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare16_v2(m_handle, sql.constData(), int(sql.size() * sizeof(char16_t)), &statement, nullptr)
        != SQLITE_OK) {
        status = failure();
        sqlite3_finalize(statement);
        return nullptr;
    }
    status = SqliteStatus::success();
    return statement;
}

SqliteRows SqliteDatabase::prepareAndBind(const QString &sql, const QVariantList *arguments,
                                          const QVariantMap *namedArguments)
{
    SqliteStatus status;
    sqlite3_stmt *statement = m_statements ? m_statements->take(sql) : nullptr;
    if (!statement)
        statement = prepare(sql, status);
    if (!statement)
        return SqliteRows(nullptr, status.ok ? SqliteStatus::success() : status);
    status = namedArguments ? bindMap(statement, *namedArguments) : bindList(statement, *arguments);
    return SqliteRows(statement, status, m_statements, sql);
}

SqliteRows SqliteDatabase::executeQuery(const QString &sql, const QVariantList &arguments)
{
    return prepareAndBind(sql, &arguments, nullptr);
}

SqliteRows SqliteDatabase::executeQuery(const QString &sql, const QVariantMap &namedArguments)
{
    return prepareAndBind(sql, nullptr, &namedArguments);
}

SqliteStatus SqliteDatabase::runUpdate(SqliteRows rows)
{
    // Stepping to the end runs the statement; rows a statement happens to return are skipped.
    while (rows.next()) {
    }
    return rows.status();
}

SqliteStatus SqliteDatabase::executeUpdate(const QString &sql, const QVariantList &arguments)
{
    return runUpdate(prepareAndBind(sql, &arguments, nullptr));
}

SqliteStatus SqliteDatabase::executeUpdate(const QString &sql, const QVariantMap &namedArguments)
{
    return runUpdate(prepareAndBind(sql, nullptr, &namedArguments));
}

SqliteStatus SqliteDatabase::executeStatements(const QString &script)
{
    if (!m_handle)
        return SqliteStatus::failure(QStringLiteral("the database is not open"));
    char *message = nullptr;
    if (sqlite3_exec(m_handle, script.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : lastErrorMessage();
        sqlite3_free(message);
        return SqliteStatus::failure(text);
    }
    return SqliteStatus::success();
}

SqliteStatus SqliteDatabase::beginTransaction()
{
    return executeUpdate(QStringLiteral("BEGIN IMMEDIATE TRANSACTION"));
}

SqliteStatus SqliteDatabase::commit()
{
    return executeUpdate(QStringLiteral("COMMIT TRANSACTION"));
}

SqliteStatus SqliteDatabase::rollback()
{
    return executeUpdate(QStringLiteral("ROLLBACK TRANSACTION"));
}

bool SqliteDatabase::inTransaction() const
{
    return m_handle && !sqlite3_get_autocommit(m_handle);
}

int64_t SqliteDatabase::lastInsertRowId() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0;
}

int SqliteDatabase::changes() const
{
    return m_handle ? sqlite3_changes(m_handle) : 0;
}

QString SqliteDatabase::lastErrorMessage() const
{
    return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QStringLiteral("the database is not open");
}

} // namespace velto::platform
