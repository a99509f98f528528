#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

namespace velto::platform {
class DateFormatter;
}

// The date forms of a built site, in the user's locale and the system's time zone (or those
// given, for tests): the machine form ("2024-03-05T14:07:09+08:00") of feeds and sitemaps, the
// site's own pattern for readers, and the month, day and year of archive entries.
class SiteDateFormats
{
public:
    static QString defaultSitePattern() { return QStringLiteral("M/d/yyyy H:m aa"); }

    // `siteDateFormat` is the site's pattern; empty means defaultSitePattern().
    explicit SiteDateFormats(const QString &siteDateFormat, const QString &localeName = QString(),
                             const QString &timeZoneId = QString());
    ~SiteDateFormats();

    QString machine(const QDateTime &date) const;
    QString site(const QDateTime &date) const;
    QString month(const QDateTime &date) const; // "MMM"
    QString day(const QDateTime &date) const;   // "dd"
    QString year(const QDateTime &date) const;  // "yyyy"

    // The machine formatter, shared with the template engine (for "now").
    std::shared_ptr<const velto::platform::DateFormatter> machineFormatter() const { return m_machine; }

private:
    std::shared_ptr<const velto::platform::DateFormatter> m_machine;
    std::unique_ptr<velto::platform::DateFormatter> m_site;
    std::unique_ptr<velto::platform::DateFormatter> m_month;
    std::unique_ptr<velto::platform::DateFormatter> m_day;
    std::unique_ptr<velto::platform::DateFormatter> m_year;
};
