/*
 * Keeps a record's field values in their stored form and tracks which keys a save has to send.
 * setValue() passes values through normalizedValue() and marks the key, while fromServer() fills a
 * record without marking anything. markSaved() closes the cycle by forgetting the marks and taking
 * over the server's new tag and date.
 */
#include "platform/cloud/CloudRecord.h"

#include <algorithm>

namespace velto::platform::cloud {

CloudRecord::CloudRecord(QString recordType, CloudRecordID recordID)
    : m_recordType(std::move(recordType))
    , m_recordID(std::move(recordID))
{
}

std::optional<QVariant> CloudRecord::normalizedValue(const QVariant &value)
{
    // Bool true becomes qint64 1 and Int 5 becomes qint64 5, so the integer type that went in
    // cannot be told from the stored value.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The cast keeps the 64 bits, so an unsigned value above the qint64 maximum is stored as a
        // negative number.
        return QVariant::fromValue<qint64>(static_cast<qint64>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    default:
        break;
    }
    if (holdsAsset(value)
        || holdsReference(value))
        return value;
    return std::nullopt;
}

bool CloudRecord::setValue(const QString &key, const QVariant &value)
{
    if (key.isEmpty())
        return false;
    // The key is marked even when this record holds no such field: a record fetched with a few
    // keys may lack a field that the server still has, and the mark is what carries the removal
    // there.
    if (!value.isValid() || value.isNull()) {
        m_values.remove(key);
        m_changedKeys.insert(key);
        return true;
    }
    const std::optional<QVariant> stored = normalizedValue(value);
    if (!stored)
        return false;
    m_values.insert(key, *stored);
    m_changedKeys.insert(key);
    return true;
}

QStringList CloudRecord::changedKeys() const
{
    // A QSet has no fixed order; sorting gives the same list for the same set of changes.
    QStringList keys(m_changedKeys.begin(), m_changedKeys.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

CloudRecord CloudRecord::fromServer(QString recordType, CloudRecordID recordID, QVariantMap values,
                                    QString changeTag, QDateTime modificationDate)
{
    CloudRecord record(std::move(recordType), std::move(recordID));
    // The values bypass setValue(), so they are neither normalized nor marked and must already be
    // in stored form.
    record.m_values = std::move(values);
    record.m_changeTag = std::move(changeTag);
    record.m_modificationDate = std::move(modificationDate);
    return record;
}

void CloudRecord::markSaved(const QString &changeTag, const QDateTime &modificationDate)
{
    m_changedKeys.clear();
    m_changeTag = changeTag;
    m_modificationDate = modificationDate;
}

} // namespace velto::platform::cloud
