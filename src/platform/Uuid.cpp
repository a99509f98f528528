#include "platform/Uuid.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <openssl/rand.h>

#include <array>

namespace velto::platform {

QString Uuid::randomString()
{
    std::array<unsigned char, 16> bytes{};
    // RAND_bytes fails only when libcrypto cannot seed itself; the kernel's generator, which
    // QRandomGenerator::system() reads, is then the equally strong source to use instead.
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) {
        for (unsigned char &byte : bytes)
            byte = static_cast<unsigned char>(QRandomGenerator::system()->bounded(256));
    }
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex().toUpper();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

} // namespace velto::platform
