/*
 * Renders template texts by joining a cache of compiled templates, date formatting and the
 * renderer. A render from text first fetches the compiled form, then builds an environment with
 * the time, the limits and the callbacks, and runs a fresh renderer on it. The compiled templates
 * and the pattern formatters are shared between renders, so access to both goes through one mutex.
 */
#include "export/site/template/SiteTemplateEngine.h"

#include "export/site/template/SiteTemplateRenderer.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"

#include <QMutexLocker>

namespace velto::site {

QString SiteTemplateEngine::machineDatePattern()
{
    return QStringLiteral("yyyy'-'MM'-'dd'T'HH':'mm':'ssZZZZZ");
}

SiteTemplateEngine::SiteTemplateEngine(const velto::platform::Clock &clock,
                                       std::shared_ptr<const velto::platform::DateFormatter> machineFormatter,
                                       const QString &localeName, const QString &timeZoneId)
    : m_clock(clock), m_machineFormatter(std::move(machineFormatter)), m_localeName(localeName),
      m_timeZoneId(timeZoneId)
{
    // A null formatter is replaced here, so formatDate() can use the member without a test.
    if (!m_machineFormatter)
        m_machineFormatter = std::make_shared<velto::platform::DateFormatter>(machineDatePattern(), localeName, timeZoneId);
}

SiteTemplateEngine::~SiteTemplateEngine() = default;

std::shared_ptr<const SiteTemplate> SiteTemplateEngine::compiledTemplate(const QString &text)
{
    {
        QMutexLocker locker(&m_mutex);
        const auto it = m_compiled.constFind(text);
        if (it != m_compiled.cend())
            return it.value();
    }
    // Compiled without the lock, so other threads are not held up. Two threads may compile the
    // same text; the later insert replaces the entry, and each caller keeps its own result alive.
    std::shared_ptr<const SiteTemplate> compiled = SiteTemplate::compile(text);
    QMutexLocker locker(&m_mutex);
    m_compiled.insert(text, compiled);
    return compiled;
}

void SiteTemplateEngine::clearCompiledTemplates()
{
    QMutexLocker locker(&m_mutex);
    // A render already running holds its own shared pointer, so its template survives this.
    m_compiled.clear();
}

QString SiteTemplateEngine::formatDate(const QDateTime &date, const QString &pattern)
{
    // This path needs neither the cache nor the lock.
    if (pattern == machineDatePattern())
        return m_machineFormatter->format(date);
    // Held while formatting too, so a cached formatter is used by one thread at a time.
    QMutexLocker locker(&m_mutex);
    std::unique_ptr<velto::platform::DateFormatter> &formatter = m_dateFormatters[pattern];
    if (!formatter)
        formatter = std::make_unique<velto::platform::DateFormatter>(pattern, m_localeName, m_timeZoneId);
    return formatter->format(date);
}

QString SiteTemplateEngine::render(const QString &text, const QVariantMap &variables, const QString &templateName)
{
    const std::shared_ptr<const SiteTemplate> compiled = compiledTemplate(text);
    return render(*compiled, variables, templateName);
}

QString SiteTemplateEngine::render(const SiteTemplate &compiled, const QVariantMap &variables,
                                   const QString &templateName)
{
    SiteTemplateRenderer::Environment environment;
    // Read once, so every "now" in a render prints the same time.
    environment.now = m_clock.now();
    environment.machinePattern = machineDatePattern();
    environment.formatDate = [this](const QDateTime &date, const QString &pattern) { return formatDate(date, pattern); };
    SiteTemplateErrorDelegate *delegate = m_delegate;
    environment.reportError = [delegate, templateName](const QString &message, int line) {
        if (delegate)
            delegate->templateError(message, templateName, line);
    };
    environment.maxLoopSteps = kMaxLoopSteps;
    environment.maxOutputLength = kMaxOutputLength;
    return SiteTemplateRenderer(compiled, variables, std::move(environment)).run();
}

} // namespace velto::site
