#pragma once

#include "export/site/template/SiteTemplate.h"
#include "export/site/template/SiteTemplateErrorDelegate.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>

namespace velto::platform {
class Clock;
class DateFormatter;
} // namespace velto::platform

namespace velto::site {

// The site themes' template language: "{{ path|filter:arguments }}" expressions and
// "{% marker … %}" tags (for, if/else, section, comment, literal, cycle, set, now), rendered over
// a QVariant tree of maps, lists, texts, numbers, booleans, dates and colours.
//
// A text is compiled once and kept (keyed by the text) for the engine's life, so a site build
// that fills the same assembled template for every post compiles it once. Each error reaches the
// delegate and rendering goes on; only a limit ends a render early: nesting deeper than
// SiteTemplate::kMaxNesting blocks, more than kMaxLoopSteps loop steps or more than
// kMaxOutputLength characters of output, so that no downloaded theme can run or grow without end.
//
// Dates: "now" and date values print in the machine format of the injected formatter;
// "date_format" patterns are formatted in `localeName` and `timeZoneId` (empty: the user's).
//
// Threading: render() may run on any thread, one render at a time per delegate.
class SiteTemplateEngine
{
public:
    static constexpr qint64 kMaxLoopSteps = 10'000'000;
    static constexpr qsizetype kMaxOutputLength = 64 * 1024 * 1024;

    // The machine date pattern (2024-03-05T14:07:09+08:00).
    static QString machineDatePattern();

    SiteTemplateEngine(const velto::platform::Clock &clock,
                       std::shared_ptr<const velto::platform::DateFormatter> machineFormatter,
                       const QString &localeName = QString(), const QString &timeZoneId = QString());
    ~SiteTemplateEngine();
    SiteTemplateEngine(const SiteTemplateEngine &) = delete;
    SiteTemplateEngine &operator=(const SiteTemplateEngine &) = delete;

    void setDelegate(SiteTemplateErrorDelegate *delegate) { m_delegate = delegate; }
    SiteTemplateErrorDelegate *delegate() const { return m_delegate; }

    // The compiled form of a text, compiled on first request.
    std::shared_ptr<const SiteTemplate> compiledTemplate(const QString &text);
    void clearCompiledTemplates();

    // Fills the template with the variables; `templateName` names it in error reports.
    QString render(const QString &text, const QVariantMap &variables, const QString &templateName = QString());
    QString render(const SiteTemplate &compiled, const QVariantMap &variables, const QString &templateName = QString());

    // A date in an ICU date pattern, in the engine's locale and zone.
    QString formatDate(const QDateTime &date, const QString &pattern);

private:
    const velto::platform::Clock &m_clock;
    std::shared_ptr<const velto::platform::DateFormatter> m_machineFormatter;
    const QString m_localeName;
    const QString m_timeZoneId;
    SiteTemplateErrorDelegate *m_delegate = nullptr;

    QMutex m_mutex; // guards the two caches
    QHash<QString, std::shared_ptr<const SiteTemplate>> m_compiled;
    std::map<QString, std::unique_ptr<velto::platform::DateFormatter>> m_dateFormatters;
};

} // namespace velto::site
