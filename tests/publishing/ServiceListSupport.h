#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include <QList>
#include <QStringList>

namespace velto::test {

// The names of the services in list order, for comparing lists in one assertion.
inline QStringList serviceNames(const QList<QMRPublishingServiceItemPtr> &list)
{
    QStringList out;
    for (const auto &item : list)
        out << item->name();
    return out;
}

} // namespace velto::test
