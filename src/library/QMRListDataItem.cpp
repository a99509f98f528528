/*
 * Derives a row's sort title and byte key on demand and keeps them with the title they came from,
 * so that a change of the public title is noticed at the next read.
 */
#include "library/QMRListDataItem.h"

#include "foundation/helpers/StringHelpers.h"

void QMRListDataItem::makeForSortTitle() const
{
    // The flag matters for an empty title, which equals the source before anything was made.
    if (m_forSortTitleMade && m_forSortTitleSource == title)
        return;
    m_forSortTitle = qmr::string::stringByWellToDigitSortString(title);
    // The old key belongs to the previous sort title; forSortTitleKey() makes the new one.
    m_forSortTitleKey.reset();
    m_forSortTitleSource = title;
    m_forSortTitleMade = true;
}

QString QMRListDataItem::forSortTitle() const
{
    makeForSortTitle();
    return m_forSortTitle;
}

const QByteArray &QMRListDataItem::forSortTitleKey() const
{
    makeForSortTitle();
    if (!m_forSortTitleKey)
        m_forSortTitleKey = qmr::string::caseInsensitiveSortKey(m_forSortTitle);
    return *m_forSortTitleKey;
}

QMRListDataItem::TitleKeys QMRListDataItem::titleKeys() const
{
    return {title, forSortTitle(), forSortTitleKey()};
}

void QMRListDataItem::setTitleKeys(const TitleKeys &keys)
{
    title = keys.title;
    m_forSortTitle = keys.sortTitle;
    m_forSortTitleKey = keys.sortKey;
    // With the source recorded, makeForSortTitle() keeps the given keys until the title changes.
    m_forSortTitleSource = keys.title;
    m_forSortTitleMade = true;
}
