#include "platform/PassphraseSealedFile.h"

#include "platform/AesCipher.h"
#include "platform/Digest.h"
#include "platform/Localization.h"

#include <QtEndian>

#include <openssl/rand.h>

namespace velto::platform {

namespace {

constexpr int kMagicSize = 8;
constexpr int kVersionOffset = kMagicSize;
constexpr int kKdfOffset = kVersionOffset + 1;
constexpr int kIterationsOffset = kKdfOffset + 1;
constexpr int kSaltOffset = kIterationsOffset + 4;
constexpr int kNonceOffset = kSaltOffset + PassphraseSealedFile::kSaltSize;

QString refusedText()
{
    return localizedString("The file could not be opened: the passphrase is wrong, or the file is damaged or of "
                           "another kind.");
}

std::optional<QByteArray> randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        return std::nullopt;
    return out;
}

QByteArray derivedKey(const QString &passphrase, const QByteArray &salt, quint32 iterations)
{
    // NFC, so that the same passphrase typed with composed or decomposed accents opens the file.
    const QByteArray password = passphrase.normalized(QString::NormalizationForm_C).toUtf8();
    return Digest::pbkdf2HmacSha256(password, salt, int(iterations), AesCipher::kGcmKeySize);
}

bool acceptedIterations(quint32 iterations)
{
    return iterations >= PassphraseSealedFile::kMinIterations && iterations <= PassphraseSealedFile::kMaxIterations;
}

} // namespace

std::optional<QByteArray> PassphraseSealedFile::seal(const QByteArray &plain, const QString &passphrase,
                                                     const QByteArray &magic, quint32 iterations)
{
    if (passphrase.isEmpty() || magic.size() != kMagicSize || !acceptedIterations(iterations))
        return std::nullopt;
    const auto salt = randomBytes(kSaltSize);
    const auto nonce = randomBytes(AesCipher::kGcmNonceSize);
    if (!salt || !nonce)
        return std::nullopt;

    QByteArray header = magic;
    header.append(char(kVersion));
    header.append(char(kKdfPbkdf2HmacSha256));
    char rounds[4];
    qToBigEndian(iterations, rounds);
    header.append(rounds, 4);
    header.append(*salt);
    header.append(*nonce);

    const QByteArray key = derivedKey(passphrase, *salt, iterations);
    if (key.isEmpty())
        return std::nullopt;
    const auto sealed = AesCipher::encryptGcm(plain, key, *nonce, header);
    if (!sealed)
        return std::nullopt;
    return header + *sealed;
}

PassphraseSealedFile::Opened PassphraseSealedFile::open(const QByteArray &sealed, const QString &passphrase,
                                                        const QByteArray &magic)
{
    Opened opened;
    opened.error = refusedText();
    if (sealed.size() < kHeaderSize + AesCipher::kGcmTagSize || magic.size() != kMagicSize
        || !sealed.startsWith(magic))
        return opened;
    if (quint8(sealed.at(kVersionOffset)) != kVersion) {
        opened.error = localizedString("The file was written by a newer version of the application.");
        return opened;
    }
    if (quint8(sealed.at(kKdfOffset)) != kKdfPbkdf2HmacSha256)
        return opened;
    const quint32 iterations = qFromBigEndian<quint32>(sealed.constData() + kIterationsOffset);
    if (!acceptedIterations(iterations) || passphrase.isEmpty())
        return opened;

    const QByteArray header = sealed.first(kHeaderSize);
    const QByteArray salt = sealed.mid(kSaltOffset, kSaltSize);
    const QByteArray nonce = sealed.mid(kNonceOffset, AesCipher::kGcmNonceSize);
    const QByteArray key = derivedKey(passphrase, salt, iterations);
    if (key.isEmpty())
        return opened;
    opened.plain = AesCipher::decryptGcm(sealed.mid(kHeaderSize), key, nonce, header);
    if (opened.plain)
        opened.error.clear();
    return opened;
}

} // namespace velto::platform
