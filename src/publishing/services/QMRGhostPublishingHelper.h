#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>

// The Admin API of a Ghost blog: the short-lived JSON Web Token every request carries (HS256,
// signed with the secret half of the user's Admin API key, valid for 300 s, audience
// "/v2/admin/"), the API's URLs and the encodings they need. Stateless; callable from any thread.
class QMRGhostPublishingHelper
{
public:
    // Standard base64 with "=" removed, "/" → "_" and "+" → "-" (RFC 4648 base64url, no padding).
    static QString base64URLEncodeWithData(const QByteArray &data);
    static QString base64URLEncodeWithString(const QString &text);
    // Two lower-case digits per byte.
    static QString hexStringWithData(const QByteArray &data);
    // Two characters at a time; a pair yields the value of its leading hexadecimal digits (0 when
    // the first is not one); an odd last character is read alone.
    static QByteArray dataWithHexString(const QString &hex);
    static QByteArray sha256HashWithKeyData(const QByteArray &key, const QString &value);

    // The signed token: header, payload and signature, each base64url, joined with ".". The key is
    // "id:secret"; without ":" the whole key is both.
    static QString buildGhostJWTWithAdminKey(const QString &adminKey, const velto::platform::Clock &clock = velto::platform::Clock::system());
    // "Ghost <token>", the value of the "Authorization" header.
    static QString buildGhostTokenWithAdminKey(const QString &adminKey,
                                               const velto::platform::Clock &clock = velto::platform::Clock::system());
    // "<api>/ghost/api/v2/admin/<path>", with exactly one "/" after the API URL.
    static QString ghostApiURL(const QString &apiURL, const QString &path);

    // The exact texts the signature covers (their spacing is part of the token).
    static QString headerText(const QString &keyId);
    static QString payloadText(qint64 issuedAt);
};
