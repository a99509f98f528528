#pragma once

#include <QString>

// One row of a document list: a document row or a group header.
class QMRListDataItem
{
public:
    QMRListDataItem() = default;
    virtual ~QMRListDataItem() = default;

    bool isGroup = false;            // the row is a group header
    bool isSearchHeader = false;     // the header row of search results
    bool isSearchKeyInTitle = false; // a search keyword is in the title
    QString title;
    QString content; // one-line excerpt

    // The title with every digit run padded for a natural order; made from the title on first use
    // (and again after the title changed).
    QString forSortTitle() const;

private:
    mutable QString m_forSortTitle;
    mutable QString m_forSortTitleSource;
    mutable bool m_forSortTitleMade = false;
};
