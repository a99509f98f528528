/*
 * Encrypts bytes under a passphrase into a self-describing file and opens them again. The layout
 * is magic, version, key derivation id, its parameters, salt, nonce, then the AES-GCM output.
 * seal() writes the parameters it used, so open() can derive the same key without being told them.
 * The whole header is authenticated along with the content, and both directions apply the same
 * limits to the parameters.
 */
#include "platform/PassphraseSealedFile.h"

#include "platform/AesCipher.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace velto::platform {

namespace {

// Offsets in the header: the magic takes bytes 0 to 7, the version is byte 8, the derivation id
// byte 9, and the parameters start at byte 10.
constexpr int kMagicSize = 8;
constexpr int kVersionOffset = kMagicSize;
constexpr int kKdfOffset = kVersionOffset + 1;
constexpr int kParametersOffset = kKdfOffset + 1;
constexpr int kPbkdf2ParametersSize = 4;
// One byte for log2N, then four each for r and p.
constexpr int kScryptParametersSize = 1 + 4 + 4;

using Kdf = PassphraseSealedFile::Kdf;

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

// Overwrites the bytes in place (the compiler may not drop it as a dead store).
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

int parametersSize(quint8 id)
{
    // Every id other than scrypt gets the PBKDF2 size, so callers must have checked the id before.
    return id == PassphraseSealedFile::kKdfScrypt ? kScryptParametersSize : kPbkdf2ParametersSize;
}

// The scrypt memory for N, r and p as libcrypto counts it (the V and B arrays).
quint64 scryptMemory(quint8 log2N, quint32 r, quint32 p)
{
    // For log2N 15, r 8 and p 1 this is 1024 * 32770 + 1024 = 33557504 bytes, about 32 MiB. The
    // arithmetic is 64-bit, but the shift needs a small log2N, which isAccepted() checks first.
    return 128ull * r * ((quint64(1) << log2N) + 2) + 128ull * r * p;
}

QByteArray encodedParameters(const Kdf &kdf)
{
    QByteArray out;
    char word[4];
    if (kdf.id == PassphraseSealedFile::kKdfScrypt) {
        out.append(char(kdf.log2N));
        // Numbers are stored big-endian whatever the machine's own order, so a file can be opened
        // on another architecture.
        qToBigEndian(kdf.r, word);
        out.append(word, 4);
        qToBigEndian(kdf.p, word);
        out.append(word, 4);
    } else {
        qToBigEndian(kdf.iterations, word);
        out.append(word, 4);
    }
    return out;
}

Kdf decodedKdf(quint8 id, const char *parameters)
{
    // Reads without checking any length: the caller must ensure that parametersSize(id) bytes are
    // there. The values come straight from the file and still have to pass isAccepted().
    Kdf kdf;
    kdf.id = id;
    if (id == PassphraseSealedFile::kKdfScrypt) {
        kdf.log2N = quint8(parameters[0]);
        kdf.r = qFromBigEndian<quint32>(parameters + 1);
        kdf.p = qFromBigEndian<quint32>(parameters + 5);
    } else {
        kdf.iterations = qFromBigEndian<quint32>(parameters);
    }
    return kdf;
}

QByteArray derivedKey(const QString &passphrase, const QByteArray &salt, const Kdf &kdf)
{
    // NFC, so that the same passphrase typed with composed or decomposed accents opens the file.
    QByteArray password = passphrase.normalized(QString::NormalizationForm_C).toUtf8();
    QByteArray key;
    if (kdf.id == PassphraseSealedFile::kKdfScrypt) {
        // The memory ceiling given to scrypt is 1 MiB above the limit in isAccepted(), which
        // leaves room for parameters that sit right at that limit.
        key = Digest::scrypt(password, salt, kdf.log2N, kdf.r, kdf.p, AesCipher::kGcmKeySize,
                             PassphraseSealedFile::kMaxScryptMemory + (1 << 20));
    } else {
        key = Digest::pbkdf2HmacSha256(password, salt, int(kdf.iterations), AesCipher::kGcmKeySize);
    }
    // The encoded passphrase is overwritten as soon as the key exists; callers do the same with
    // the key. An empty key means that the derivation failed.
    wipe(password);
    return key;
}

} // namespace

Kdf Kdf::pbkdf2(quint32 iterations)
{
    Kdf kdf;
    kdf.id = kKdfPbkdf2HmacSha256;
    kdf.iterations = iterations;
    return kdf;
}

Kdf Kdf::scrypt(quint8 log2N, quint32 r, quint32 p)
{
    Kdf kdf;
    kdf.id = kKdfScrypt;
    kdf.log2N = log2N;
    kdf.r = r;
    kdf.p = p;
    return kdf;
}

