#pragma once

#include <QMetaType>
#include <QtGlobal>

// A range of UTF-16 units in a text, as outline rows and editor selections carry it.
struct TextRange
{
    quint64 location = 0;
    quint64 length = 0;

    quint64 end() const { return location + length; }
    bool operator==(const TextRange &) const = default;
};

Q_DECLARE_METATYPE(TextRange)
