// QMRDBManager: rows written for records that arrive from the cloud database (never queued for
// upload again).

#include "library/QMRDBManager.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncTrace.h"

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

// The connection exists only inside the inDatabase block, so the result comes out through a
// captured variable. It starts as false, which makes a block that never ran count as a failed
// save. The other wrappers without WithDB work the same way.
bool QMRDBManager::ckSaveOrInsertItemDBArticle(const QMRDBArticle &article)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckSaveOrInsertItemDBArticleWithDB(db, article); });
    return ok;
}

// Counts the rows with this uuid to choose between the insert and the update form of the
// statement. Both forms are run with the same rowParameters, so they must accept the same set of
// parameters.
bool QMRDBManager::ckSaveOrInsertItemDBArticleWithDB(Database &db, const QMRDBArticle &article)
{
    const bool exists =
        countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM article WHERE uuid=?"), {article.uuid}) > 0;
    const bool ok = db.executeUpdate(articleWriteStatement(!exists), rowParameters(article)).ok;
    // The modification time moves only after a successful write. It is in whole seconds since the
    // epoch, taken from m_clock when one is set and otherwise from the system clock.
    if (ok)
        m_dbArticleLastModifDateInt.store(m_clock ? m_clock->now().toSecsSinceEpoch()
                                                  : QDateTime::currentSecsSinceEpoch());
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBCat(const QMRDBCat &cat)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckSaveOrInsertItemDBCatWithDB(db, cat); });
    return ok;
}

// RefetchCats is raised before the row is written and the two map flags after it. None of them
// depends on the outcome, so a failed write also leaves them raised.
bool QMRDBManager::ckSaveOrInsertItemDBCatWithDB(Database &db, const QMRDBCat &cat)
{
    raiseCacheFlagsWithDB(db, RefetchCats);
    const bool exists = countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM cat WHERE uuid=?"), {cat.uuid}) > 0;
    const bool ok = db.executeUpdate(catWriteStatement(!exists), rowParameters(cat)).ok;
    raiseCacheFlagsWithDB(db, RefetchUUIDCatsMap | RefetchArticleCatsMap);
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBTag(const QMRDBTag &tag)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckSaveOrInsertItemDBTagWithDB(db, tag); });
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBTagWithDB(Database &db, const QMRDBTag &tag)
{
    // Recorded before the write, so the uuid is in the set even when the statement below fails.
    m_tagsFromCloud.insert(tag.uuid);
    const QVariant name = tag.valueForKey(QStringLiteral("name"));
    if (countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM tag WHERE uuid=?"), {tag.uuid}) <= 0)
        return db.executeUpdate(QStringLiteral("INSERT INTO tag (uuid,name) VALUES (?,?)"), {tag.uuid, name}).ok;
    return db.executeUpdate(QStringLiteral("UPDATE tag SET name = :name WHERE uuid = :uuid"),
                            QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("uuid"), tag.uuid}})
        .ok;
}

// A link is identified by its pair of ids, and a pair already stored counts as success without a
// write, so the same link can arrive repeatedly. SQL cannot bind a table name, hence arg(); pass
// only fixed names. The id order differs between the statements: rid 3 and aid 7 are bound as 3, 7
// for the count and as 7, 3 for the insert.
bool QMRDBManager::ckInsertLinkUnlessPresentWithDB(Database &db, const QString &table, qint64 rid, qint64 aid)
{
    if (countWithDB(db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rid=? AND aid=?").arg(table), {rid, aid}) > 0)
        return true;
    return db.executeUpdate(QStringLiteral("INSERT INTO %1 (aid, rid) VALUES (?, ?)").arg(table), {aid, rid}).ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBCatArticle(const QMRDBCatArticle &link)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckSaveOrInsertItemDBCatArticleWithDB(db, link); });
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBCatArticleWithDB(Database &db, const QMRDBCatArticle &link)
{
    return ckInsertLinkUnlessPresentWithDB(db, QStringLiteral("cat_article"), link.rid, link.aid);
}

bool QMRDBManager::ckSaveOrInsertItemDBTagArticle(const QMRDBTagArticle &link)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckSaveOrInsertItemDBTagArticleWithDB(db, link); });
    return ok;
}

bool QMRDBManager::ckSaveOrInsertItemDBTagArticleWithDB(Database &db, const QMRDBTagArticle &link)
{
    return ckInsertLinkUnlessPresentWithDB(db, QStringLiteral("tag_article"), link.rid, link.aid);
}

