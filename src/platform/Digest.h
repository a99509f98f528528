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
    // PBKDF2 (RFC 8018) with HMAC-SHA256: `length` key bytes from the password and salt after
    // `iterations` rounds. Empty when the iterations or the length are not positive.
    static QByteArray pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                       int length);
    // scrypt (RFC 7914): `length` key bytes from the password and salt with cost N = 2^log2N,
    // block size r and parallelism p, using at most `maxMemory` bytes. Empty when the parameters
    // are invalid or need more memory than allowed.
    static QByteArray scrypt(const QByteArray &password, const QByteArray &salt, int log2N, quint32 r, quint32 p,
                             int length, quint64 maxMemory);
};

} // namespace velto::platform
