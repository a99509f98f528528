#include "library/QMRListDataItem.h"

#include "foundation/helpers/StringHelpers.h"

QString QMRListDataItem::forSortTitle() const
{
    if (!m_forSortTitleMade || m_forSortTitleSource != title) {
        m_forSortTitle = qmr::string::stringByWellToDigitSortString(title);
        m_forSortTitleSource = title;
        m_forSortTitleMade = true;
    }
    return m_forSortTitle;
}
