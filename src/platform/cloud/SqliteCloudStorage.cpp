/*
 * Keeps cloud zones, records, change history and subscriptions in one SQLite file, with asset
 * files in a folder beside it. Callers hand read() or write() a callback; it receives a SqliteUnit
 * that lives for that one transaction and turns each storage call into SQL. A unit remembers its
 * first failure, skips later updates, and has its message turned into the CloudError the caller
 * gets; in write() it also rolls the transaction back. Assets take a separate path: importAsset()
 * copies the file first, write() syncs it before records refer to it, and discardAssets() removes
 * it after a delay.
 */
#include "platform/cloud/SqliteCloudStorage.h"

#include "platform/Files.h"

#include "platform/cloud/CloudChangeWatcher.h"

#include "platform/SqliteDatabase.h"
#include "platform/SqliteRows.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace velto::platform::cloud {

namespace {

// Runs on every open, so each statement tolerates objects that already exist. For the same reason,
// changing a column here has no effect on a store that already has the table. A zone's `deletions`
// rows let changes() report records that are gone from `records`.
const QString kSchema = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);"
    "CREATE TABLE IF NOT EXISTS zones(name TEXT PRIMARY KEY, created_seq INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS records(zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
    " change_tag TEXT NOT NULL, modified_ms INTEGER NOT NULL, seq INTEGER NOT NULL,"
    " PRIMARY KEY(zone, name)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS records_by_seq ON records(zone, seq);"
    "CREATE INDEX IF NOT EXISTS records_by_type ON records(zone, type, name);"
    // `value` has no declared type, so each value keeps the storage class it was bound with.
    "CREATE TABLE IF NOT EXISTS fields(zone TEXT NOT NULL, name TEXT NOT NULL, key TEXT NOT NULL,"
    " kind INTEGER NOT NULL, value, PRIMARY KEY(zone, name, key)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS fields_by_value ON fields(zone, key, value);"
    // Finds the DeleteSelf referrers of a deleted record without scanning the zone.
    "CREATE INDEX IF NOT EXISTS fields_by_kind ON fields(zone, kind, value);"
    "CREATE TABLE IF NOT EXISTS deletions(zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
    " seq INTEGER NOT NULL, PRIMARY KEY(zone, name)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS deletions_by_seq ON deletions(zone, seq);"
    "CREATE TABLE IF NOT EXISTS subscriptions(id TEXT PRIMARY KEY, content_available INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS commits(seq INTEGER PRIMARY KEY, client TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dead_assets(key TEXT PRIMARY KEY, freed_ms INTEGER NOT NULL);");

// Taken from the watcher's own constant, so the length of the log kept here and the length
// CloudChangeWatcher declares change together.
constexpr int kCommitsKept = CloudChangeWatcher::kCommitsLogged;
// One day, 86,400,000 ms. A younger folder is left alone because another client may still be
// working in it.
constexpr qint64 kStaleIncomingMs = 24LL * 60 * 60 * 1000;

// How a field value is kept: the kind says how to read `value` back.
enum FieldKind : int {
    // These numbers are written to the `kind` column, so a new kind needs an unused number;
    // renumbering would make rows already on disk decode as the wrong type.
    KindInteger = 1,
    KindDouble = 2,
    KindText = 3,
    KindBytes = 4,
    KindAsset = 5,
    KindReference = 6,
    KindReferenceDeleteSelf = 7,
};

// Turns a value into the kind and the plain SQLite value stored for it. An asset is reduced to its
// key and a reference to its target's record name, so the zone of a reference is not kept.
std::pair<int, QVariant> encodeField(const QVariant &value)
{
    // Assets and references are custom types that the switch below does not know; without these
    // two tests first they would fall into its default and be stored as text.
    if (holdsAsset(value))
        return {KindAsset, assetKey(value)};
    if (holdsReference(value)) {
        const CloudReference reference = value.value<CloudReference>();
        return {reference.action == CloudReferenceAction::DeleteSelf ? KindReferenceDeleteSelf : KindReference,
                reference.recordID.recordName};
    }
    // Only these exact types keep their own kind. Any other is stored as text and reads back as a
    // string: a QVariant holding the int 5, not a qint64, becomes KindText with "5".
    switch (value.metaType().id()) {
    case QMetaType::LongLong: return {KindInteger, value};
    case QMetaType::Double: return {KindDouble, value};
    case QMetaType::QByteArray: return {KindBytes, value};
    default: return {KindText, value.toString()};
    }
}

