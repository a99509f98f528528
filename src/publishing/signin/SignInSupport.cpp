/*
 * Turns request errors, localised templates, form replies and OAuth 1.0a tokens into the texts and
 * values the sign-in flows use; the functions keep no state.
 */
#include "publishing/signin/SignInSupport.h"

#include "platform/Localization.h"
#include "platform/OAuth1Signer.h"
#include "publishing/signin/SignInHosts.h"

#include <QUrlQuery>

namespace signin_support {

QString errorDescription(const velto::platform::HttpError &error)
{
    QString text = error.description();
    // Without a positive status the HTTP part is left out.
    if (error.status > 0)
        text += QStringLiteral(" (HTTP %1)").arg(error.status);
    return text + QStringLiteral(" [code %1]").arg(error.code);
}

QString localizedFormat(const char *key, const QStringList &arguments)
{
    QString text = velto::platform::localizedString(key);
    for (const QString &argument : arguments) {
        // Surplus arguments are dropped, and surplus "%@" markers stay in the text.
        const qsizetype at = text.indexOf(QLatin1String("%@"));
        if (at < 0)
            break;
        text.replace(at, 2, argument);
    }
    return text;
}

QMap<QString, QString> formReply(const QByteArray &body)
{
    QMap<QString, QString> pairs;
    // A repeated name keeps its last value: "a=1&a=2" gives a = 2.
    for (const auto &[name, value] : velto::platform::OAuth1Signer::decodeForm(QString::fromUtf8(body)))
        pairs.insert(name, value);
    return pairs;
}

std::optional<QUrl> oauth1AuthorizationPage(const QString &provider, const QString &path, const QString &token)
{
    std::optional<QUrl> page = signin_hosts::url(provider, path);
    if (!page)
        return std::nullopt;
    QUrlQuery query;
    // QUrlQuery expects encoded input and would leave a "+" bare; encoding first turns "a+b" into
    // "a%2Bb".
    query.addQueryItem(QStringLiteral("oauth_token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    page->setQuery(query);
    return page;
}

} // namespace signin_support
