#pragma once

#include "markdown/front/QMRMarkNodeData.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString and QStringList values in assertion messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace velto::test {

// One record as "type@location+length", with "math", "task(l+n)" or "dark(l+n)" after it where
// the record carries those parts; easy to compare as a list.
QString recordText(const QMRMarkNodeData &record);
QStringList recordTexts(const QMRMarkNodeDataList &records);
// The records of a whole collection of the text.
QStringList collectWhole(const QString &text, bool dollarMath = false);

} // namespace velto::test
