#pragma once

#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudRecordValues.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace velto::platform::cloud {

// One record of the cloud database: a type, an identifier and field values by key.
//
// Values are 64-bit integers (booleans and smaller integers are widened), doubles, texts, bytes,
// CloudAsset and CloudReference; setting an invalid or null QVariant removes the field.
//
// The record remembers which keys were set since it came from the server (all keys of a new
// record). Saving sends only those: the server applies them onto its copy and keeps the other
// fields, so a record fetched with a few desired keys can be saved back without losing the rest.
// The change tag is the server's version of the record at the fetch; a save fails with
// ServerRecordChanged when the server's copy has another tag by then.
class CloudRecord
{
public:
    CloudRecord() = default;
    CloudRecord(QString recordType, CloudRecordID recordID);

    bool isValid() const { return !m_recordType.isEmpty() && m_recordID.isValid(); }
    const QString &recordType() const { return m_recordType; }
    const CloudRecordID &recordID() const { return m_recordID; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QVariant value(const QString &key) const { return m_values.value(key); }
    // Answers false, changing nothing, for a value of a type records cannot hold.
    bool setValue(const QString &key, const QVariant &value);
    QStringList allKeys() const { return m_values.keys(); }
    const QVariantMap &values() const { return m_values; }

    QStringList changedKeys() const;
    bool isChanged(const QString &key) const { return m_changedKeys.contains(key); }

    // Server state: empty / invalid on a record that was never saved.
    const QString &recordChangeTag() const { return m_changeTag; }
    const QDateTime &modificationDate() const { return m_modificationDate; }

    // For stores: a record as the server holds it (nothing marked changed).
    static CloudRecord fromServer(QString recordType, CloudRecordID recordID, QVariantMap values,
                                  QString changeTag, QDateTime modificationDate);
    // For stores: the client's record after a successful save.
    void markSaved(const QString &changeTag, const QDateTime &modificationDate);

    // Whether a value of this type can be stored, and its stored form (integers widened).
    static std::optional<QVariant> normalizedValue(const QVariant &value);

private:
    QString m_recordType;
    CloudRecordID m_recordID;
    QVariantMap m_values;
    QSet<QString> m_changedKeys;
    QString m_changeTag;
    QDateTime m_modificationDate;
};

} // namespace velto::platform::cloud
