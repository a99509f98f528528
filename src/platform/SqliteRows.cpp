#include "platform/SqliteRows.h"

#include "platform/SqliteStatementCache.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace velto::platform {

SqliteRows::SqliteRows(sqlite3_stmt *statement, SqliteStatus status)
    : m_statement(statement)
    , m_status(std::move(status))
{
}

SqliteRows::SqliteRows(sqlite3_stmt *statement, SqliteStatus status, std::shared_ptr<SqliteStatementCache> cache,
                       QString sql)
    : m_statement(statement)
    , m_status(std::move(status))
    , m_cache(std::move(cache))
    , m_sql(std::move(sql))
{
}

SqliteRows::SqliteRows(SqliteRows &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
    , m_status(std::move(other.m_status))
    , m_cache(std::move(other.m_cache))
    , m_sql(std::move(other.m_sql))
    , m_onRow(std::exchange(other.m_onRow, false))
    , m_columnCount(std::exchange(other.m_columnCount, -1))
    , m_columnIndexes(std::move(other.m_columnIndexes))
{
}

SqliteRows &SqliteRows::operator=(SqliteRows &&other) noexcept
{
    if (this != &other) {
        close();
        m_statement = std::exchange(other.m_statement, nullptr);
        m_status = std::move(other.m_status);
        m_cache = std::move(other.m_cache);
        m_sql = std::move(other.m_sql);
        m_onRow = std::exchange(other.m_onRow, false);
        m_columnCount = std::exchange(other.m_columnCount, -1);
        m_columnIndexes = std::move(other.m_columnIndexes);
    }
    return *this;
}

SqliteRows::~SqliteRows()
{
    close();
}

bool SqliteRows::next()
{
    m_onRow = false;
    if (!m_statement || !m_status.ok)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        if (m_columnCount < 0)
            m_columnCount = sqlite3_column_count(m_statement);
        return true;
    }
    if (rc != SQLITE_DONE)
        m_status = SqliteStatus::failure(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))));
    return false;
}

void SqliteRows::close()
{
    if (m_statement) {
        if (m_cache)
            m_cache->giveBack(m_sql, m_statement);
        else
            sqlite3_finalize(m_statement);
    }
    m_statement = nullptr;
    m_cache.reset();
    m_onRow = false;
}

int SqliteRows::columnCount() const
{
    if (!m_statement)
        return 0;
    return m_columnCount >= 0 ? m_columnCount : sqlite3_column_count(m_statement);
}

QString SqliteRows::columnName(int index) const
{
    if (index < 0 || index >= columnCount())
        return {};
    return QString::fromUtf8(sqlite3_column_name(m_statement, index));
}

int SqliteRows::columnIndex(const QString &name) const
{
    // Row mappers read every column by name on every row; the names are converted once.
    if (m_columnIndexes.isEmpty()) {
        const int count = columnCount();
        for (int i = count - 1; i >= 0; --i) // the first of two equal names wins
            m_columnIndexes.insert(QString::fromUtf8(sqlite3_column_name(m_statement, i)).toLower(), i);
    }
    return m_columnIndexes.value(name.toLower(), -1);
}

bool SqliteRows::hasValue(int index) const
{
    return m_onRow && index >= 0 && index < m_columnCount
        && sqlite3_column_type(m_statement, index) != SQLITE_NULL;
}

bool SqliteRows::isNull(int index) const
{
    return !hasValue(index);
}

int64_t SqliteRows::int64(int index) const
{
    // SQLite reads NULL as 0 itself: no type look-up per value (row mappers read every column).
    return m_onRow && index >= 0 && index < m_columnCount ? sqlite3_column_int64(m_statement, index) : 0;
}

int32_t SqliteRows::int32(int index) const
{
    // Read as 64 bits and narrowed here, as a C cast would, rather than through sqlite3_column_int,
    // so both readers agree on the low 32 bits of a large value.
    return static_cast<int32_t>(int64(index));
}

bool SqliteRows::boolean(int index) const
{
    return int64(index) != 0;
}

double SqliteRows::real(int index) const
{
    return hasValue(index) ? sqlite3_column_double(m_statement, index) : 0.0;
}

QString SqliteRows::text(int index) const
{
    if (!m_onRow || index < 0 || index >= m_columnCount)
        return {};
    const int type = sqlite3_column_type(m_statement, index);
    if (type == SQLITE_NULL)
        return {};
    // The empty text (most optional text columns hold it) without fetching it: the size of a
    // text value is its size in UTF-8 whichever is asked first.
    if (type == SQLITE_TEXT && sqlite3_column_bytes(m_statement, index) == 0)
        return QString::fromUtf8("", 0);
    // A text value is stored as UTF-8: decoding it here spares SQLite's conversion to UTF-16 into
    // a buffer of its own. Both decode valid UTF-8 alike, except that SQLite turns U+FFFE and
    // U+FFFF into U+FFFD; bytes Qt does not accept (a lone surrogate, a stray byte) it turns into
    // U+FFFD where SQLite may read them otherwise. So a text holding any of those three characters
    // takes SQLite's conversion, as every text did before. Other values (numbers, blobs) convert
    // as they always did.
    if (type == SQLITE_TEXT) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, index));
        QString text = QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, index));
        if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0xFFFD; }))
            return text;
    }
    const auto *chars = reinterpret_cast<const char16_t *>(sqlite3_column_text16(m_statement, index));
    return QString::fromUtf16(chars, sqlite3_column_bytes16(m_statement, index) / 2);
}

QByteArray SqliteRows::bytes(int index) const
{
    if (!hasValue(index))
        return {};
    const void *blob = sqlite3_column_blob(m_statement, index);
    return QByteArray(static_cast<const char *>(blob), sqlite3_column_bytes(m_statement, index));
}

} // namespace velto::platform
