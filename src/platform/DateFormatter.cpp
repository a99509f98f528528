#include "platform/DateFormatter.h"

#include "platform/IcuStrings.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QLocale>
#include <QTimeZone>

namespace velto::platform {

DateFormatter::DateFormatter(const QString &pattern, const QString &localeName, const QString &timeZoneId)
    : m_timeZoneId(timeZoneId)
{
    const QString locale = localeName.isEmpty() ? QLocale().name() : localeName;
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu_strings::copy(pattern),
                                                          icu::Locale(locale.toUtf8().constData()), status);
    if (U_FAILURE(status)) {
        m_error = QStringLiteral("the date pattern \"%1\" is not valid (%2)")
                      .arg(pattern, QString::fromLatin1(u_errorName(status)));
        return;
    }
    adopt(std::move(format), timeZoneId);
}

namespace {

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style)
{
    switch (style) {
    case DateFormatter::Style::None:
        return icu::DateFormat::kNone;
    case DateFormatter::Style::Short:
        return icu::DateFormat::kShort;
    case DateFormatter::Style::Medium:
        return icu::DateFormat::kMedium;
    case DateFormatter::Style::Long:
        return icu::DateFormat::kLong;
    case DateFormatter::Style::Full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

} // namespace

DateFormatter::DateFormatter(Style dateStyle, Style timeStyle, const QString &localeName, const QString &timeZoneId)
    : m_timeZoneId(timeZoneId)
{
    const QString locale = localeName.isEmpty() ? QLocale().name() : localeName;
    std::unique_ptr<icu::DateFormat> styled(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale(locale.toUtf8().constData())));
    // ICU's styled formatters are pattern formatters; anything else is refused.
    auto *pattern = dynamic_cast<icu::SimpleDateFormat *>(styled.get());
    if (!pattern) {
        m_error = QStringLiteral("no date format for the locale \"%1\"").arg(locale);
        return;
    }
    styled.release();
    adopt(std::unique_ptr<icu::SimpleDateFormat>(pattern), timeZoneId);
}

void DateFormatter::adopt(std::unique_ptr<icu::SimpleDateFormat> format, const QString &timeZoneId)
{
    if (!timeZoneId.isEmpty()) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu_strings::copy(timeZoneId)));
        // An unknown ID gives ICU's "Etc/Unknown" zone (behaving as GMT) rather than an error.
        if (!zone || *zone == icu::TimeZone::getUnknown()) {
            m_error = QStringLiteral("unknown time zone \"%1\"").arg(timeZoneId);
            return;
        }
        format->adoptTimeZone(zone.release());
    }
    // Lenient parsing would accept "2024-13-45" by rolling it over into another date.
    format->setLenient(false);
    m_format = std::move(format);
}

DateFormatter::~DateFormatter() = default;

QString DateFormatter::format(const QDateTime &date) const
{
    if (!m_format || !date.isValid())
        return {};
    std::lock_guard lock(m_mutex);
    icu::UnicodeString text;
    m_format->format(UDate(date.toMSecsSinceEpoch()), text);
    return icu_strings::toQString(text);
}

std::optional<QDateTime> DateFormatter::parse(const QString &text) const
{
    if (!m_format || text.isEmpty())
        return std::nullopt;
    const icu::UnicodeString input = icu_strings::alias(text);
    icu::ParsePosition position(0);
    UDate parsed = 0;
    {
        std::lock_guard lock(m_mutex);
        std::unique_ptr<icu::Calendar> calendar(m_format->getCalendar()->clone());
        calendar->clear();
        m_format->parse(input, *calendar, position);
        if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
            return std::nullopt;
        // ICU resolves the hour from the field set last. In "HH:mm:ss aa" that is the day
        // period, and the 24-hour value would be dropped for the unset 12-hour one ("14:07 PM"
        // would read as 12:07). With an hour of the day in the text, the period is redundant.
        if (calendar->isSet(UCAL_HOUR_OF_DAY) && calendar->isSet(UCAL_AM_PM)) {
            calendar->clear(UCAL_AM_PM);
            calendar->clear(UCAL_HOUR);
        }
        UErrorCode status = U_ZERO_ERROR;
        parsed = calendar->getTime(status); // fails for fields out of range, as parsing is strict
        if (U_FAILURE(status))
            return std::nullopt;
    }
    const qint64 milliseconds = qint64(parsed);
    if (m_timeZoneId.isEmpty())
        return QDateTime::fromMSecsSinceEpoch(milliseconds);
    const QTimeZone zone(m_timeZoneId.toUtf8());
    return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(milliseconds, zone)
                          : QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

} // namespace velto::platform
