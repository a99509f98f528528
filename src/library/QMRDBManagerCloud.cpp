// QMRDBManager: rows written for records that arrive from the cloud database (never queued for
// upload again).

#include "library/QMRDBManager.h"

#include "platform/Clock.h"
#include "platform/SqliteDatabase.h"

#include <QDateTime>

using velto::platform::SqliteDatabase;
using velto::platform::SqliteRows;

namespace {

// COUNT(*) of a query; 0 when it gives no row.
qint64 countWithDB(SqliteDatabase &db, const QString &sql, const QVariantList &arguments)
{
    SqliteRows rows = db.executeQuery(sql, arguments);
    return rows.next() ? rows.int64(0) : 0;
}

} // namespace

bool QMRDBManager::ckSaveOrInsertItemDBArticle(const QMRDBArticle &article)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        const bool exists =
            countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM article WHERE uuid=?"), {article.uuid}) > 0;
        ok = db.executeUpdate(articleWriteStatement(!exists), rowParameters(article)).ok;
    });
    if (ok)
        m_dbArticleLastModifDateInt.store(m_clock ? m_clock->now().toSecsSinceEpoch()
                                                  : QDateTime::currentSecsSinceEpoch());
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBCat(const QMRDBCat &cat)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        raiseCacheFlagsWithDB(db, RefetchCats);
        const bool exists = countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM cat WHERE uuid=?"), {cat.uuid}) > 0;
        ok = db.executeUpdate(catWriteStatement(!exists), rowParameters(cat)).ok;
        raiseCacheFlagsWithDB(db, RefetchUUIDCatsMap | RefetchArticleCatsMap);
    });
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBTag(const QMRDBTag &tag)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        const QVariant name = tag.valueForKey(QStringLiteral("name"));
        if (countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM tag WHERE uuid=?"), {tag.uuid}) <= 0)
            ok = db.executeUpdate(QStringLiteral("INSERT INTO tag (uuid,name) VALUES (?,?)"), {tag.uuid, name}).ok;
        else
            ok = db.executeUpdate(QStringLiteral("UPDATE tag SET name = :name WHERE uuid = :uuid"),
                                  QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("uuid"), tag.uuid}})
                     .ok;
    });
    return ok;
}

bool QMRDBManager::ckInsertLinkUnlessPresent(const QString &table, qint64 rid, qint64 aid)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        if (countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rid=? AND aid=?").arg(table), {rid, aid}) > 0)
            ok = true;
        else
            ok = db.executeUpdate(QStringLiteral("INSERT INTO %1 (aid, rid) VALUES (?, ?)").arg(table), {aid, rid}).ok;
    });
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBCatArticle(const QMRDBCatArticle &link)
{
    return ckInsertLinkUnlessPresent(QStringLiteral("cat_article"), link.rid, link.aid);
}

bool QMRDBManager::ckSaveOrInsertItemDBTagArticle(const QMRDBTagArticle &link)
{
    return ckInsertLinkUnlessPresent(QStringLiteral("tag_article"), link.rid, link.aid);
}

bool QMRDBManager::ckDeleteWithStatement(const QString &sql, const QVariantList &arguments)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = db.executeUpdate(sql, arguments).ok; });
    return ok;
}

bool QMRDBManager::ckDeleteItemDBArticleWithUUID(qint64 uuid)
{
    return ckDeleteWithStatement(QStringLiteral("DELETE FROM article WHERE uuid=?"), {uuid});
}

bool QMRDBManager::ckDeleteItemDBCatWithUUID(qint64 uuid)
{
    return ckDeleteWithStatement(QStringLiteral("DELETE FROM cat WHERE uuid=?"), {uuid});
}

bool QMRDBManager::ckDeleteItemDBTagWithUUID(qint64 uuid)
{
    return ckDeleteWithStatement(QStringLiteral("DELETE FROM tag WHERE uuid=?"), {uuid});
}

bool QMRDBManager::ckDeleteItemDBCatArticleWithRid(qint64 rid, qint64 aid)
{
    return ckDeleteWithStatement(QStringLiteral("DELETE FROM cat_article WHERE aid=? AND rid=?"), {aid, rid});
}

bool QMRDBManager::ckDeleteItemDBTagArticleWithRid(qint64 rid, qint64 aid)
{
    return ckDeleteWithStatement(QStringLiteral("DELETE FROM tag_article WHERE aid=? AND rid=?"), {aid, rid});
}

bool QMRDBManager::ckDeleteAllTableData()
{
    bool ok = false;
    inDatabase([&](Database &db) {
        ok = db.executeStatements(QStringLiteral("BEGIN;DELETE FROM cat;DELETE FROM article;DELETE FROM cat_article;"
                                                 "DELETE FROM tag;DELETE FROM tag_article;DELETE FROM settings;COMMIT;"))
                 .ok;
        if (!ok && db.inTransaction())
            db.rollback();
    });
    return ok;
}
