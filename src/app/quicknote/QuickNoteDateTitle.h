#pragma once

#include <QString>

class QPlainTextEdit;

// The date heading the quick note appends each time the same note is shown again.
namespace velto::app::quicknote {

// Where dates are read: locale and time zone names (the user's and the system's when empty).
struct DateContext
{
    QString localeName;
    QString timeZoneId;
};

// Whether the text already ends with a date heading: the line holding the eighth character from
// the end, without heading marks and outer white space, reads as a date in the heading's format
// or in the locale's medium date and time style. Texts of 8 characters or fewer count as ending
// with one (they never receive a heading).
bool textEndsWithDateTitle(const QString &text, const DateContext &context);
// What goes between the text and a new heading: nothing after two line breaks, one line break
// after one, two after none.
QString separatorBeforeDateTitle(const QString &text);
// Appends separator and `title` at the end of the view's text as one undoable insertion, unless
// the text already ends with a heading. Answers whether it appended.
bool addDateTitle(QPlainTextEdit &textView, const QString &title, const DateContext &context);

} // namespace velto::app::quicknote
