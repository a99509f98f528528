/*
 * Describes a link by its category and document uuids and is named from both, so duplicate rows
 * give equal records.
 */
#include "library/QMRDBCatArticle.h"

const QMRDBFieldList &QMRDBCatArticle::fieldList()
{
    using R = QMRDBCatArticle;
    static const QMRDBFieldList fields = {
        qmrDBField("rid", &R::rid),
        qmrDBField("aid", &R::aid),
    };
    return fields;
}

QString QMRDBCatArticle::ckRecordUUID() const
{
    // The category comes first: category 3 with document 8 gives cat_art-3-8.
    return QStringLiteral("cat_art-%1-%2").arg(rid).arg(aid);
}
