#pragma once

#include "library/QMRDBArticle.h"
#include "library/QMRListDataItem.h"

#include <QList>

#include <memory>

// One row of the library document list: a document with its category and tag uuids, or (made
// plain) a group header.
class QMRLibraryListDataItem : public QMRListDataItem
{
public:
    using Ptr = std::shared_ptr<QMRLibraryListDataItem>;

    std::shared_ptr<QMRDBArticle> art;
    QList<qint64> catsIIDS;
    QList<qint64> tagsIIDS;
    qint64 groupCatUUID = 0; // the category under whose header the row stands
};
