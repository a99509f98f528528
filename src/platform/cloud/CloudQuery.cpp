/*
 * Builds query predicates: each starts from the default, which matches every record of the type,
 * then gets its kind and only the fields that kind uses.
 */
#include "platform/cloud/CloudQuery.h"

namespace velto::platform::cloud {

CloudQueryPredicate CloudQueryPredicate::fieldIn(QString key, QVariantList values)
{
    CloudQueryPredicate predicate;
    predicate.kind = Kind::FieldIn;
    predicate.key = std::move(key);
    predicate.values = std::move(values);
    return predicate;
}

CloudQueryPredicate CloudQueryPredicate::recordIDIn(QList<CloudRecordID> recordIDs)
{
    CloudQueryPredicate predicate;
    predicate.kind = Kind::RecordIDIn;
    predicate.recordIDs = std::move(recordIDs);
    return predicate;
}

CloudQueryPredicate CloudQueryPredicate::recordIDIn(const QList<CloudReference> &references)
{
    // References are reduced to the identifiers they point to, in the same order and with
    // duplicates kept.
    QList<CloudRecordID> ids;
    ids.reserve(references.size());
    for (const CloudReference &reference : references)
        ids.append(reference.recordID);
    return recordIDIn(std::move(ids));
}

} // namespace velto::platform::cloud
