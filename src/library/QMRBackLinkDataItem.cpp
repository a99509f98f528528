/*
 * Formats a back-link row as one string, with its values unquoted.
 */
#include "library/QMRBackLinkDataItem.h"

QString QMRBackLinkDataItem::description() const
{
    return QStringLiteral("{aid:%1,aTitle:%2,rid:%3,rTitle:%4,rFragment:%5}").arg(aid).arg(aTitle).arg(rid).arg(rTitle, rFragment);
}
