#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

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
    // forSortTitle() as bytes that sort as the titles compare without regard to case (see
    // qmr::string::caseInsensitiveSortKey); kept with the sort title.
    const QByteArray &forSortTitleKey() const;

    // The title with its sort title and sort key, to give another row of the same title without
    // making them again.
    struct TitleKeys
    {
        QString title;
        QString sortTitle;
        QByteArray sortKey;
    };
    TitleKeys titleKeys() const;
    void setTitleKeys(const TitleKeys &keys);

private:
    void makeForSortTitle() const;

    mutable QString m_forSortTitle;
    mutable std::optional<QByteArray> m_forSortTitleKey; // made on first use
    mutable QString m_forSortTitleSource;
    mutable bool m_forSortTitleMade = false;
};
