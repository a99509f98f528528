#pragma once

#include <QString>

// One row of the back-link index: document `aid` (titled `aTitle` when it was scanned) links to
// document `rid` with the link text `rTitle` and the heading identifier `rFragment` ("" for none).
class QMRBackLinkDataItem
{
public:
    qint64 aid = 0;
    qint64 rid = 0;
    QString aTitle;
    QString rTitle;
    QString rFragment;

    QString description() const;
    bool operator==(const QMRBackLinkDataItem &) const = default;
};
