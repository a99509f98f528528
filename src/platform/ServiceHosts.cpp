/*
 * Turns a provider name into a checked URL. hostTemplate() picks the text, a settings override
 * before the registered default, and url() fills its "{field}" places, refuses any place left
 * over, joins the path and lets HttpClient judge the result. Each refusal goes through one helper
 * that stores the reason, if the caller asked for it, and answers nothing. The mutex covers only
 * the registered defaults.
 */
#include "platform/ServiceHosts.h"

#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "platform/Localization.h"

#include <QRegularExpression>

namespace velto::platform {

ServiceHosts &ServiceHosts::shared()
{
    static ServiceHosts hosts;
    return hosts;
}

ServiceHosts::ServiceHosts(UserDefaults *defaults)
    : m_defaults(defaults)
{
}

void ServiceHosts::registerDefault(const QString &provider, const QString &urlOrTemplate)
{
    QMutexLocker lock(&m_mutex);
    m_registered.insert(provider, urlOrTemplate);
}

QString ServiceHosts::hostTemplate(const QString &provider) const
{
    UserDefaults &defaults = m_defaults ? *m_defaults : UserDefaults::standard();
    // An override that is not a string, or is empty, counts as absent, so the registered default
    // still applies. The settings are read before m_mutex is taken.
    const QVariant override = defaults.mapValue(kOverridesKey).value(provider);
    if (override.typeId() == QMetaType::QString && !override.toString().isEmpty())
        return override.toString();
    QMutexLocker lock(&m_mutex);
    return m_registered.value(provider);
}

bool ServiceHosts::isAllowedFieldValue(const QString &value)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]{1,255}$"));
    return value != QLatin1String(".") && value != QLatin1String("..") && allowed.match(value).hasMatch();
}

std::optional<QUrl> ServiceHosts::url(const QString &provider, const QMap<QString, QString> &fields,
                                      QString *error) const
{
    return url(provider, QString(), fields, error);
}

std::optional<QUrl> ServiceHosts::url(const QString &provider, const QString &path,
                                      const QMap<QString, QString> &fields, QString *error) const
{
    auto fail = [error](const QString &why) -> std::optional<QUrl> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString text = hostTemplate(provider);
    if (text.isEmpty())
        return fail(localizedString("No address is known for the service \"%1\".").arg(provider));
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const QString place = QLatin1Char('{') + it.key() + QLatin1Char('}');
        if (!text.contains(place))
            continue;
        if (!isAllowedFieldValue(it.value()))
            return fail(localizedString("The value \"%1\" is not allowed in a service address.").arg(it.value()));
        text.replace(place, it.value());
    }
    static const QRegularExpression unfilled(QStringLiteral("\\{[^}]*\\}"));
    if (unfilled.match(text).hasMatch())
        return fail(localizedString("The service address \"%1\" lacks a value.").arg(text));
    // Added after the check for unfilled places, so the path is not treated as a template. One
    // slash is kept at the join: "/v1/" with "/posts" loses one, "/v1" with "posts" gains one, and
    // both give "/v1/posts".
    if (!path.isEmpty()) {
        if (text.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/')))
            text.chop(1);
        else if (!text.endsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('/')))
            text.append(QLatin1Char('/'));
        text.append(path);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!HttpClient::isWebUrl(url))
        return fail(localizedString("The service address \"%1\" is not a web address.").arg(text));
    return url;
}

} // namespace velto::platform
