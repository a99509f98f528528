/*
 * Turns dates into the text forms a site shows. The constructor makes one formatter per form, all
 * with the same locale and time zone, and each method passes its date to the matching formatter.
 * The machine pattern comes from the template engine.
 */
#include "export/site/SiteDateFormats.h"

#include "export/site/template/SiteTemplateEngine.h"
#include "platform/DateFormatter.h"

using velto::platform::DateFormatter;

SiteDateFormats::SiteDateFormats(const QString &siteDateFormat, const QString &localeName, const QString &timeZoneId)
    : m_machine(std::make_shared<DateFormatter>(velto::site::SiteTemplateEngine::machineDatePattern(), localeName,
                                                timeZoneId)),
      m_site(std::make_unique<DateFormatter>(siteDateFormat.isEmpty() ? defaultSitePattern() : siteDateFormat,
                                             localeName, timeZoneId)),
      m_month(std::make_unique<DateFormatter>(QStringLiteral("MMM"), localeName, timeZoneId)),
      m_day(std::make_unique<DateFormatter>(QStringLiteral("dd"), localeName, timeZoneId)),
      m_year(std::make_unique<DateFormatter>(QStringLiteral("yyyy"), localeName, timeZoneId))
{
}

// Defined here because the header only forward-declares DateFormatter, and the unique_ptr members
// need the complete type to delete their formatters.
SiteDateFormats::~SiteDateFormats() = default;

QString SiteDateFormats::machine(const QDateTime &date) const
{
    return m_machine->format(date);
}

QString SiteDateFormats::site(const QDateTime &date) const
{
    return m_site->format(date);
}

QString SiteDateFormats::month(const QDateTime &date) const
{
    return m_month->format(date);
}

QString SiteDateFormats::day(const QDateTime &date) const
{
    return m_day->format(date);
}

QString SiteDateFormats::year(const QDateTime &date) const
{
    return m_year->format(date);
}
