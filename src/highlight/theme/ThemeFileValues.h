#pragma once

#include <QColor>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace velto::highlight {

// A colour as a theme file writes it: six lower-case hex digits, no "#", no alpha; "" for none.
QString themeTextFromColor(const QColor &color);

// A theme file's colour text: "" is no colour (an invalid QColor); anything else reads as the
// hex scanner reads it (text that does not begin with a hex digit is black). Text that is not
// exactly six hex digits adds a warning naming `member` when `warnings` is given.
QColor colorFromThemeText(const QString &text, QStringList *warnings, const QString &member);

// A flag member of a theme file: a boolean, or a number other than 0; anything else is off.
bool flagFromThemeValue(const QJsonValue &value);

} // namespace velto::highlight
