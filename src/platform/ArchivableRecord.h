#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace velto::platform {

// A record object that SecureArchive can write and read back: it names its class (registered
// with ArchiveRegistry) and hands over its persisted fields as a key-to-value map. Field values
// are those an archive holds (numbers, text, bytes, dates, lists, maps) and nested records.
//
// Threading: an archive reads and writes a record on the caller's thread; a record shared
// between threads needs its owner's lock around archiving.
class ArchivableRecord
{
public:
    virtual ~ArchivableRecord() = default;

    // The name the record's class is registered and archived under.
    virtual QString archiveClassName() const = 0;
    // The persisted fields, by key.
    virtual QVariantMap archiveFields() const = 0;
    // Takes the fields back from an archive on a freshly made record. Keys may be missing (an
    // older file) and values of an unexpected kind; the record keeps its defaults for those.
    virtual void restoreArchiveFields(const QVariantMap &fields) = 0;
};

using ArchivableRecordPtr = std::shared_ptr<ArchivableRecord>;

// A record as a value that lists and maps of an archive can hold.
inline QVariant archivedRecordValue(const ArchivableRecordPtr &record)
{
    return QVariant::fromValue(record);
}

// A text field as an archive value: an absent (null) text is archived as null, so that it reads
// back absent rather than empty.
inline QVariant archivedTextValue(const QString &text)
{
    return text.isNull() ? QVariant::fromValue(nullptr) : QVariant(text);
}

// Takes a text field from archived fields; the field keeps its value when the archive holds
// something other than a text under the key.
inline void readArchivedText(const QVariantMap &fields, const QString &key, QString &field)
{
    const QVariant value = fields.value(key);
    if (value.typeId() == QMetaType::QString)
        field = value.toString();
}

// The record of a given class inside an archive value; null when the value holds no record of
// that class.
template<class Record>
std::shared_ptr<Record> archivedRecord(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<ArchivableRecordPtr>())
        return nullptr;
    return std::dynamic_pointer_cast<Record>(value.value<ArchivableRecordPtr>());
}

} // namespace velto::platform

Q_DECLARE_METATYPE(velto::platform::ArchivableRecordPtr)
