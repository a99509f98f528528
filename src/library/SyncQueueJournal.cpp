#include "library/SyncQueueJournal.h"

#include "platform/Files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <optional>

using velto::platform::Files;

namespace {

const QByteArray kMagic = QByteArrayLiteral("VLSQJRN1");
constexpr qsizetype kFingerprintSize = 20;
constexpr qsizetype kCheckSize = 8;
constexpr qsizetype kHeaderSize = 8 + kFingerprintSize;
// No payload of a queue change comes near this; a larger length is damage.
constexpr quint32 kMaxPayload = 512u * 1024u * 1024u;

QByteArray checkOf(const QByteArray &payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha1).left(kCheckSize);
}

} // namespace

QByteArray SyncQueueJournal::fingerprintOf(const QByteArray &listFileBytes)
{
    return QCryptographicHash::hash(listFileBytes, QCryptographicHash::Sha1);
}

QByteArray SyncQueueJournal::fingerprintOfFile(const QString &listFilePath)
{
    QFile file(listFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return fingerprintOf({});
    return fingerprintOf(file.readAll());
}

std::optional<SyncQueueJournal::Contents> SyncQueueJournal::read(const QByteArray &listFingerprint) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < kHeaderSize || !bytes.startsWith(kMagic)
        || bytes.mid(kMagic.size(), kFingerprintSize) != listFingerprint)
        return std::nullopt;
    Contents contents;
    qsizetype at = kHeaderSize;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4 + kCheckSize) {
            contents.intact = false;
            break;
        }
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (length > kMaxPayload || bytes.size() - at - 4 - kCheckSize < qsizetype(length)) {
            contents.intact = false;
            break;
        }
        const QByteArray check = bytes.mid(at + 4, kCheckSize);
        QByteArray payload = bytes.mid(at + 4 + kCheckSize, length);
        if (checkOf(payload) != check) {
            contents.intact = false;
            break;
        }
        contents.payloads.append(payload);
        at += 4 + kCheckSize + length;
    }
    return contents;
}

bool SyncQueueJournal::start(const QByteArray &listFingerprint)
{
    m_size = 0;
    return Files::writeAtomically(m_path, kMagic + listFingerprint).ok();
}

bool SyncQueueJournal::append(const QByteArray &payload)
{
    QByteArray entry(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), entry.data());
    entry += checkOf(payload);
    entry += payload;
    QFile file(m_path);
    // Append only to a journal that is there: a missing one (the folder went away) would be
    // made without its header and ignored at the next start.
    if (!file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    if (file.size() < kHeaderSize)
        return false;
    // One write call for the whole entry; a stop in its middle leaves an entry that fails its
    // check.
    if (file.write(entry) != entry.size())
        return false;
    m_size += entry.size();
    return true;
}
