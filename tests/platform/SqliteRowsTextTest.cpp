/*
 * Checks that text read through the SqliteDatabase row cursor matches what SQLite's own UTF-16
 * conversion gives for the same rows. A temporary database is filled with hand-picked and random
 * values, and its writing connection is closed before the file is read back. A helper then reads
 * the column through the plain SQLite C API to build the expected list, and the test walks the
 * cursor in step with that list. Both readings use one SQL string, whose ORDER BY makes row
 * positions comparable.
 */
#include "platform/SqliteDatabase.h"

#include <QTemporaryDir>

#include <random>

#include <gtest/gtest.h>
#include <sqlite3.h>

using velto::platform::SqliteDatabase;

namespace {

// What SQLite's own UTF-16 conversion gives for each row of `sql`: the reading every text went
// through before UTF-8 texts were decoded by the row cursor itself.
QList<QString> textsConvertedBySqlite(const QString &path, const QString &sql)
{
    QList<QString> texts;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The type has to be asked before the text is converted, because SQLite leaves the type
        // undefined after a conversion. NULL becomes a null QString, which the test keeps apart
        // from an empty one.
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
            texts.append(QString());
            continue;
        }
        const auto *chars = static_cast<const char16_t *>(sqlite3_column_text16(statement, 0));
        // The byte count is taken after the conversion, so it measures the UTF-16 form: 'plain'
        // gives 10 bytes, hence 5 code units. Passing the length keeps text that follows an
        // embedded NUL.
        texts.append(QString::fromUtf16(chars, sqlite3_column_bytes16(statement, 0) / 2));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return texts;
}

// Texts read by the row cursor equal SQLite's own conversion for every kind of stored value:
// valid and invalid UTF-8, lone surrogates, NUL characters, numbers, blobs and NULL, and a few
// thousand random strings of UTF-16 code units.
TEST(SqliteRowsText, TextsMatchSqlitesConversion)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("texts.db"));
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(path));
        ASSERT_TRUE(db.executeStatements(QStringLiteral(
            "CREATE TABLE t(n INTEGER PRIMARY KEY, v);"
            "INSERT INTO t(v) VALUES ('plain'), (''), (NULL), (42), (1.5), (x'41004200'), (x''), "
            "(CAST(x'C328' AS TEXT)), (CAST(x'C0AF' AS TEXT)), (CAST(x'EDA080' AS TEXT)), (CAST(x'EDB080' AS TEXT)), "
            "(CAST(x'F09F9880' AS TEXT)), (CAST(x'EFBFBD' AS TEXT)), (CAST(x'610062' AS TEXT)), (CAST(x'FF' AS TEXT)), "
            "(CAST(x'F4908080' AS TEXT)), (CAST(x'E282' AS TEXT)), ('caf' || char(233) || ' ' || char(128512));")));
        const QList<QString> bound{QStringLiteral("é ü ß 漢字"), QString(QChar(0xD800)), QString(QChar(0xDC00)),
                                   QStringLiteral("a") + QChar(0xD83D), QString(QChar(0)) + QStringLiteral("x"),
                                   QString(QChar(0xFFFD)), QString(QChar(0xFEFF)) + QStringLiteral("bom")};
        for (const QString &text : bound)
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t(v) VALUES (?)"), {text}));
        // One transaction spans all the random inserts, so 3000 rows do not each pay for a commit
        // of their own.
        ASSERT_TRUE(db.executeStatements(QStringLiteral("BEGIN")));
        // The fixed seed makes a failing row number point at the same text on the next run.
        std::mt19937 random(11);
        // High and low surrogates are drawn independently, so a text may hold a proper pair such
        // as D83D DE00, a lone half or a reversed pair. The final 0 puts NUL characters inside
        // texts.
        const char16_t pool[] = {u'a', u'Z', u'0', u' ', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF, 0xFFFD, 0xFFFF, 0};
        for (int i = 0; i < 3000; ++i) {
            QString text;
            // Lengths run from 0 to 11, so empty texts occur too.
            for (int length = int(random() % 12); length > 0; --length)
                text.append(QChar(pool[random() % std::size(pool)]));
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t(v) VALUES (?)"), {text}));
        }
        ASSERT_TRUE(db.executeStatements(QStringLiteral("COMMIT")));
    }
    const QString sql = QStringLiteral("SELECT v FROM t ORDER BY n");
    const QList<QString> expected = textsConvertedBySqlite(path, sql);
    SqliteDatabase db;
    ASSERT_TRUE(db.open(path));
    auto rows = db.executeQuery(sql);
    qsizetype row = 0;
    for (; rows.next(); ++row) {
        // Stops before expected[row] would be read past its end if the cursor yields too many
        // rows.
        ASSERT_LT(row, expected.size());
        const QString text = rows.text(0);
        EXPECT_EQ(text, expected[row]) << "row " << row;
        // QString compares null and empty as equal, so the line above cannot tell NULL from ''.
        EXPECT_EQ(text.isNull(), expected[row].isNull()) << "row " << row;
    }
    // Catches a cursor that ends early, which the loop alone would accept.
    EXPECT_EQ(row, expected.size());
}

} // namespace
