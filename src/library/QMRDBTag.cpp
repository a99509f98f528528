/*
 * Describes a tag's two fields and builds its record identifier from the number: uuid 42 gives
 * "tag-42".
 */
#include "library/QMRDBTag.h"

const QMRDBFieldList &QMRDBTag::fieldList()
{
    using R = QMRDBTag;
    static const QMRDBFieldList fields = {
        qmrDBField("uuid", &R::uuid),
        qmrDBField("name", &R::name),
    };
    return fields;
}

QString QMRDBTag::ckRecordUUID() const
{
    return QStringLiteral("tag-%1").arg(uuid);
}
