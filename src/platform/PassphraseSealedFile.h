#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velto::platform {

// Bytes sealed under a passphrase the user types, for files that carry secrets to another
// machine (the exported service lists, the exported settings).
//
// Layout (integers big-endian):
//   magic        8 bytes, "VELTOPUB" unless the caller names another
//   version      1 byte, kVersion
//   KDF id       1 byte, kKdfPbkdf2HmacSha256
//   iterations   4 bytes, the PBKDF2 rounds the file was sealed with (kDefaultIterations)
//   salt         16 random bytes
//   nonce        12 random bytes
//   sealed       AES-256-GCM ciphertext of the plain bytes followed by its 16-byte tag; the key is
//                PBKDF2-HMAC-SHA256(UTF-8 of the passphrase in Unicode NFC, salt, iterations, 32);
//                the whole header above is the associated data, so no byte of it can change unseen.
//
// A wrong passphrase, a changed or cut file and a file of another kind are all refused with one
// error text; nothing of a refused file is handed out.
//
// Threading: stateless; callable from any thread. Sealing and opening take a noticeable moment
// (the key derivation is slow by design).
class PassphraseSealedFile
{
public:
    static inline const QByteArray kDefaultMagic = QByteArrayLiteral("VELTOPUB");
    static constexpr quint8 kVersion = 1;
    static constexpr quint8 kKdfPbkdf2HmacSha256 = 1;
    static constexpr quint32 kDefaultIterations = 600000;
    // Files asking for fewer or more rounds are refused: too few is no protection, too many would
    // let a foreign file hang the application.
    static constexpr quint32 kMinIterations = 1000;
    static constexpr quint32 kMaxIterations = 10000000;
    static constexpr int kSaltSize = 16;
    static constexpr int kHeaderSize = 8 + 1 + 1 + 4 + kSaltSize + 12;

    struct Opened
    {
        std::optional<QByteArray> plain; // set when the file opened
        QString error;                   // why it did not; empty when it did
    };

    // The sealed bytes; nothing when the passphrase is empty, the magic is not 8 bytes or the
    // iterations lie outside the accepted range.
    static std::optional<QByteArray> seal(const QByteArray &plain, const QString &passphrase,
                                          const QByteArray &magic = kDefaultMagic,
                                          quint32 iterations = kDefaultIterations);
    static Opened open(const QByteArray &sealed, const QString &passphrase, const QByteArray &magic = kDefaultMagic);
};

} // namespace velto::platform
