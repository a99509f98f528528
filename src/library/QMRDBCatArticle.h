#pragma once

#include "library/QMRDBBaseData.h"

// One document's membership in one category: a row of the table `cat_article`.
class QMRDBCatArticle : public QMRDBRecord<QMRDBCatArticle>
{
public:
    static constexpr const char *kClassName = "QMRDBCatArticle";
    static const QMRDBFieldList &fieldList();

    QMRDBCatArticle() = default;
    QMRDBCatArticle(qint64 catUUID, qint64 articleUUID) : rid(catUUID), aid(articleUUID) {}

    qint64 rid = 0; // the category's uuid
    qint64 aid = 0; // the document's uuid

    QString ckRecordUUID() const override;
};
