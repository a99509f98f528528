/*
 * Describes a metadata record's one field and prefixes its file name to form the record
 * identifier: "a.txt" gives "metadata-a.txt".
 */
#include "library/QMRDBMetaData.h"

const QMRDBFieldList &QMRDBMetaData::fieldList()
{
    using R = QMRDBMetaData;
    static const QMRDBFieldList fields = {
        qmrDBField("fileName", &R::fileName, true),
    };
    return fields;
}

QString QMRDBMetaData::ckRecordUUID() const
{
    return QStringLiteral("metadata-") + fileName;
}
