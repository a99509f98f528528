#pragma once

#include "library/QMRDBBaseData.h"

// A cloud record that must be deleted, by its record name.
class QMRDBDeleteCKRecordID : public QMRDBRecord<QMRDBDeleteCKRecordID>
{
public:
    static constexpr const char *kClassName = "QMRDBDeleteCKRecordID";
    static const QMRDBFieldList &fieldList();

    QMRDBDeleteCKRecordID() = default;
    // A null name leaves the record name unset.
    explicit QMRDBDeleteCKRecordID(const QString &recordName) : ckRecordIDName(recordName) {}

    QString ckRecordIDName; // the cloud record's name; may be absent

    QString ckRecordUUID() const override;
    // Deletions are never read back from cloud records.
    void ckSetupDataWithRecord(const QVariantMap *) override {}
};
