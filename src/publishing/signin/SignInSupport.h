#pragma once

#include "platform/HttpClient.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Small pieces the sign-in flows and the provider clients share.
namespace signin_support {

// The full text form of a failed request: its message and code, never the address or a body.
QString errorDescription(const velto::platform::HttpError &error);
// The localised text of `key` with each "%@" replaced by the next argument.
QString localizedFormat(const char *key, const QStringList &arguments);
// The pairs of a form-encoded reply ("a=1&b=2").
QMap<QString, QString> formReply(const QByteArray &body);
// The provider's OAuth 1.0a authorization page for a temporary token: the provider's address with
// `path` and "oauth_token" in the query; nothing when the address cannot be made.
std::optional<QUrl> oauth1AuthorizationPage(const QString &provider, const QString &path, const QString &token);

} // namespace signin_support
