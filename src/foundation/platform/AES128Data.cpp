/*
 * Derives a fixed-size key from a string and runs data through AES in ECB mode, with both
 * directions meeting in AES128Operation so that they share one key rule.
 */
#include "foundation/platform/AES128Data.h"

#include "platform/AesCipher.h"

using velto::platform::AesCipher;

QByteArray AES128KeyBytesWithKey(const QString &key)
{
    // The cut counts UTF-8 bytes, not characters, so it can split a multi-byte character. It also
    // keeps the padding count below from going negative: "abc" gets 13 zero bytes.
    QByteArray bytes = key.toUtf8().left(AesCipher::kKeySize);
    bytes.append(AesCipher::kKeySize - bytes.size(), '\0');
    return bytes;
}

std::optional<QByteArray> AES128Operation(const QByteArray &data, AES128Op operation, const QString &key,
                                          const std::optional<QString> &iv)
{
    Q_UNUSED(iv);
    const QByteArray keyBytes = AES128KeyBytesWithKey(key);
    return operation == AES128Op::Encrypt ? AesCipher::encryptEcb(data, keyBytes) : AesCipher::decryptEcb(data, keyBytes);
}

std::optional<QByteArray> AES128EncryptedDataWithKey(const QByteArray &data, const QString &key,
                                                     const std::optional<QString> &iv)
{
    return AES128Operation(data, AES128Op::Encrypt, key, iv);
}

std::optional<QByteArray> AES128DecryptedDataWithKey(const QByteArray &data, const QString &key,
                                                     const std::optional<QString> &iv)
{
    return AES128Operation(data, AES128Op::Decrypt, key, iv);
}
