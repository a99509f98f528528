/*
 * Converts between bytes and Base64 using libcrypto's block functions. Encoding may split the
 * result into lines afterwards; decoding first filters the text by mode, then checks length and
 * padding itself, and only then decodes.
 */
#include "platform/Base64.h"

#include <openssl/evp.h>

namespace velto::platform {

namespace {

constexpr int kLineLength = 64;

bool isAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The text without the characters the mode skips, or nothing when it holds one it may not skip.
std::optional<QByteArray> filtered(const QByteArray &text, Base64::Decoding decoding)
{
    QByteArray kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (isAlphabet(c) || c == '=')
            kept.append(c);
        else if (decoding == Base64::Decoding::IgnoreUnknownCharacters)
            continue;
        else if (decoding == Base64::Decoding::IgnoreLineBreaks && (c == '\r' || c == '\n'))
            continue;
        else
            return std::nullopt;
    }
    return kept;
}

} // namespace

QByteArray Base64::encode(const QByteArray &data, Lines lines)
{
    if (data.isEmpty())
        return {};
    // Every started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a terminating
    // zero: 5 bytes need 8 + 1.
    QByteArray encoded(4 * ((data.size() + 2) / 3) + 1, Qt::Uninitialized);
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()),
                                       reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
    encoded.truncate(length);
    if (lines == Lines::None || encoded.size() <= kLineLength)
        return encoded;

    QByteArray broken;
    broken.reserve(encoded.size() + 2 * (encoded.size() / kLineLength));
    // The break goes before every line but the first, so 100 characters become 64, CR LF and 36,
    // with nothing after the last.
    for (qsizetype start = 0; start < encoded.size(); start += kLineLength) {
        if (start > 0)
            broken.append("\r\n");
        broken.append(encoded.mid(start, kLineLength));
    }
    return broken;
}

std::optional<QByteArray> Base64::decode(const QByteArray &text, Decoding decoding)
{
    const std::optional<QByteArray> kept = filtered(text, decoding);
    if (!kept || kept->size() % 4 != 0)
        return std::nullopt;
    if (kept->isEmpty())
        return QByteArray();
    const qsizetype firstPad = kept->indexOf('=');
    const qsizetype padding = firstPad < 0 ? 0 : kept->size() - firstPad;
    // Everything from the first "=" to the end must be "=". "AB=C" gives a padding of 2 but holds
    // one "=", so it is refused.
    if (padding > 2 || (padding > 0 && kept->count('=') != padding))
        return std::nullopt;

    // Sized for full groups: "TWE=" decodes to 3 bytes here, and the one padded position is cut
    // off below, leaving 2.
    QByteArray decoded(kept->size() / 4 * 3, Qt::Uninitialized);
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(decoded.data()),
                                       reinterpret_cast<const unsigned char *>(kept->constData()), int(kept->size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padded positions as zero bytes; they are not data.
    decoded.truncate(length - padding);
    return decoded;
}

} // namespace velto::platform
