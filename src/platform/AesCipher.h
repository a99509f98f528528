#pragma once

#include <QByteArray>

#include <optional>

namespace velto::platform {

// AES-128 with PKCS#7 padding, in ECB or CBC mode, through libcrypto. The key is exactly 16
// bytes, the CBC initialisation vector exactly 16 bytes; anything else is refused. The output
// is the bare ciphertext (no header, no IV). Decryption answers nothing when the input is not
// a whole number of blocks or its padding is wrong, which is how a wrong key usually shows.
//
// ECB encrypts equal blocks to equal blocks and is kept only for a file format that needs it;
// new formats use CBC with a random IV stored beside the ciphertext, or better GCM.
//
// AES-256-GCM (authenticated): a 32-byte key, a 12-byte nonce that is never used twice with the
// same key, and associated data that is authenticated but not encrypted. The output is the
// ciphertext followed by the 16-byte tag; decryption answers nothing when anything (ciphertext,
// tag, nonce, associated data or key) differs from what was sealed.
//
// Threading: stateless; callable from any thread.
class AesCipher
{
public:
    static constexpr int kKeySize = 16;
    static constexpr int kBlockSize = 16;

    static constexpr int kGcmKeySize = 32;
    static constexpr int kGcmNonceSize = 12;
    static constexpr int kGcmTagSize = 16;

    static std::optional<QByteArray> encryptEcb(const QByteArray &plain, const QByteArray &key);
    static std::optional<QByteArray> decryptEcb(const QByteArray &cipher, const QByteArray &key);
    static std::optional<QByteArray> encryptCbc(const QByteArray &plain, const QByteArray &key, const QByteArray &iv);
    static std::optional<QByteArray> decryptCbc(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv);
    static std::optional<QByteArray> encryptGcm(const QByteArray &plain, const QByteArray &key, const QByteArray &nonce,
                                                const QByteArray &associatedData = {});
    static std::optional<QByteArray> decryptGcm(const QByteArray &sealed, const QByteArray &key,
                                                const QByteArray &nonce, const QByteArray &associatedData = {});
};

} // namespace velto::platform
