/*
 * Finds the row that belongs to a queued record or to a record name, and reads it through the
 * database handle of the caller. A queued record is matched to its table by its C++ type, a name
 * by its prefix; documents, categories and tags are then looked up by uuid, links by their rid and
 * aid pair. No unit is opened here, so the results of several calls are consistent with each other
 * only if the caller makes them inside one.
 */
#include "library/sync/StoredLibraryRows.h"

#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"
#include "platform/SqliteDatabase.h"

using velto::platform::SqliteDatabase;
using velto::platform::SqliteRows;

namespace {

bool linkExists(SqliteDatabase &db, const QString &table, qint64 rid, qint64 aid)
{
    // A table name cannot be a bound parameter, so it is put into the text; it must stay one of
    // the fixed names used in this code. The numbers are bound.
    SqliteRows rows = db.executeQuery(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rid=? AND aid=?").arg(table),
                                      QVariantList{rid, aid});
    // No result row counts as absent, just like a count of 0.
    return rows.next() && rows.int64(0) > 0;
}

bool rowExists(SqliteDatabase &db, const QString &table, qint64 uuid)
{
    SqliteRows rows =
        db.executeQuery(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE uuid=?").arg(table), QVariantList{uuid});
    return rows.next() && rows.int64(0) > 0;
}

// The rid and aid of a link name's remainder "<rid>-<aid>".
std::pair<qint64, qint64> linkPair(QStringView rest)
{
    // Splits at the last dash: "12-345" has it at index 2, giving "12" and "345". With no dash, or
    // only a leading one, the pair is 0 and 0, which is then looked up like any other.
    const qsizetype dash = rest.lastIndexOf(QLatin1Char('-'));
    if (dash <= 0)
        return {0, 0};
    return {velto::library::leadingNumber(rest.left(dash)), velto::library::leadingNumber(rest.mid(dash + 1))};
}

} // namespace

QMRDBBaseData::Ptr StoredLibraryRows::storedRecordWithDB(SqliteDatabase &db, const QMRDBBaseData::Ptr &queued)
{
    if (const auto *article = dynamic_cast<const QMRDBArticle *>(queued.get())) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM article WHERE uuid=?"), {article->uuid});
        return rows.next() ? QMRDBManager::dbArticleItemWithResultSet(rows) : nullptr;
    }
    if (const auto *cat = dynamic_cast<const QMRDBCat *>(queued.get())) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM cat WHERE uuid=?"), {cat->uuid});
        return rows.next() ? QMRDBManager::dbCatItemWithResultSet(rows) : nullptr;
    }
    if (const auto *tag = dynamic_cast<const QMRDBTag *>(queued.get())) {
        // The column order matters: the tag is built from columns 0 and 1 by position.
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT uuid,name FROM tag WHERE uuid=?"), {tag->uuid});
        return rows.next() ? std::make_shared<QMRDBTag>(rows.int64(0), rows.text(1)) : nullptr;
    }
    // A link is checked by its pair alone, so the queued object itself is returned when the row
    // exists, without rereading anything else.
    if (const auto *link = dynamic_cast<const QMRDBCatArticle *>(queued.get()))
        return linkExists(db, QStringLiteral("cat_article"), link->rid, link->aid) ? queued : nullptr;
    if (const auto *link = dynamic_cast<const QMRDBTagArticle *>(queued.get()))
        return linkExists(db, QStringLiteral("tag_article"), link->rid, link->aid) ? queued : nullptr;
    // A null record also ends here, since each cast of it yields null, and comes back as null.
    return queued;
}

bool StoredLibraryRows::recordNameHasStoredRowWithDB(SqliteDatabase &db, const QString &recordName)
{
    struct Prefix
    {
        QLatin1String text;
        QLatin1String table;
        bool isLink;
    };
    static const Prefix prefixes[] = {
        {QLatin1String("article-"), QLatin1String("article"), false},
        {QLatin1String("cat-"), QLatin1String("cat"), false},
        {QLatin1String("tag-"), QLatin1String("tag"), false},
        {QLatin1String("cat_art-"), QLatin1String("cat_article"), true},
        {QLatin1String("tag_art-"), QLatin1String("tag_article"), true},
    };
    // At most one prefix can match, so their order is free: "cat_art-5-9" does not start with
    // "cat-", and is looked up in cat_article as rid 5, aid 9.
    for (const Prefix &prefix : prefixes) {
        if (!recordName.startsWith(prefix.text))
            continue;
        const QStringView rest = QStringView(recordName).mid(prefix.text.size());
        if (prefix.isLink) {
            const auto [rid, aid] = linkPair(rest);
            return linkExists(db, prefix.table, rid, aid);
        }
        return rowExists(db, prefix.table, velto::library::leadingNumber(rest));
    }
    // For the upload pass, false means that a deletion with an unknown prefix is sent, not
    // dropped.
    return false;
}
