#pragma once

#include <QString>

// One entry of a storage-region menu: the region code stored in the record's apiURL and the
// text shown.
struct QMRStorageAreaOption
{
    QString val;
    QString text;

    static QMRStorageAreaOption formOptionsObjectWithValue(const QString &value, const QString &displayText)
    {
        return {value, displayText};
    }
    bool operator==(const QMRStorageAreaOption &) const = default;
};