bool Kdf::isAccepted() const
{
    if (id == kKdfPbkdf2HmacSha256)
        return iterations >= kMinIterations && iterations <= kMaxIterations;
    if (id != kKdfScrypt)
        return false;
    // The range checks come first because the products below rely on them to stay within 64 bits.
    if (log2N < kMinScryptLog2N || log2N > kMaxScryptLog2N || r < 1 || r > kMaxScryptR || p < 1 || p > kMaxScryptP)
        return false;
    // The cost in time grows with N * r * p, which the memory limit alone does not bound, since p
    // hardly adds memory. With the default r and p, a log2N up to 4 above the default passes, as
    // 2^4 is 16.
    const quint64 work = (quint64(1) << log2N) * r * p;
    const quint64 defaultWork = (quint64(1) << kDefaultScryptLog2N) * kDefaultScryptR * kDefaultScryptP;
    return scryptMemory(log2N, r, p) <= kMaxScryptMemory && work <= 16 * defaultWork;
}

std::optional<QByteArray> PassphraseSealedFile::seal(const QByteArray &plain, const QString &passphrase,
                                                     const QByteArray &magic, quint32 iterations)
{
    return seal(plain, passphrase, magic, Kdf::pbkdf2(iterations));
}

std::optional<QByteArray> PassphraseSealedFile::seal(const QByteArray &plain, const QString &passphrase,
                                                     const QByteArray &magic, const Kdf &kdf)
{
    // The magic must have exactly the fixed size, because every later offset counts from it.
    // Parameters that open() would refuse are refused here too, so no file is written that cannot
    // be opened again.
    if (passphrase.isEmpty() || magic.size() != kMagicSize || !kdf.isAccepted())
        return std::nullopt;
    // Both are drawn anew for each call, so sealing the same content twice with the same
    // passphrase gives different keys and different output.
    const auto salt = randomBytes(kSaltSize);
    const auto nonce = randomBytes(AesCipher::kGcmNonceSize);
    if (!salt || !nonce)
        return std::nullopt;

    QByteArray header = magic;
    header.append(char(kVersion));
    header.append(char(kdf.id));
    header.append(encodedParameters(kdf));
    header.append(*salt);
    header.append(*nonce);

    QByteArray key = derivedKey(passphrase, *salt, kdf);
    if (key.isEmpty())
        return std::nullopt;
    // The header goes in as associated data: it stays readable, but changing any byte of it makes
    // decryption fail.
    const auto sealed = AesCipher::encryptGcm(plain, key, *nonce, header);
    wipe(key);
    if (!sealed)
        return std::nullopt;
    return header + *sealed;
}

PassphraseSealedFile::Opened PassphraseSealedFile::open(const QByteArray &sealed, const QString &passphrase,
                                                        const QByteArray &magic)
{
    // The result starts out as a failure, so each early return below is a refusal. Until the
    // header has been understood, that failure is Foreign.
    Opened opened;
    opened.error = refusedText();
    opened.failure = Failure::Foreign;
    // The size check also covers the reads of the version and id bytes below.
    if (sealed.size() < kParametersOffset || magic.size() != kMagicSize || !sealed.startsWith(magic))
        return opened;
    if (quint8(sealed.at(kVersionOffset)) != kVersion) {
        opened.error = localizedString("The file was written by a newer version of the application.");
        return opened;
    }
    const quint8 id = quint8(sealed.at(kKdfOffset));
    if (id != kKdfPbkdf2HmacSha256 && id != kKdfScrypt)
        return opened;
    const int headerSize = kParametersOffset + parametersSize(id) + kSaltSize + AesCipher::kGcmNonceSize;
    // Must come before the parameters are decoded, which reads the raw bytes without a bounds
    // check.
    if (sealed.size() < headerSize)
        return opened;
    // The caps hold before any work is done for the file.
    const Kdf kdf = decodedKdf(id, sealed.constData() + kParametersOffset);
    if (!kdf.isAccepted())
        return opened;

    // From here on the file is of the right kind, and failing means a wrong passphrase or damaged
    // content. The text stays the same, as the two cannot be told apart.
    opened.failure = Failure::Refused;
    // Even empty content carries a tag, so anything shorter has been cut off. seal() accepts no
    // empty passphrase, so none can open a file.
    if (sealed.size() < headerSize + AesCipher::kGcmTagSize || passphrase.isEmpty())
        return opened;
    const int saltOffset = kParametersOffset + parametersSize(id);
    // The same bytes that seal() authenticated: everything before the encrypted content.
    const QByteArray header = sealed.first(headerSize);
    const QByteArray salt = sealed.mid(saltOffset, kSaltSize);
    const QByteArray nonce = sealed.mid(saltOffset + kSaltSize, AesCipher::kGcmNonceSize);
    QByteArray key = derivedKey(passphrase, salt, kdf);
    if (key.isEmpty())
        return opened;
    opened.plain = AesCipher::decryptGcm(sealed.mid(headerSize), key, nonce, header);
    wipe(key);
    // The test is whether a value is present, not whether it has bytes, so a file sealed from
    // empty content still opens.
    if (opened.plain) {
        opened.error.clear();
        opened.failure = Failure::None;
    }
    return opened;
}

Outcome PassphraseSealedFile::writeFile(const QString &path, const QByteArray &sealed)
{
    // Only the owner may read or write the file.
    return Files::writeAtomically(path, sealed, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace velto::platform
