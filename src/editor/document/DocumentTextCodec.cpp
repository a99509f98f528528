#include "editor/document/DocumentTextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr qsizetype kSampleBytes = 200;

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

std::optional<QStringConverter::Encoding> converterFor(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::UTF8:
        return QStringConverter::Utf8;
    case TextEncoding::UTF16BigEndian:
        return QStringConverter::Utf16BE;
    case TextEncoding::UTF16LittleEndian:
        return QStringConverter::Utf16LE;
    case TextEncoding::UTF32BigEndian:
        return QStringConverter::Utf32BE;
    case TextEncoding::UTF32LittleEndian:
        return QStringConverter::Utf32LE;
    case TextEncoding::ASCII:
    case TextEncoding::None:
        break;
    }
    return std::nullopt;
}

bool isStrictAscii(const QByteArray &data)
{
    return qmr_is_ascii_data(bytesOf(data), std::size_t(data.size())) == 1;
}

// Decodes all of `data` in `encoding`; nothing when any byte sequence is invalid. Stateless, so a
// sequence cut off by the end of the data is an error rather than state kept for more input, and
// with the initial-mark conversion on, so a U+FEFF after the mark we removed stays in the text.
std::optional<QString> decodeStrict(const QByteArray &data, TextEncoding encoding)
{
    if (encoding == TextEncoding::ASCII) {
        if (!isStrictAscii(data))
            return std::nullopt;
        return QString::fromLatin1(data);
    }
    const auto converter = converterFor(encoding);
    if (!converter)
        return std::nullopt;
    QStringDecoder decoder(*converter, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

qsizetype byteOrderMarkLength(unsigned bomType)
{
    switch (bomType) {
    case QMRBomUTF8:
        return 3;
    case QMRBomUTF32LittleEndian:
    case QMRBomUTF32BigEndian:
        return 4;
    case QMRBomUTF16LittleEndian:
    case QMRBomUTF16BigEndian:
        return 2;
    default:
        return 0;
    }
}

TextEncoding encodingOfMark(unsigned bomType)
{
    switch (bomType) {
    case QMRBomUTF8:
        return TextEncoding::UTF8;
    case QMRBomUTF32LittleEndian:
        return TextEncoding::UTF32LittleEndian;
    case QMRBomUTF32BigEndian:
        return TextEncoding::UTF32BigEndian;
    case QMRBomUTF16LittleEndian:
        return TextEncoding::UTF16LittleEndian;
    case QMRBomUTF16BigEndian:
        return TextEncoding::UTF16BigEndian;
    default:
        return TextEncoding::None;
    }
}

LineEnding firstLineEnding(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            return LineEnding::LF;
        if (text.at(i) == QLatin1Char('\r'))
            return i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? LineEnding::CRLF : LineEnding::CR;
    }
    return LineEnding::LF;
}

// The first 200 bytes of `data`, less a UTF-8 sequence that the 200th byte cuts in two: a valid
// file whose character happens to cross that byte is then still judged valid.
QByteArray sampleOf(const QByteArray &data)
{
    if (data.size() <= kSampleBytes)
        return data;
    QByteArray sample = data.left(kSampleBytes);
    // Walk back over at most three continuation bytes to the sequence's lead byte.
    qsizetype lead = sample.size() - 1;
    while (lead > 0 && sample.size() - lead < 4 && (uchar(sample.at(lead)) & 0xC0) == 0x80)
        --lead;
    const uchar byte = uchar(sample.at(lead));
    const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (byte >= 0xC0 && lead + length > sample.size())
        sample.truncate(lead);
    return sample;
}

} // namespace

qsizetype DocumentTextCodec::encodingSampleBytes()
{
    // One byte more than the sample, so that the detection can tell a cut sample from a short file.
    return kSampleBytes + 1;
}

