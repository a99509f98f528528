/*
 * Implements copying, cloud conversion, key access and archive restoring once for the record
 * classes, by walking the list that the virtual fields() returns. Values travel as QVariants
 * through each field's get and set, so a property left out of the list is silently skipped by all
 * of these. Equality ignores the list and compares the names from ckRecordUUID(). Asking for the
 * allowed archive classes also registers them, so a reader that starts there finds them known.
 */
#include "library/QMRDBBaseData.h"

#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMedia.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBDeleteCKRecordID.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"
#include "library/QMRDBTextWriteIntent.h"
#include "platform/ArchiveRegistry.h"
#include "platform/Uuid.h"

#include <mutex>

namespace {

constexpr const char *kBaseClassName = "QMRDBBaseData";

} // namespace

QString QMRDBBaseData::ckRecordUUID() const
{
    return velto::platform::Uuid::randomString();
}

QStringList QMRDBBaseData::mutableKeys() const
{
    QStringList keys;
    for (const QMRDBField &field : fields())
        keys.append(field.key);
    return keys;
}

const QMRDBFieldList &QMRDBBaseData::fields() const
{
    static const QMRDBFieldList none;
    return none;
}

QMRDBBaseData::Ptr QMRDBBaseData::copy() const
{
    // makeEmpty() gives the concrete class, which the field setters need because they cast the
    // record to it. Members outside the field list keep their defaults in the copy.
    Ptr record = makeEmpty();
    for (const QMRDBField &field : fields())
        field.set(*record, field.get(*this));
    return record;
}

QVariantMap QMRDBBaseData::ckConverToDictionaryData() const
{
    QVariantMap dictionary;
    for (const QMRDBField &field : fields())
        dictionary.insert(field.key, field.get(*this));
    return dictionary;
}

void QMRDBBaseData::ckSetupDataWithRecord(const QVariantMap *recordFields)
{
    if (recordFields)
        readFieldsFromRecord(*recordFields);
}

void QMRDBBaseData::readFieldsFromRecord(const QVariantMap &recordFields)
{
    for (const QMRDBField &field : fields()) {
        const QVariant value = recordFields.value(field.key);
        // A missing or wrongly typed value is written as an invalid QVariant, which resets a
        // number to 0 and a text to null. No old value survives, unlike in restoreArchiveFields().
        field.set(*this, field.accepts(value) ? value : QVariant());
    }
}

QVariant QMRDBBaseData::valueForKey(const QString &key) const
{
    const QMRDBField *field = fieldForKey(key);
    return field ? field->get(*this) : QVariant();
}

bool QMRDBBaseData::setValueForKey(const QString &key, const QVariant &value)
{
    const QMRDBField *field = fieldForKey(key);
    if (!field)
        return false;
    // The kind is not checked here, so true means only that the key exists: "abc" written to an
    // integer field stores 0.
    field->set(*this, value);
    return true;
}

const QMRDBField *QMRDBBaseData::fieldForKey(const QString &key) const
{
    for (const QMRDBField &field : fields()) {
        // The pointer leads into the class's static field list, so the caller must not delete it.
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

bool QMRDBBaseData::isEqual(const QMRDBBaseData *other) const
{
    return other && other->ckRecordUUID() == ckRecordUUID();
}

void QMRDBBaseData::restoreArchiveFields(const QVariantMap &archived)
{
    for (const QMRDBField &field : fields()) {
        const auto found = archived.constFind(field.key);
        // accepts() also lets an invalid value through, so isValid() is tested separately;
        // otherwise such an entry would reset the property instead of leaving it as made.
        if (found != archived.constEnd() && found->isValid() && field.accepts(*found))
            field.set(*this, *found);
    }
}

QStringList QMRDBBaseData::secureCodingClassArr()
{
    registerArchiveClasses();
    return {QString::fromLatin1(kBaseClassName)};
}

namespace {

template<class Record>
void registerRecord(velto::platform::ArchiveRegistry &registry)
{
    registry.registerClass<Record>(QString::fromLatin1(Record::kClassName), QString::fromLatin1(kBaseClassName));
}

} // namespace

void QMRDBBaseData::registerArchiveClasses()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait for it to finish, so none goes on with a
    // half-filled registry. The base is registered before the classes that name it.
    std::call_once(once, [] {
        auto &registry = velto::platform::ArchiveRegistry::shared();
        registry.registerAbstractClass(QString::fromLatin1(kBaseClassName));
        registerRecord<QMRDBArticle>(registry);
        registerRecord<QMRDBCat>(registry);
        registerRecord<QMRDBTag>(registry);
        registerRecord<QMRDBCatArticle>(registry);
        registerRecord<QMRDBTagArticle>(registry);
        registerRecord<QMRDBArticleMedia>(registry);
        registerRecord<QMRDBArticleMediaNeedSync>(registry);
        registerRecord<QMRDBMetaData>(registry);
        registerRecord<QMRDBDeleteCKRecordID>(registry);
        registerRecord<QMRDBTextWriteIntent>(registry);
    });
}

bool qmrSameRecord(const QMRDBBaseData::Ptr &a, const QMRDBBaseData::Ptr &b)
{
    // One null and one record differ; past this check both pointers can be dereferenced.
    if (!a || !b)
        return !a && !b;
    return a->isEqual(b.get());
}
