#pragma once

#include <QString>

// One row of a document list: a document row or a group header.
class QMRListDataItem
{
public:
    QMRListDataItem() = default;
    virtual ~QMRListDataItem() = default;

    bool isGroup = false; // the row is a group header
    QString title;
};
