#pragma once

#include "platform/HttpClient.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Small pieces the sign-in flows and the provider clients share.
namespace signin_support {

// The full text form of a failed request: its message and code, never the address or a body.
QString errorDescription(const velto::platform::HttpError &error);
// The localised text of `key` with each "%@" replaced by the next argument.
QString localizedFormat(const char *key, const QStringList &arguments);
// The pairs of a form-encoded reply ("a=1&b=2").
QMap<QString, QString> formReply(const QByteArray &body);

} // namespace signin_support