// Reverses encodeField(): the kind column picks how the value column is read. KindText has no case
// of its own and is handled by the default.
QVariant decodeField(const SqliteRows &rows, int kindColumn, int valueColumn)
{
    switch (rows.int32(kindColumn)) {
    case KindInteger: return QVariant::fromValue<qint64>(rows.int64(valueColumn));
    case KindDouble: return rows.real(valueColumn);
    case KindBytes: return rows.bytes(valueColumn);
    case KindAsset: return QVariant::fromValue(CloudAsset{rows.text(valueColumn)});
    case KindReference:
    case KindReferenceDeleteSelf: {
        CloudReference reference;
        // Only the record name was stored, so the zone part of the ID stays at its default.
        reference.recordID.recordName = rows.text(valueColumn);
        reference.action = rows.int32(kindColumn) == KindReferenceDeleteSelf ? CloudReferenceAction::DeleteSelf
                                                                              : CloudReferenceAction::None;
        return QVariant::fromValue(reference);
    }
    default: return rows.text(valueColumn);
    }
}

// "?,?,…" for `count` positional parameters; only placeholders are built as text.
QString placeholders(qsizetype count)
{
    // A count of 3 gives "?,?,?". A count of 0 gives no marks at all, but each caller returns
    // before this point when its list is empty.
    QStringList marks(count, QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}

// The columns of a record row that recordHeader() reads, in its order.
const QString kRecordColumns = QStringLiteral("name, type, change_tag, modified_ms, seq");

// Reads by position, so this function and kRecordColumns must change together. The record's values
// stay empty until loadFields() fills them.
StoredRecord recordHeader(const SqliteRows &rows)
{
    StoredRecord record;
    record.recordName = rows.text(0);
    record.recordType = rows.text(1);
    record.changeTag = rows.text(2);
    record.modifiedMs = rows.int64(3);
    record.sequence = rows.int64(4);
    return record;
}

// The storage interface on top of one open transaction; it must not outlive the callback it is
// passed to. Methods do not return errors: a failed statement sets m_failure, and a result read
// after that may be empty or partial. The owner therefore checks failureMessage() once the
// callback is done.
class SqliteUnit : public CloudStorageUnit
{
public:
    SqliteUnit(SqliteDatabase &db, bool writable)
        : m_db(db)
        , m_writable(writable)
    {
    }

    bool hasFailed() const override { return !m_failure.isEmpty(); }
    QString failureMessage() const override { return m_failure; }
    // Stays 0 when the unit took no sequence, which write() reads as "no change to announce".
    qint64 lastTakenSequence() const { return m_lastTaken; }

    qint64 currentSequence() override
    {
        SqliteRows rows = query(QStringLiteral("SELECT value FROM meta WHERE key = 'sequence'"));
        return rows.next() ? rows.int64(0) : 0;
    }
    qint64 takeSequence() override
    {
        // In a read-only unit the answer is 0, and writable() has already marked the unit as
        // failed.
        if (!writable())
            return 0;
        // Increment and read happen in the same write transaction, so two clients cannot be given
        // the same number: with 41 stored, this call gives 42 and the next writer gets 43. A
        // rollback also undoes the increment.
        update(QStringLiteral("UPDATE meta SET value = value + 1 WHERE key = 'sequence'"));
        m_lastTaken = currentSequence();
        return m_lastTaken;
    }

    QList<StoredZone> zones() override
    {
        return readAll<StoredZone>(QStringLiteral("SELECT name, created_seq FROM zones ORDER BY name"), {},
                                   [](const SqliteRows &rows) { return StoredZone{rows.text(0), rows.int64(1)}; });
    }
    std::optional<StoredZone> zone(const QString &name) override
    {
        SqliteRows rows = query(QStringLiteral("SELECT name, created_seq FROM zones WHERE name = ?"), {name});
        if (rows.next())
            return StoredZone{rows.text(0), rows.int64(1)};
        // A missing zone and a failed read both give nullopt; this check records the failure, so
        // the owner of the unit can tell them apart.
        check(rows);
        return std::nullopt;
    }
    // A plain INSERT, so a name that already exists breaks the primary key and fails the whole
    // unit instead of replacing the zone.
    void insertZone(const StoredZone &zone) override
    {
        if (writable())
            update(QStringLiteral("INSERT INTO zones(name, created_seq) VALUES(?, ?)"), {zone.name, zone.createdSequence});
    }
    // Removes the zone with its records and its deletion history, and returns the asset keys its
    // fields held. The files stay in place; the caller passes the keys on to discardAssets().
    QStringList deleteZone(const QString &name) override
    {
        if (!writable())
            return {};
        // The keys have to be read before the loop below, which deletes the rows that hold them.
        const QStringList assets = readAll<QString>(QStringLiteral("SELECT value FROM fields WHERE zone = ? AND kind = ?"),
                                                    {name, KindAsset},
                                                    [](const SqliteRows &rows) { return rows.text(0); });
        // A table name cannot be a bound parameter, so it is put into the text; the names are the
        // fixed ones listed here.
        for (const QString &table : {QStringLiteral("fields"), QStringLiteral("records"), QStringLiteral("deletions")})
            update(QStringLiteral("DELETE FROM %1 WHERE zone = ?").arg(table), {name});
        update(QStringLiteral("DELETE FROM zones WHERE name = ?"), {name});
        return assets;
    }

    // Gives nullopt when the record does not exist and also when the read failed; only the unit's
    // failure message tells the two apart. `keys` limits which fields are loaded, as described at
    // loadFields().
    std::optional<StoredRecord> record(const QString &zone, const QString &recordName,
                                       const std::optional<QStringList> &keys) override
    {
        QList<StoredRecord> found = readAll<StoredRecord>(
            QStringLiteral("SELECT %1 FROM records WHERE zone = ? AND name = ?").arg(kRecordColumns), {zone, recordName},
            recordHeader);
        if (found.isEmpty())
            return std::nullopt;
        loadFields(zone, found.first(), keys);
        return found.first();
    }
    // Replaces the stored record as a whole. The given values must be the complete set, because a
    // record loaded with only some of its keys would lose the others when written back.
    void writeRecord(const QString &zone, const StoredRecord &record) override
    {
        if (!writable())
            return;
        update(QStringLiteral("INSERT OR REPLACE INTO records(zone, name, type, change_tag, modified_ms, seq)"
                              " VALUES(?, ?, ?, ?, ?, ?)"),
               {zone, record.recordName, record.recordType, record.changeTag, record.modifiedMs, record.sequence});
        // Old fields go first: this drops keys no longer in the record and keeps the inserts below
        // from hitting the primary key.
        update(QStringLiteral("DELETE FROM fields WHERE zone = ? AND name = ?"), {zone, record.recordName});
        for (auto it = record.values.cbegin(); it != record.values.cend(); ++it) {
            const auto [kind, value] = encodeField(it.value());
            update(QStringLiteral("INSERT INTO fields(zone, name, key, kind, value) VALUES(?, ?, ?, ?, ?)"),
                   {zone, record.recordName, it.key(), kind, value});
        }
        // A name that was deleted and is now saved again must lose its deletion row, or changes()
        // would report it both as a record and as deleted.
        update(QStringLiteral("DELETE FROM deletions WHERE zone = ? AND name = ?"), {zone, record.recordName});
    }
    // Moves the record from `records` to `deletions` under the given sequence, so clients that ask
    // for later changes learn of it. Asset keys in its fields are lost here, so a caller that
    // wants to free them must read the record first.
    void deleteRecord(const QString &zone, const QString &recordName, const QString &recordType,
                      qint64 sequence) override
    {
        if (!writable())
            return;
        update(QStringLiteral("DELETE FROM fields WHERE zone = ? AND name = ?"), {zone, recordName});
        update(QStringLiteral("DELETE FROM records WHERE zone = ? AND name = ?"), {zone, recordName});
        update(QStringLiteral("INSERT OR REPLACE INTO deletions(zone, name, type, seq) VALUES(?, ?, ?, ?)"),
               {zone, recordName, recordType, sequence});
    }
    // Finds direct referrers only; a caller that wants the whole chain has to ask again for each
    // name returned. DISTINCT is needed because one record can point at the same target from two
    // fields.
    QStringList deleteSelfReferrers(const QString &zone, const QString &targetName) override
    {
        return readAll<QString>(
            QStringLiteral("SELECT DISTINCT name FROM fields WHERE zone = ? AND kind = ? AND value = ?"),
            {zone, KindReferenceDeleteSelf, targetName}, [](const SqliteRows &rows) { return rows.text(0); });
    }
    // Returns one page of records ordered by name, starting after `afterName`. Passing the last
    // name of a page as the next `afterName` continues without an offset, so records added or
    // removed in between do not shift the page. Arguments are appended in the order their
    // placeholders appear in the text.
    QList<StoredRecord> queryRecords(const QString &zone, const QString &recordType,
                                     const CloudQueryPredicate &predicate, const QString &afterName, int limit,
                                     const std::optional<QStringList> &keys) override
    {
        QString sql = QStringLiteral("SELECT %1 FROM records r WHERE zone = ? AND type = ? AND name > ?").arg(kRecordColumns);
        QVariantList arguments{zone, recordType, afterName};
        if (predicate.kind == CloudQueryPredicate::Kind::FieldIn) {
            // No candidates can match no record, so the answer is empty without running a query.
            // The same holds for an empty ID list below.
            if (predicate.values.isEmpty())
                return {};
            sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM fields f WHERE f.zone = r.zone AND f.name = r.name"
                                  " AND f.key = ? AND f.value IN (%1))")
                       .arg(placeholders(predicate.values.size()));
            arguments << predicate.key;
            // Only the encoded value is compared, not its kind. A reference therefore matches by
            // its target's name whether or not it is of the DeleteSelf kind.
            for (const QVariant &candidate : predicate.values)
                arguments << encodeField(candidate).second;
        } else if (predicate.kind == CloudQueryPredicate::Kind::RecordIDIn) {
            if (predicate.recordIDs.isEmpty())
                return {};
            sql += QStringLiteral(" AND name IN (%1)").arg(placeholders(predicate.recordIDs.size()));
            for (const CloudRecordID &id : predicate.recordIDs)
                arguments << id.recordName;
        }
        sql += QStringLiteral(" ORDER BY name LIMIT ?");
        arguments << limit;

        QList<StoredRecord> page = readAll<StoredRecord>(sql, arguments, recordHeader);
        // Fields are read with one query per record, after LIMIT has already cut the page down.
        for (StoredRecord &record : page)
            loadFields(zone, record, keys);
        return page;
    }
    // Merges saved and deleted records into one list ordered by sequence, at most `limit` long.
    // Deletions must lie above both bounds, so the higher one counts: with afterSequence 10 and
    // deletionsAfter 25, records start at 11 but deletions at 26.
    QList<StoredChange> changes(const QString &zone, qint64 afterSequence, qint64 deletionsAfter, int limit,
                                const std::optional<QStringList> &keys) override
    {
        QList<StoredChange> all = readAll<StoredChange>(
            QStringLiteral("SELECT %1 FROM records WHERE zone = ? AND seq > ? ORDER BY seq LIMIT ?").arg(kRecordColumns),
            {zone, afterSequence, limit}, [](const SqliteRows &rows) {
                StoredChange change;
                change.record = recordHeader(rows);
                change.recordName = change.record.recordName;
                change.recordType = change.record.recordType;
                change.sequence = change.record.sequence;
                return change;
            });
        all += readAll<StoredChange>(
            QStringLiteral("SELECT name, type, seq FROM deletions WHERE zone = ? AND seq > ? AND seq > ? ORDER BY seq LIMIT ?"),
            {zone, afterSequence, deletionsAfter, limit}, [](const SqliteRows &rows) {
                StoredChange change;
                change.deleted = true;
                change.recordName = rows.text(0);
                change.recordType = rows.text(1);
                change.sequence = rows.int64(2);
                return change;
            });
        // Each query returned its own lowest `limit` entries, so the lowest `limit` of both
        // together are present. With limit 2, records at 3 and 8 and deletions at 5 and 6 sort to
        // 3, 5, 6, 8 and are cut to 3 and 5.
        std::sort(all.begin(), all.end(),
                  [](const StoredChange &a, const StoredChange &b) { return a.sequence < b.sequence; });
        if (all.size() > limit)
            all.resize(limit);
        // Fields are loaded after the cut, so none are read for entries that were dropped. A
        // deletion has no fields left to read.
        for (StoredChange &change : all)
            if (!change.deleted)
                loadFields(zone, change.record, keys);
        return all;
    }

    QList<CloudSubscription> subscriptions() override
    {
        return readAll<CloudSubscription>(
            QStringLiteral("SELECT id, content_available FROM subscriptions ORDER BY id"), {},
            [](const SqliteRows &rows) { return CloudSubscription{rows.text(0), rows.boolean(1)}; });
    }
    void writeSubscription(const CloudSubscription &subscription) override
    {
        if (writable())
            update(QStringLiteral("INSERT OR REPLACE INTO subscriptions(id, content_available) VALUES(?, ?)"),
                   {subscription.subscriptionID, subscription.sendsContentAvailable});
    }
    void deleteSubscription(const QString &subscriptionID) override
    {
        if (writable())
            update(QStringLiteral("DELETE FROM subscriptions WHERE id = ?"), {subscriptionID});
    }

private:
    // Fills in the record's values. Without `keys` all fields are loaded, with an empty list none,
    // and otherwise just the listed ones; a listed key the record does not have is simply absent
    // from the result.
    void loadFields(const QString &zone, StoredRecord &record, const std::optional<QStringList> &keys)
    {
        QString sql = QStringLiteral("SELECT key, kind, value FROM fields WHERE zone = ? AND name = ?");
        QVariantList arguments{zone, record.recordName};
        if (keys) {
            if (keys->isEmpty())
                return;
            sql += QStringLiteral(" AND key IN (%1)").arg(placeholders(keys->size()));
            for (const QString &key : *keys)
                arguments << key;
        }
        SqliteRows rows = query(sql, arguments);
        while (rows.next())
            record.values.insert(rows.text(0), decodeField(rows, 1, 2));
        check(rows);
    }

    // Callers name T explicitly, because it cannot be deduced from a lambda passed as
    // std::function.
    template<typename T>
    QList<T> readAll(const QString &sql, const QVariantList &arguments, const std::function<T(const SqliteRows &)> &read)
    {
        QList<T> values;
        SqliteRows rows = query(sql, arguments);
        while (rows.next())
            values.append(read(rows));
        // next() gives false at the end of the rows and also on an error, so the status is checked
        // after the loop. On an error the rows read so far are still returned.
        check(rows);
        return values;
    }
    SqliteRows query(const QString &sql, const QVariantList &arguments = {})
    {
        SqliteRows rows = m_db.executeQuery(sql, arguments);
        check(rows);
        return rows;
    }
    void update(const QString &sql, const QVariantList &arguments = {})
    {
        // After the first failure no further update is run. In a write unit the transaction will
        // be rolled back anyway, and the first error stays the one reported.
        if (hasFailed())
            return;
        const SqliteStatus status = m_db.executeUpdate(sql, arguments);
        if (!status)
            m_failure = status.error;
    }
    // Keeps the first error only, since later ones are often just its consequences.
    void check(const SqliteRows &rows)
    {
        if (!rows.status() && m_failure.isEmpty())
            m_failure = rows.status().error;
    }
    // A write in a read-only unit becomes the unit's failure, so read() returns an error and the
    // call is not silently lost.
    bool writable()
    {
        if (!m_writable && m_failure.isEmpty())
            m_failure = QStringLiteral("A write was attempted in a read-only unit.");
        return m_writable;
    }

    SqliteDatabase &m_db;
    const bool m_writable;
    qint64 m_lastTaken = 0;
    QString m_failure;
};

