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

} // namespace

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
