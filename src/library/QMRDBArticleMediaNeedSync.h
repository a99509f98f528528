#pragma once

#include "library/QMRDBBaseData.h"

// A queue marker: the media folder of a document must be compared with the cloud.
class QMRDBArticleMediaNeedSync : public QMRDBRecord<QMRDBArticleMediaNeedSync>
{
public:
    static constexpr const char *kClassName = "QMRDBArticleMediaNeedSync";
    static const QMRDBFieldList &fieldList();

    QMRDBArticleMediaNeedSync() = default;
    explicit QMRDBArticleMediaNeedSync(qint64 articleUUID) : aid(articleUUID) {}

    qint64 aid = 0; // the document's uuid

    QString ckRecordUUID() const override;
};