// Only the message text arrives here, so lock conflicts are recognised by wording such as SQLite's
// "database is locked". The match is case-sensitive.
CloudError storageError(const QString &message)
{
    // Another client held the write lock for longer than the busy timeout.
    if (message.contains(QStringLiteral("locked")) || message.contains(QStringLiteral("busy")))
        return CloudError(CloudErrorCode::ZoneBusy, message);
    return CloudError(CloudErrorCode::InternalError, message);
}

} // namespace

SqliteCloudStorage::SqliteCloudStorage(QString folder)
    : m_folder(std::move(folder))
{
    // A constructor cannot return an error, so it is kept. read() and write() return it,
    // importAsset() gives nullopt and discardAssets() does nothing.
    m_openError = open();
}

SqliteCloudStorage::~SqliteCloudStorage() = default;

QString SqliteCloudStorage::databasePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("store.db"));
}

// Makes the folders, opens the database, creates and seeds the tables and reads the store's
// identity. The first two returns happen before m_queue exists, so any method that uses the queue
// has to test m_openError first.
CloudError SqliteCloudStorage::open()
{
    if (m_folder.isEmpty())
        return CloudError(CloudErrorCode::NotAuthenticated, QStringLiteral("No cloud store folder is set."));
    QDir folder(m_folder);
    if (!folder.mkpath(QStringLiteral("assets")) || !folder.mkpath(QStringLiteral("incoming")))
        return CloudError(CloudErrorCode::InternalError,
                          QStringLiteral("The cloud store folder %1 cannot be made.").arg(m_folder));
    m_queue = std::make_unique<SqliteQueue>(databasePath());

    SqliteStatus status;
    // Runs outside a transaction because SQLite cannot switch to WAL inside one.
    const SqliteStatus ran = m_queue->inDatabase([&](SqliteDatabase &db) {
        // WAL lets other processes read while one writes; it is a property of the file, so
        // setting it again on a later open changes nothing.
        SqliteRows mode = db.executeQuery(QStringLiteral("PRAGMA journal_mode=WAL"));
        mode.next();
        if (!mode.status())
            status = mode.status();
    });
    if (!ran)
        status = ran;
    if (status) {
        const SqliteStatus made = m_queue->inTransaction([&](SqliteDatabase &db) {
            // Several clients may open a new folder at once: every step tolerates a store that
            // another one has just made.
            if (SqliteStatus schema = db.executeStatements(kSchema); !schema) {
                status = schema;
                return false;
            }
            // New random IDs are made on every open, but INSERT OR IGNORE drops them when the
            // store already has its own.
            const QVariantList defaults{QStringLiteral("store_id"), Uuid::randomString(), QStringLiteral("user_record_name"),
                                        newUserRecordName(), QStringLiteral("sequence"), 0, QStringLiteral("schema_version"), 1};
            if (SqliteStatus seeded = db.executeUpdate(
                    QStringLiteral("INSERT OR IGNORE INTO meta(key, value) VALUES(?, ?), (?, ?), (?, ?), (?, ?)"), defaults);
                !seeded) {
                status = seeded;
                return false;
            }
            // The IDs are read back rather than taken from the defaults above, since the stored
            // ones may come from an earlier open or from another client.
            SqliteRows rows = db.executeQuery(QStringLiteral("SELECT key, value FROM meta"));
            while (rows.next()) {
                if (rows.text(0) == QLatin1String("store_id"))
                    m_storeID = rows.text(1);
                else if (rows.text(0) == QLatin1String("user_record_name"))
                    m_userRecordName = rows.text(1);
            }
            return rows.status().ok;
        });
        // An error noted inside the transaction is more exact than the transaction's own result,
        // so it is not overwritten.
        if (status && !made)
            status = made;
    }
    if (!status || m_storeID.isEmpty() || m_userRecordName.isEmpty())
        return CloudError(CloudErrorCode::InternalError,
                          QStringLiteral("The cloud store in %1 cannot be opened: %2").arg(m_folder, status.error));
    removeStaleIncomingFolders();
    return {};
}

