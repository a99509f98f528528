#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// What the template syntax does with values: their text, their truth, the comparisons of "if"
// and the filters of "{{ … }}".
namespace velto::site::filters {

// Formats a date with a date pattern; the engine supplies one bound to its locale and zone.
using DateFormatting = std::function<QString(const QDateTime &date, const QString &pattern)>;

bool isNumber(const QVariant &value);

// The output text of a value: text as is, numbers in decimal, booleans as 1 or 0, a list or
// dictionary as compact JSON ("[]" when anything inside has no JSON form), a date in
// `datePattern`, a colour as "#rrggbb", nothing as empty text.
QString textOf(const QVariant &value, const DateFormatting &formatDate, const QString &datePattern);

// A value that is present and, for a number or boolean, not zero.
bool isTrue(const QVariant &value);

// "left op right" for an operator of the syntax; `text` gives the text of an operand for the
// textual comparisons.
bool compare(const QVariant &left, const QString &op, const QVariant &right,
             const std::function<QString(const QVariant &)> &text);

// Applies a filter by name; an unknown filter gives the value back unchanged.
QVariant apply(const QString &name, const QStringList &arguments, const QVariant &value,
               const std::function<QString(const QVariant &)> &text, const DateFormatting &formatDate);

// XML escaping of & < > " and '.
QString escapeXml(const QString &text);

} // namespace velto::site::filters
