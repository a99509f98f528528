/*
 * Appends a date heading to a note unless its text already ends with one. addDateTitle reads the
 * view's text, lets textEndsWithDateTitle decide, and inserts the separator and title at the end.
 * The check finds one line near the end and tries two date formats on it in turn.
 */
#include "app/quicknote/QuickNoteDateTitle.h"

#include "editor/textview/EditingPrimitives.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/DateFormatter.h"

#include <QPlainTextEdit>

using velto::platform::DateFormatter;

namespace velto::app::quicknote {

namespace {
constexpr qsizetype kShortestTextWithTitle = 8;
}

bool textEndsWithDateTitle(const QString &text, const DateContext &context)
{
    if (text.size() <= kShortestTextWithTitle)
        return true;
    // The text has at least 9 characters here, so position - 1 is a valid index. Without an
    // earlier line break lastIndexOf gives -1 and the line starts at 0. If the character at
    // position is itself a line break, the line it ends is taken.
    const qsizetype position = text.size() - kShortestTextWithTitle;
    const qsizetype start = text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
    qsizetype end = text.indexOf(QLatin1Char('\n'), position);
    if (end < 0)
        end = text.size();
    const QString line =
        qmr::string::stringByTrimmingEmptyCharacters(qmr::string::documentTitleRemoveMark(text.mid(start, end - start)));
    const DateFormatter pattern(QStringLiteral("yyyy-MM-dd HH:mm:ss aa"), context.localeName, context.timeZoneId);
    if (pattern.parse(line))
        return true;
    const DateFormatter medium(DateFormatter::Style::Medium, DateFormatter::Style::Medium, context.localeName,
                               context.timeZoneId);
    return medium.parse(line).has_value();
}

QString separatorBeforeDateTitle(const QString &text)
{
    if (text.endsWith(QStringLiteral("\n\n")))
        return {};
    if (text.endsWith(QLatin1Char('\n')))
        return QStringLiteral("\n");
    return QStringLiteral("\n\n");
}

bool addDateTitle(QPlainTextEdit &textView, const QString &title, const DateContext &context)
{
    const QString text = velto::editor::EditingPrimitives::text(textView);
    if (textEndsWithDateTitle(text, context))
        return false;
    // A range of length 0 at the end inserts without replacing anything.
    velto::platform::TextRange end{text.size(), 0};
    velto::editor::EditingPrimitives::myInsertText(textView, separatorBeforeDateTitle(text) + title, end);
    return true;
}

} // namespace velto::app::quicknote
