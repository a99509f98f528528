/*
 * Lists the stored fields of a tag-document pair and names its record from both ids: 5 and 70 give
 * `tag_art-5-70`.
 */
#include "library/QMRDBTagArticle.h"

const QMRDBFieldList &QMRDBTagArticle::fieldList()
{
    using R = QMRDBTagArticle;
    static const QMRDBFieldList fields = {
        qmrDBField("rid", &R::rid),
        qmrDBField("aid", &R::aid),
    };
    return fields;
}

QString QMRDBTagArticle::ckRecordUUID() const
{
    return QStringLiteral("tag_art-%1-%2").arg(rid).arg(aid);
}
