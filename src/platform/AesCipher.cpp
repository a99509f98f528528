#include "platform/AesCipher.h"

#include <openssl/evp.h>

#include <memory>

namespace velto::platform {

namespace {

enum class Direction { Encrypt, Decrypt };

std::optional<QByteArray> run(Direction direction, const EVP_CIPHER *cipher, const QByteArray &input,
                              const QByteArray &key, const QByteArray *iv)
{
    if (key.size() != AesCipher::kKeySize || (iv && iv->size() != AesCipher::kBlockSize))
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = iv ? reinterpret_cast<const unsigned char *>(iv->constData()) : nullptr;
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, keyBytes, ivBytes, direction == Direction::Encrypt ? 1 : 0)
        != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(context.get(), 1);

    QByteArray output(input.size() + AesCipher::kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         int(input.size()))
        != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    output.truncate(written + finalWritten);
    return output;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Starts an AES-256-GCM context with the key, nonce and associated data; null on any failure.
CipherContext gcmContext(Direction direction, const QByteArray &key, const QByteArray &nonce,
                         const QByteArray &associatedData)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context || key.size() != AesCipher::kGcmKeySize || nonce.size() != AesCipher::kGcmNonceSize)
        return CipherContext(nullptr, &EVP_CIPHER_CTX_free);
    const int encrypt = direction == Direction::Encrypt ? 1 : 0;
    int ignored = 0;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, AesCipher::kGcmNonceSize, nullptr) != 1
        || EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce), encrypt) != 1
        || (!associatedData.isEmpty()
            && EVP_CipherUpdate(context.get(), nullptr, &ignored, bytes(associatedData), int(associatedData.size()))
                   != 1))
        return CipherContext(nullptr, &EVP_CIPHER_CTX_free);
    return context;
}

} // namespace

std::optional<QByteArray> AesCipher::encryptGcm(const QByteArray &plain, const QByteArray &key, const QByteArray &nonce,
                                                const QByteArray &associatedData)
{
    CipherContext context = gcmContext(Direction::Encrypt, key, nonce, associatedData);
    if (!context)
        return std::nullopt;
    QByteArray output(plain.size() + kGcmTagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    if (!plain.isEmpty() && EVP_CipherUpdate(context.get(), out, &written, bytes(plain), int(plain.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    written += finalWritten;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out + written) != 1)
        return std::nullopt;
    output.truncate(written + kGcmTagSize);
    return output;
}

std::optional<QByteArray> AesCipher::decryptGcm(const QByteArray &sealed, const QByteArray &key,
                                                const QByteArray &nonce, const QByteArray &associatedData)
{
    if (sealed.size() < kGcmTagSize)
        return std::nullopt;
    CipherContext context = gcmContext(Direction::Decrypt, key, nonce, associatedData);
    if (!context)
        return std::nullopt;
    const QByteArray cipher = sealed.first(sealed.size() - kGcmTagSize);
    QByteArray tag = sealed.last(kGcmTagSize);
    QByteArray output(cipher.size() + kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    if (!cipher.isEmpty() && EVP_CipherUpdate(context.get(), out, &written, bytes(cipher), int(cipher.size())) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // The tag is checked here: a wrong key or any changed byte fails.
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    output.truncate(written + finalWritten);
    return output;
}

std::optional<QByteArray> AesCipher::encryptEcb(const QByteArray &plain, const QByteArray &key)
{
    return run(Direction::Encrypt, EVP_aes_128_ecb(), plain, key, nullptr);
}

std::optional<QByteArray> AesCipher::decryptEcb(const QByteArray &cipher, const QByteArray &key)
{
    return run(Direction::Decrypt, EVP_aes_128_ecb(), cipher, key, nullptr);
}

std::optional<QByteArray> AesCipher::encryptCbc(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
{
    return run(Direction::Encrypt, EVP_aes_128_cbc(), plain, key, &iv);
}

std::optional<QByteArray> AesCipher::decryptCbc(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv)
{
    return run(Direction::Decrypt, EVP_aes_128_cbc(), cipher, key, &iv);
}

} // namespace velto::platform