TextEncoding DocumentTextCodec::checkDataTextEncodingWithData(const QByteArray &data)
{
    const QByteArray sample = sampleOf(data);
    if (sample.isEmpty())
        return TextEncoding::UTF8;
    const std::size_t count = std::size_t(sample.size());
    if (qmr_is_utf8_data(bytesOf(sample), count))
        return TextEncoding::UTF8;
    const TextEncoding marked = encodingOfMark(qmr_bom_type_of_data(bytesOf(sample), count));
    if (marked != TextEncoding::None)
        return marked;
    if (qmr_is_ascii_data(bytesOf(sample), count))
        return TextEncoding::ASCII;
    return TextEncoding::None;
}

std::optional<DecodedDocumentText> DocumentTextCodec::decode(const QByteArray &data)
{
    DecodedDocumentText decoded;
    if (data.isEmpty())
        return decoded;
    TextEncoding encoding = checkDataTextEncodingWithData(data);
    if (encoding == TextEncoding::None)
        encoding = TextEncoding::UTF8;
    QByteArray body = data;
    // A mark of the detected encoding is not text: it is remembered and written back on save, so
    // an unedited file saves to the same bytes.
    const unsigned bomType = qmr_bom_type_of_data(bytesOf(data), std::size_t(data.size()));
    if (bomType != QMRBomNone && encodingOfMark(bomType) == encoding) {
        decoded.hasByteOrderMark = true;
        body = data.mid(byteOrderMarkLength(bomType));
    }
    std::optional<QString> text = decodeStrict(body, encoding);
    if (!text && encoding != TextEncoding::ASCII && isStrictAscii(data.left(kSampleBytes))) {
        text = decodeStrict(body, TextEncoding::ASCII);
        if (text)
            encoding = TextEncoding::ASCII;
    }
    // Bytes that gave no text never open as an empty document: saving it would wipe the file.
    if (!text || (text->isEmpty() && !body.isEmpty()))
        return std::nullopt;
    decoded.encoding = encoding;
    decoded.lineEnding = firstLineEnding(*text);
    decoded.text = std::move(*text);
    if (decoded.lineEnding != LineEnding::LF || decoded.text.contains(QLatin1Char('\r'))) {
        decoded.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        decoded.text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    return decoded;
}

bool DocumentTextCodec::hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

QByteArray DocumentTextCodec::byteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::UTF8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case TextEncoding::UTF16LittleEndian:
        return QByteArray("\xFF\xFE", 2);
    case TextEncoding::UTF16BigEndian:
        return QByteArray("\xFE\xFF", 2);
    case TextEncoding::UTF32LittleEndian:
        return QByteArray("\xFF\xFE\x00\x00", 4);
    case TextEncoding::UTF32BigEndian:
        return QByteArray("\x00\x00\xFE\xFF", 4);
    default:
        return {};
    }
}

std::optional<QByteArray> DocumentTextCodec::encodeStrict(const QString &text, TextEncoding encoding)
{
    if (hasLoneSurrogate(text))
        return std::nullopt;
    if (encoding == TextEncoding::ASCII) {
        for (QChar c : text) {
            if (c.unicode() >= 0x80)
                return std::nullopt;
        }
        return text.toLatin1();
    }
    const auto converter = converterFor(encoding);
    if (!converter)
        return std::nullopt;
    QStringEncoder encoder(*converter, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> DocumentTextCodec::encode(const QString &text, TextEncoding encoding, bool withByteOrderMark,
                                                    LineEnding lineEnding, TextEncoding *usedEncoding)
{
    QString written = text;
    if (lineEnding == LineEnding::CRLF)
        written.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    else if (lineEnding == LineEnding::CR)
        written.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    if (encoding == TextEncoding::None)
        encoding = TextEncoding::UTF8;
    std::optional<QByteArray> bytes = encodeStrict(written, encoding);
    if (!bytes && encoding != TextEncoding::UTF8) {
        // A text read as ASCII that gained other characters is written as UTF-8; the mark of
        // the old encoding would be wrong for it.
        encoding = TextEncoding::UTF8;
        withByteOrderMark = false;
        bytes = encodeStrict(written, encoding);
    }
    if (!bytes)
        return std::nullopt;
    if (usedEncoding)
        *usedEncoding = encoding;
    if (withByteOrderMark)
        bytes->prepend(byteOrderMark(encoding));
    return bytes;
}
