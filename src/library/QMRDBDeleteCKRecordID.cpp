/*
 * Holds the name of a cloud record to delete and answers it unprefixed as its own, so the deletion
 * equals the record it removes.
 */
#include "library/QMRDBDeleteCKRecordID.h"

const QMRDBFieldList &QMRDBDeleteCKRecordID::fieldList()
{
    using R = QMRDBDeleteCKRecordID;
    static const QMRDBFieldList fields = {
        qmrDBField("ckRecordIDName", &R::ckRecordIDName, true),
    };
    return fields;
}

QString QMRDBDeleteCKRecordID::ckRecordUUID() const
{
    return ckRecordIDName;
}
