#pragma once

#include <QByteArray>

namespace velto::platform {

// Message digests and keyed digests over bytes, computed by libcrypto. Each answers the raw
// digest; callers turn it into text with QByteArray::toHex() (upper-case with .toUpper()) or
// Base64.
//
// Threading: stateless; callable from any thread.
class Digest
{
public:
    static QByteArray md5(const QByteArray &data);
    static QByteArray sha1(const QByteArray &data);
    static QByteArray sha256(const QByteArray &data);
    // HMAC (RFC 2104) with the given key bytes.
    static QByteArray hmacSha1(const QByteArray &key, const QByteArray &data);
    static QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
};

} // namespace velto::platform
