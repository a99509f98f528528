/*
 * Describes a marker that holds a document's uuid and is named from it, so marking a document
 * twice gives equal records.
 */
#include "library/QMRDBArticleMediaNeedSync.h"

const QMRDBFieldList &QMRDBArticleMediaNeedSync::fieldList()
{
    using R = QMRDBArticleMediaNeedSync;
    static const QMRDBFieldList fields = {
        qmrDBField("aid", &R::aid),
    };
    return fields;
}

QString QMRDBArticleMediaNeedSync::ckRecordUUID() const
{
    return QStringLiteral("docs_media_need_sync-%1").arg(aid);
}