void SqliteCloudStorage::removeStaleIncomingFolders()
{
    // Left behind by clients that ended in the middle of an operation.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-kStaleIncomingMs);
    const QFileInfoList entries = QDir(incomingFolder()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        if (entry.lastModified() < cutoff)
            QDir(entry.filePath()).removeRecursively();
}

CloudError SqliteCloudStorage::read(const std::function<void(CloudStorageUnit &)> &unit)
{
    if (m_openError)
        return m_openError;
    QString failure;
    const SqliteStatus status = m_queue->inDatabase([&](SqliteDatabase &db) {
        // One read transaction, so every query of the unit sees the same snapshot.
        if (SqliteStatus begun = db.executeUpdate(QStringLiteral("BEGIN")); !begun) {
            // Without a transaction the unit would have no stable snapshot, so its callback is not
            // run at all.
            failure = begun.error;
            return;
        }
        SqliteUnit sqliteUnit(db, false);
        unit(sqliteUnit);
        failure = sqliteUnit.failureMessage();
        // Runs even when the unit failed: the connection must leave the transaction, or the next
        // BEGIN on it would be refused.
        db.executeUpdate(QStringLiteral("COMMIT"));
    });
    if (!status)
        return storageError(status.error);
    if (!failure.isEmpty())
        return storageError(failure);
    return {};
}

// Runs the callback in one write transaction, which is committed only if the unit has no failure.
// The commit comes after the callback, so the caller must not rely on what the callback worked out
// until this returns without an error.
CloudError SqliteCloudStorage::write(const QString &clientID, const std::function<void(CloudStorageUnit &)> &unit)
{
    if (m_openError)
        return m_openError;
    // Assets the write may refer to reach the disk before the records that refer to them.
    if (m_assetsAwaitSync.exchange(false)) {
        // The flag was cleared before the sync starts. An asset copied in while it runs sets the
        // flag again and is synced by the next write; clearing it afterwards would lose that mark.
        // If the sync fails, the flag is set again for the next attempt.
        if (const Outcome synced = Files::syncFileSystem(QDir(m_folder).filePath(QStringLiteral("assets"))); !synced) {
            m_assetsAwaitSync = true;
            return storageError(synced.error());
        }
    }
    QString failure;
    const SqliteStatus status = m_queue->inTransaction([&](SqliteDatabase &db) {
        SqliteUnit sqliteUnit(db, true);
        unit(sqliteUnit);
        // A write that took no sequence, such as one that only changes subscriptions, is not
        // logged.
        if (!sqliteUnit.hasFailed() && sqliteUnit.lastTakenSequence() > 0) {
            // Tell the other clients (CloudChangeWatcher) that this client changed data.
            db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO commits(seq, client) VALUES(?, ?)"),
                             {sqliteUnit.lastTakenSequence(), clientID});
            // Keeps the newest kCommitsKept rows. If that were 3, with sequences 10, 9, 8 and 7,
            // OFFSET 3 finds 7 and rows up to 7 go. With too few rows the subquery gives NULL and
            // nothing is deleted.
            db.executeUpdate(QStringLiteral("DELETE FROM commits WHERE seq <="
                                            " (SELECT seq FROM commits ORDER BY seq DESC LIMIT 1 OFFSET ?)"),
                             {kCommitsKept});
        }
        failure = sqliteUnit.failureMessage();
        return failure.isEmpty();
    });
    if (!failure.isEmpty())
        return storageError(failure);
    if (!status)
        return storageError(status.error);
    return {};
}

