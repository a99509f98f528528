#pragma once

#include "library/QMRDBBaseData.h"

// One tag: a row of the table `tag`.
class QMRDBTag : public QMRDBRecord<QMRDBTag>
{
public:
    static constexpr const char *kClassName = "QMRDBTag";
    static const QMRDBFieldList &fieldList();

    QMRDBTag() = default;
    QMRDBTag(qint64 tagUUID, const QString &tagName) : uuid(tagUUID), name(tagName) {}

    qint64 uuid = 0; // the tag's identifier
    QString name;    // the tag's text

    QString ckRecordUUID() const override;
};
