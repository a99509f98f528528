#pragma once

#include "platform/cloud/CloudRecordID.h"
#include "platform/cloud/CloudRecordValues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace velto::platform::cloud {

// The predicates a query may use: every record of the type; records whose field `key` holds one
// of `values` (integers or texts, "aid IN …"); records whose identifier is one of `recordIDs`
// ("recordID IN …" over references).
struct CloudQueryPredicate
{
    enum class Kind { All, FieldIn, RecordIDIn };

    Kind kind = Kind::All;
    QString key;
    QVariantList values;
    QList<CloudRecordID> recordIDs;

    static CloudQueryPredicate all() { return {}; }
    static CloudQueryPredicate fieldIn(QString key, QVariantList values);
    static CloudQueryPredicate recordIDIn(QList<CloudRecordID> recordIDs);
    static CloudQueryPredicate recordIDIn(const QList<CloudReference> &references);
};

// Where a query goes on: the query itself and the last record name delivered. Results come in
// record-name order, so a cursor stays valid while records are added or removed meanwhile.
struct CloudQueryCursor
{
    QString recordType;
    CloudZoneID zoneID;
    CloudQueryPredicate predicate;
    std::optional<QStringList> desiredKeys;
    QString afterRecordName;
};

} // namespace velto::platform::cloud
