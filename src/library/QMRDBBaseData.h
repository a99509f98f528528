#pragma once

#include "library/QMRDBField.h"
#include "platform/ArchivableRecord.h"

#include <QHashFunctions>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// The base of the library records: the in-memory form of one row of the library database, or of
// one entry that the library owes the cloud database.
//
// Every record class lists its persisted properties once (`fields()`, in key order), and copying,
// archiving, the cloud field set and the cloud reader all walk that list by key. A record class
// therefore consists of its data members, its field list, its record name (`ckRecordUUID`) and,
// where reading back from a cloud record differs from the plain walk, its own reader.
//
// Equality follows the record name alone: records of one class with the same identifying fields
// are the same record whatever their other fields hold, and classes never collide because each
// has its own name prefix. Hashes derive from the record name.
//
// Threading: records carry no lock; code that shares records between threads serialises the
// access (the database queue of QMRDBManager, the lock of QMRWaitForSyncData).
class QMRDBBaseData : public velto::platform::ArchivableRecord
{
public:
    using Ptr = std::shared_ptr<QMRDBBaseData>;

    ~QMRDBBaseData() override = default;

    // The record's name in the cloud database. The base answers a new random UUID on every call,
    // so the base itself never serves as a record.
    virtual QString ckRecordUUID() const;
    // The persisted property names in their fixed order.
    QStringList mutableKeys() const;
    // The keys the sync engine asks the cloud database for: the same list.
    QStringList codingAllKeys() const { return mutableKeys(); }

    // A new record of this record's own class with every persisted property copied.
    Ptr copy() const;
    // Key to value for every persisted property: the field set of the record's cloud record.
    QVariantMap ckConverToDictionaryData() const;
    // Reads the persisted properties back from a cloud record's fields (key to value). A missing
    // number reads as 0 (NO), a missing text leaves the text absent. Asset fields arrive as the
    // local path of the downloaded file (text). Null changes nothing.
    virtual void ckSetupDataWithRecord(const QVariantMap *recordFields);

    // Key-value access over the field list; an unknown key reads as an invalid QVariant and
    // writes nothing (answering false).
    QVariant valueForKey(const QString &key) const;
    bool setValueForKey(const QString &key, const QVariant &value);
    // The field description of a key, or null.
    const QMRDBField *fieldForKey(const QString &key) const;
    virtual const QMRDBFieldList &fields() const;

    bool isEqual(const QMRDBBaseData *other) const;

    // The classes a reader of archived records allows: the base class, which covers every
    // record class (plain lists, texts and numbers are always allowed).
    static QStringList secureCodingClassArr();
    // Registers the record classes with the archive registry; safe to call any number of times
    // from any thread.
    static void registerArchiveClasses();

    // ArchivableRecord: archives hold the persisted properties under their keys; reading sets
    // each key the archive holds with a value of the right kind and leaves the others as made.
    QString archiveClassName() const override = 0;
    QVariantMap archiveFields() const override { return ckConverToDictionaryData(); }
    void restoreArchiveFields(const QVariantMap &fields) override;

protected:
    QMRDBBaseData() = default;
    QMRDBBaseData(const QMRDBBaseData &) = default;
    QMRDBBaseData &operator=(const QMRDBBaseData &) = default;

    virtual Ptr makeEmpty() const = 0;
    // The plain walk of ckSetupDataWithRecord, for readers that add to it.
    void readFieldsFromRecord(const QVariantMap &recordFields);
};

inline bool operator==(const QMRDBBaseData &a, const QMRDBBaseData &b)
{
    return a.isEqual(&b);
}

inline size_t qHash(const QMRDBBaseData &record, size_t seed = 0)
{
    return qHash(record.ckRecordUUID(), seed);
}

// Whether two record pointers name the same record (both null counts as the same).
bool qmrSameRecord(const QMRDBBaseData::Ptr &a, const QMRDBBaseData::Ptr &b);

// The common part of every concrete record class: its archive class name, its empty instance and
// a typed copy. `Derived` declares `static constexpr const char *kClassName` and
// `static const QMRDBFieldList &fieldList()`.
template<class Derived>
class QMRDBRecord : public QMRDBBaseData
{
public:
    QString archiveClassName() const override { return QString::fromLatin1(Derived::kClassName); }
    const QMRDBFieldList &fields() const override { return Derived::fieldList(); }
    std::shared_ptr<Derived> copied() const { return std::static_pointer_cast<Derived>(copy()); }

protected:
    Ptr makeEmpty() const override { return std::make_shared<Derived>(); }
};
