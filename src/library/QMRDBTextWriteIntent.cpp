/*
 * Lists the fields an intent is stored with and derives its name from the document's record name,
 * so intents for the same document share one name.
 */
#include "library/QMRDBTextWriteIntent.h"

#include "library/QMRDBArticle.h"

const QMRDBFieldList &QMRDBTextWriteIntent::fieldList()
{
    using R = QMRDBTextWriteIntent;
    static const QMRDBFieldList fields = {
        qmrDBField("articleUUID", &R::articleUUID),
        qmrDBField("filePath", &R::filePath),
        qmrDBField("isNew", &R::isNew),
        qmrDBField("fileSizeBefore", &R::fileSizeBefore),
        qmrDBField("fileModifiedBefore", &R::fileModifiedBefore),
    };
    return fields;
}

QString QMRDBTextWriteIntent::nameFor(const QString &articleRecordName)
{
    return QStringLiteral("text-write-") + articleRecordName;
}

QString QMRDBTextWriteIntent::ckRecordUUID() const
{
    // Asking a temporary article for the record name keeps that format in QMRDBArticle; only the
    // uuid is filled in.
    QMRDBArticle article;
    article.uuid = articleUUID;
    return nameFor(article.ckRecordUUID());
}