// Copies a file in under a new random key. The database does not know the key yet, so one that
// ends up unused must be given to discardAssets() for its file to be removed.
std::optional<QString> SqliteCloudStorage::importAsset(const QString &sourcePath)
{
    if (m_openError || !QFileInfo(sourcePath).isFile())
        return std::nullopt;
    const QString key = Uuid::randomString();
    // No disk sync per file: the next write, which is what makes the asset referenced, syncs
    // every asset imported before it at once.
    if (!Files::copyFileWithoutSync(sourcePath, assetFilePath(key)))
        return std::nullopt;
    // Set only after the copy is complete. Set earlier, a write in another thread could clear it
    // and sync before the file was there.
    m_assetsAwaitSync = true;
    return key;
}

QString SqliteCloudStorage::assetFilePath(const QString &key) const
{
    return QDir(m_folder).filePath(QStringLiteral("assets/") + key);
}

QString SqliteCloudStorage::incomingFolder() const
{
    return QDir(m_folder).filePath(QStringLiteral("incoming"));
}

// Lists the keys as dead and removes the files of those whose grace period is over. There is no
// timer: a key listed now has its file removed by some later call that brings keys of its own.
void SqliteCloudStorage::discardAssets(const QStringList &keys)
{
    if (m_openError || keys.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList expired;
    m_queue->inTransaction([&](SqliteDatabase &db) {
        for (const QString &key : keys)
            db.executeUpdate(QStringLiteral("INSERT OR REPLACE INTO dead_assets(key, freed_ms) VALUES(?, ?)"), {key, now});
        // With a grace of 60,000 ms, a key freed at 100,000 is still kept at 160,000 and expires
        // from 160,001 on.
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT key FROM dead_assets WHERE freed_ms < ?"),
                                          {now - kDeadAssetGraceMs});
        while (rows.next())
            expired.append(rows.text(0));
        // Ends the read before its rows are deleted and the transaction is committed.
        rows.close();
        db.executeUpdate(QStringLiteral("DELETE FROM dead_assets WHERE freed_ms < ?"), {now - kDeadAssetGraceMs});
        return true;
    });
    // Files are removed after the transaction, so other writers do not wait for the lock
    // meanwhile.
    for (const QString &key : expired)
        QFile::remove(assetFilePath(key));
}

} // namespace velto::platform::cloud
