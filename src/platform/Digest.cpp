/*
 * Computes hashes, HMACs and password-derived keys through libcrypto's one-shot calls. The public
 * digest and HMAC functions only choose the algorithm; two file-local helpers do the work and copy
 * the result out of a stack buffer. A failed libcrypto call gives an empty array, so callers can
 * tell failure by isEmpty().
 */
#include "platform/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace velto::platform {

namespace {

QByteArray digestWith(const EVP_MD *type, const QByteArray &data)
{
    // Sized for the longest digest libcrypto can produce; the call then sets `length` to the real
    // size, such as 16 bytes for MD5 or 32 for SHA-256.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, type, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

QByteArray hmacWith(const EVP_MD *type, const QByteArray &key, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty key is a valid HMAC key; libcrypto wants a non-null pointer for it.
    static const unsigned char emptyKey = 0;
    const void *keyBytes = key.isEmpty() ? static_cast<const void *>(&emptyKey) : key.constData();
    if (!HMAC(type, keyBytes, int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
              size_t(data.size()), out, &length))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

} // namespace

QByteArray Digest::md5(const QByteArray &data)
{
    return digestWith(EVP_md5(), data);
}

QByteArray Digest::sha1(const QByteArray &data)
{
    return digestWith(EVP_sha1(), data);
}

QByteArray Digest::sha256(const QByteArray &data)
{
    return digestWith(EVP_sha256(), data);
}

QByteArray Digest::hmacSha1(const QByteArray &key, const QByteArray &data)
{
    return hmacWith(EVP_sha1(), key, data);
}

QByteArray Digest::hmacSha256(const QByteArray &key, const QByteArray &data)
{
    return hmacWith(EVP_sha256(), key, data);
}

QByteArray Digest::pbkdf2HmacSha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    if (iterations <= 0 || length <= 0)
        return {};
    // Left unfilled because a successful derivation overwrites all `length` bytes; on failure the
    // buffer is discarded, never returned.
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), length, reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return {};
    return out;
}

QByteArray Digest::scrypt(const QByteArray &password, const QByteArray &salt, int log2N, quint32 r, quint32 p,
                          int length, quint64 maxMemory)
{
    // The bounds on log2N keep the 64-bit shift below defined and N at 2 or more, as scrypt
    // requires.
    if (log2N < 1 || log2N > 62 || r == 0 || p == 0 || length <= 0)
        return {};
    QByteArray out(length, Qt::Uninitialized);
    // The cost is passed as N itself: log2N = 14 gives 16384. Memory grows with about 128 * N * r
    // bytes, so r = 8 then needs some 16 MiB, and a smaller `maxMemory` makes the call fail.
    if (EVP_PBE_scrypt(password.constData(), size_t(password.size()),
                       reinterpret_cast<const unsigned char *>(salt.constData()), size_t(salt.size()),
                       quint64(1) << log2N, r, p, maxMemory, reinterpret_cast<unsigned char *>(out.data()),
                       size_t(length))
        != 1)
        return {};
    return out;
}

} // namespace velto::platform
