#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include <unicode/uversion.h>

// ICU names its namespace by version; "icu" is an alias, so the forward declaration goes inside
// the real one.
U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace velto::platform {

// Formats and parses dates with an ICU date pattern ("yyyy-MM-dd HH:mm:ss aa",
// "yyyy-MM-dd'T'HH:mm:ssZ", "yyyy/MM/dd HH:mm:ss") in a locale and a time zone.
//
// Parsing is strict: the whole text must match the pattern, or nothing is answered. Parsed dates
// come back in the formatter's time zone.
//
// Threading: ICU formatters are not safe for concurrent use; one mutex serialises the calls on
// one DateFormatter, so it may be shared, though a formatter per thread avoids the waiting.
class DateFormatter
{
public:
    // `localeName` as "en_US_POSIX" or "de_DE", empty for the user's current locale;
    // `timeZoneId` as "UTC" or "Europe/Berlin", empty for the system's time zone.
    explicit DateFormatter(const QString &pattern, const QString &localeName = QString(),
                           const QString &timeZoneId = QString());
    // The locale's own date and time styles; None leaves that part out.
    enum class Style { None, Short, Medium, Long, Full };
    DateFormatter(Style dateStyle, Style timeStyle, const QString &localeName = QString(),
                  const QString &timeZoneId = QString());
    DateFormatter(const DateFormatter &) = delete;
    DateFormatter &operator=(const DateFormatter &) = delete;
    ~DateFormatter();

    bool isValid() const { return m_format != nullptr; }
    // Why the pattern, locale or time zone was refused.
    QString errorString() const { return m_error; }

    // The date as text; empty for an invalid date or formatter.
    QString format(const QDateTime &date) const;
    std::optional<QDateTime> parse(const QString &text) const;

private:
    void adopt(std::unique_ptr<icu::SimpleDateFormat> format, const QString &timeZoneId);

    QString m_timeZoneId; // empty: the system's zone
    QString m_error;
    mutable std::mutex m_mutex; // serialises use of m_format
    std::unique_ptr<icu::SimpleDateFormat> m_format;
};

} // namespace velto::platform
