#pragma once

#include "library/QMRDBBaseData.h"

// One tag of one document: a row of the table `tag_article`.
class QMRDBTagArticle : public QMRDBRecord<QMRDBTagArticle>
{
public:
    static constexpr const char *kClassName = "QMRDBTagArticle";
    static const QMRDBFieldList &fieldList();

    QMRDBTagArticle() = default;
    QMRDBTagArticle(qint64 tagUUID, qint64 articleUUID) : rid(tagUUID), aid(articleUUID) {}

    qint64 rid = 0; // the tag's uuid
    qint64 aid = 0; // the document's uuid

    QString ckRecordUUID() const override;
};
