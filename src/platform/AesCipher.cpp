/*
 * Wraps libcrypto's EVP cipher calls in one-shot functions that return the full result or nothing.
 * The ECB and CBC functions go through run, which checks sizes and starts a padded context; the
 * GCM functions use gcmContext and handle the tag themselves. Both routes end in process, which
 * feeds the input and finishes the context. Each call creates its own context, and the smart
 * pointer frees it on every exit.
 */
#include "platform/AesCipher.h"

#include <openssl/evp.h>

#include <memory>

namespace velto::platform {

namespace {

enum class Direction { Encrypt, Decrypt };

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Only reinterprets the pointer: the array must outlive the libcrypto call, and its length has to
// be passed or checked separately.
const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Runs the whole input through a started context; nothing when libcrypto refuses (for a
// decryption: bad padding, or an authentication tag that does not hold).
std::optional<QByteArray> process(EVP_CIPHER_CTX *context, const QByteArray &input)
{
    // One spare block leaves room for padding. In CBC, 20 bytes of plain text get a 36-byte
    // buffer; the update writes 16 bytes, the final call 16 more, and the result is cut to 32.
    QByteArray output(input.size() + AesCipher::kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    if (!input.isEmpty() && EVP_CipherUpdate(context, out, &written, bytes(input), int(input.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // Decrypted bytes are already in `output` at this point, but they are dropped when the final
    // check fails, so callers never see unverified text.
    if (EVP_CipherFinal_ex(context, out + written, &finalWritten) != 1)
        return std::nullopt;
    output.truncate(written + finalWritten);
    return output;
}

std::optional<QByteArray> run(Direction direction, const EVP_CIPHER *cipher, const QByteArray &input,
                              const QByteArray &key, const QByteArray *iv)
{
    // libcrypto receives bare pointers and reads as many bytes as the cipher needs, so a short key
    // or vector would be read past its end.
    if (key.size() != AesCipher::kKeySize || (iv && iv->size() != AesCipher::kBlockSize))
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, bytes(key), iv ? bytes(*iv) : nullptr,
                          direction == Direction::Encrypt ? 1 : 0)
        != 1)
        return std::nullopt;
    // Padding is always added when encrypting: 16 bytes of input become 32, and empty input
    // becomes one block of 16.
    EVP_CIPHER_CTX_set_padding(context.get(), 1);
    return process(context.get(), input);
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
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded. Associated data goes in last with a null output, which makes libcrypto
    // authenticate it without producing ciphertext.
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
    std::optional<QByteArray> sealed = process(context.get(), plain);
    if (!sealed)
        return std::nullopt;
    // The tag exists only once process has finished the context, so it is fetched afterwards.
    QByteArray tag(kGcmTagSize, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, tag.data()) != 1)
        return std::nullopt;
    return *sealed + tag;
}

std::optional<QByteArray> AesCipher::decryptGcm(const QByteArray &sealed, const QByteArray &key,
                                                const QByteArray &nonce, const QByteArray &associatedData)
{
    // Exactly 16 bytes is valid: that is a tag over an empty plain text. Anything shorter cannot
    // hold a tag.
    if (sealed.size() < kGcmTagSize)
        return std::nullopt;
    CipherContext context = gcmContext(Direction::Decrypt, key, nonce, associatedData);
    if (!context)
        return std::nullopt;
    QByteArray tag = sealed.last(kGcmTagSize);
    // The expected tag must be set before process finishes the context, because the final call
    // compares against it.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1)
        return std::nullopt;
    // The tag is checked when the context finishes: a wrong key or any changed byte fails.
    return process(context.get(), sealed.first(sealed.size() - kGcmTagSize));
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
