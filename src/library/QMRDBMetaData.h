#pragma once

#include "library/QMRDBBaseData.h"

// One file of the library's metadata folder.
class QMRDBMetaData : public QMRDBRecord<QMRDBMetaData>
{
public:
    static constexpr const char *kClassName = "QMRDBMetaData";
    static const QMRDBFieldList &fieldList();

    QMRDBMetaData() = default;
    explicit QMRDBMetaData(const QString &name) : fileName(name) {}

    QString fileName; // the file's name in the metadata folder; may be absent

    QString ckRecordUUID() const override;
};