bool QMRDBManager::ckDeleteItemDBArticleWithUUID(qint64 uuid)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckDeleteItemDBArticleWithUUIDWithDB(db, uuid); });
    return ok;
}

// In SQLite a DELETE that matches no row is not an error, so repeating a deletion does not fail.
// The statement names only article; link rows have their own delete methods.
bool QMRDBManager::ckDeleteItemDBArticleWithUUIDWithDB(Database &db, qint64 uuid)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM article WHERE uuid=?"), {uuid}).ok;
}

bool QMRDBManager::ckDeleteItemDBCatWithUUID(qint64 uuid)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckDeleteItemDBCatWithUUIDWithDB(db, uuid); });
    return ok;
}

bool QMRDBManager::ckDeleteItemDBCatWithUUIDWithDB(Database &db, qint64 uuid)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM cat WHERE uuid=?"), {uuid}).ok;
}

bool QMRDBManager::ckDeleteItemDBTagWithUUID(qint64 uuid)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckDeleteItemDBTagWithUUIDWithDB(db, uuid); });
    return ok;
}

bool QMRDBManager::ckDeleteItemDBTagWithUUIDWithDB(Database &db, qint64 uuid)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM tag WHERE uuid=?"), {uuid}).ok;
}

bool QMRDBManager::ckDeleteItemDBCatArticleWithRid(qint64 rid, qint64 aid)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckDeleteItemDBCatArticleWithRidWithDB(db, rid, aid); });
    return ok;
}

// The statement takes aid first, the reverse of this method's parameters; both are qint64, so the
// compiler would not notice a swap.
bool QMRDBManager::ckDeleteItemDBCatArticleWithRidWithDB(Database &db, qint64 rid, qint64 aid)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM cat_article WHERE aid=? AND rid=?"), {aid, rid}).ok;
}

bool QMRDBManager::ckDeleteItemDBTagArticleWithRid(qint64 rid, qint64 aid)
{
    bool ok = false;
    inDatabase([&](Database &db) { ok = ckDeleteItemDBTagArticleWithRidWithDB(db, rid, aid); });
    return ok;
}

bool QMRDBManager::ckDeleteItemDBTagArticleWithRidWithDB(Database &db, qint64 rid, qint64 aid)
{
    return db.executeUpdate(QStringLiteral("DELETE FROM tag_article WHERE aid=? AND rid=?"), {aid, rid}).ok;
}

// Runs the writes in one transaction and hands the changed objects to the queues only if all of
// them succeeded. With no writes the database is not entered and the objects are queued directly.
// A null queues is allowed and means nothing is queued.
bool QMRDBManager::ckApplyRowWritesInTransaction(const QList<std::function<bool(Database &)>> &writes,
                                                 QMRWaitForSyncData *queues, const QList<QMRDBBaseData::Ptr> &saves,
                                                 const QList<QMRDBBaseData::Ptr> &deletions)
{
    const bool owes = queues && (!saves.isEmpty() || !deletions.isEmpty());
    bool ok = true;
    bool held = false;
    const bool ran = writes.isEmpty() || inDatabase([&](Database &db) {
        // False when a transaction is already open, since committing it is then up to whoever
        // began it, and also when BEGIN fails.
        const bool own = !db.inTransaction() && db.beginTransaction().ok;
        // Calling write before testing ok keeps later writes running after a failure. If the
        // second of three fails, the third still runs, the result stays false and nothing is
        // queued.
        for (const auto &write : writes)
            ok = write(db) && ok;
        held = own && ok && owes;
        // Objects are held before the commit and then settled by its outcome: released if it
        // succeeds, dropped if it fails.
        if (held) {
            queues->holdObjects(saves, deletions);
            CloudSyncTrace::mark(CloudSyncTrace::kChangeHeld);
        }
        // What was written stays also when a write failed: the caller repeats the whole batch.
        if (own && !db.commit().ok) {
            db.rollback();
            ok = false;
        }
        if (held && ok) {
            CloudSyncTrace::mark(CloudSyncTrace::kChangeCommitted);
            queues->releaseHeldObjects(saves, deletions);
        } else if (held) {
            queues->dropHeldObjects(saves, deletions);
        }
    });
    // Inside a transaction of this thread's, or with nothing to write: queued now.
    if (ran && ok && owes && !held) {
        queues->addSyncObjects(saves);
        queues->addWaitForDeleteObjects(deletions);
    }
    return ran && ok;
}

// Empties the settings table too. Call it with no transaction open, because SQLite rejects a
// nested BEGIN. When a statement fails, the script's COMMIT is not reached, so the open
// transaction is rolled back here.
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
