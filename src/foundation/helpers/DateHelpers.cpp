/*
 * Writes and reads record dates through one shared formatter, so both directions use the same
 * pattern.
 */
#include "foundation/helpers/DateHelpers.h"

#include "platform/DateFormatter.h"

namespace {

// Built on the first call and then reused; C++ makes that initialisation thread-safe.
const velto::platform::DateFormatter &recordDateFormatter()
{
    // Shared: the formatter serialises its own calls.
    static const velto::platform::DateFormatter formatter(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.SSS"));
    return formatter;
}

} // namespace

namespace qmr::date {

QString stringFormDate(const QDateTime &date)
{
    return recordDateFormatter().format(date);
}

std::optional<QDateTime> dateFormString(const QString &text)
{
    return recordDateFormatter().parse(text);
}

} // namespace qmr::date
