#include "publishing/signin/SignInSupport.h"

#include "platform/Localization.h"
#include "platform/OAuth1Signer.h"

namespace signin_support {

QString errorDescription(const velto::platform::HttpError &error)
{
    QString text = error.description();
    if (error.status > 0)
        text += QStringLiteral(" (HTTP %1)").arg(error.status);
    return text + QStringLiteral(" [code %1]").arg(error.code);
}

QString localizedFormat(const char *key, const QStringList &arguments)
{
    QString text = velto::platform::localizedString(key);
    for (const QString &argument : arguments) {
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
    for (const auto &[name, value] : velto::platform::OAuth1Signer::decodeForm(QString::fromUtf8(body)))
        pairs.insert(name, value);
    return pairs;
}

} // namespace signin_support
