#pragma once

#include "platform/Outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velto::platform {

// Bytes sealed under a passphrase the user types, for files that carry secrets to another
// machine (the exported service lists, the exported settings).
//
// Layout (integers big-endian):
//   magic        8 bytes, "VELTOPUB" unless the caller names another (the settings: "VELTOSET")
//   version      1 byte, kVersion
//   KDF id       1 byte, kKdfPbkdf2HmacSha256 or kKdfScrypt
//   parameters   PBKDF2: 4 bytes, the rounds (kDefaultIterations);
//                scrypt: 1 byte log2 N, 4 bytes r, 4 bytes p (2^17, 8, 1 by default)
//   salt         16 random bytes
//   nonce        12 random bytes
//   sealed       AES-256-GCM ciphertext of the plain bytes followed by its 16-byte tag; the key is
//                the KDF of the UTF-8 of the passphrase in Unicode NFC and the salt, 32 bytes;
//                the whole header above is the associated data, so no byte of it can change unseen.
//
// Reading refuses a file of another kind (magic, version, KDF) and parameters outside the caps
// below before any key derivation, so a foreign file cannot make the application hang or run out
// of memory. A wrong passphrase and a changed or cut file are refused by the tag. Nothing of a
// refused file is handed out. The derived key and the passphrase's bytes are wiped after use.
//
// Threading: stateless; callable from any thread. Sealing and opening take a noticeable moment
// (the key derivation is slow by design): run them off the main thread where a window waits.
class PassphraseSealedFile
{
public:
    static inline const QByteArray kDefaultMagic = QByteArrayLiteral("VELTOPUB");
    static constexpr quint8 kVersion = 1;
    static constexpr quint8 kKdfPbkdf2HmacSha256 = 1;
    static constexpr quint8 kKdfScrypt = 2;
    static constexpr quint32 kDefaultIterations = 600000;
    // Files asking for fewer or more rounds are refused: too few is no protection, too many would
    // let a foreign file hang the application.
    static constexpr quint32 kMinIterations = 1000;
    static constexpr quint32 kMaxIterations = 10000000;
    static constexpr quint8 kDefaultScryptLog2N = 17;
    static constexpr quint32 kDefaultScryptR = 8;
    static constexpr quint32 kDefaultScryptP = 1;
    // scrypt caps: N from 2^10 to 2^20, r up to 32, p up to 16, at most 256 MiB of memory and
    // at most 16 times the default's work.
    static constexpr quint8 kMinScryptLog2N = 10;
    static constexpr quint8 kMaxScryptLog2N = 20;
    static constexpr quint32 kMaxScryptR = 32;
    static constexpr quint32 kMaxScryptP = 16;
    static constexpr quint64 kMaxScryptMemory = quint64(256) << 20;
    static constexpr int kSaltSize = 16;
    // The header of a PBKDF2 file (a scrypt file's is 5 bytes longer).
    static constexpr int kHeaderSize = 8 + 1 + 1 + 4 + kSaltSize + 12;

    // The key derivation a file is sealed with.
    struct Kdf
    {
        quint8 id = kKdfPbkdf2HmacSha256;
        quint32 iterations = kDefaultIterations; // PBKDF2
        quint8 log2N = kDefaultScryptLog2N;      // scrypt
        quint32 r = kDefaultScryptR;
        quint32 p = kDefaultScryptP;

        static Kdf pbkdf2(quint32 iterations = kDefaultIterations);
        static Kdf scrypt(quint8 log2N = kDefaultScryptLog2N, quint32 r = kDefaultScryptR,
                          quint32 p = kDefaultScryptP);
        // Whether a file may ask for this derivation (a known id, parameters within the caps).
        bool isAccepted() const;
    };

    enum class Failure {
        None,
        Foreign, // not such a file: too short, another magic, version or KDF, parameters outside the caps
        Refused, // the tag does not hold: a wrong passphrase, or the file was changed or damaged
    };

    struct Opened
    {
        std::optional<QByteArray> plain; // set when the file opened
        QString error;                   // why it did not; empty when it did
        Failure failure = Failure::None;
    };

    // The sealed bytes; nothing when the passphrase is empty, the magic is not 8 bytes or the
    // derivation lies outside the accepted range.
    static std::optional<QByteArray> seal(const QByteArray &plain, const QString &passphrase,
                                          const QByteArray &magic = kDefaultMagic,
                                          quint32 iterations = kDefaultIterations);
    static std::optional<QByteArray> seal(const QByteArray &plain, const QString &passphrase, const QByteArray &magic,
                                          const Kdf &kdf);
    static Opened open(const QByteArray &sealed, const QString &passphrase, const QByteArray &magic = kDefaultMagic);
    // Writes sealed bytes to a file atomically, readable and writable by its owner only.
    static Outcome writeFile(const QString &path, const QByteArray &sealed);
};

} // namespace velto::platform
