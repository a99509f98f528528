#pragma once

#include "foundation/helpers/TextEncoding.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The line end a text file uses, taken from its first line end.
enum class LineEnding { LF, CRLF, CR };

// A file's bytes turned into the text a document shows, with what is needed to write the same
// bytes back: the encoding, whether the file began with a byte-order mark and its line-end kind.
struct DecodedDocumentText
{
    QString text; // line ends as "\n"
    TextEncoding encoding = TextEncoding::UTF8;
    bool hasByteOrderMark = false;
    LineEnding lineEnding = LineEnding::LF;
};

// Reading and writing a document's bytes. Encodings are detected from the first 200 bytes; every
// decoder and encoder has its error state checked, so a file is never opened with replacement
// characters standing in for bytes it could not read, and no replacement character is written.
class DocumentTextCodec
{
public:
    // The encoding of the first 200 bytes: UTF-8 when they are well-formed UTF-8 (also for no
    // bytes), else the one a byte-order mark names, else ASCII when every byte is below 0x80,
    // else None. A UTF-8 sequence that begins in the sample and goes on past it is left out of
    // the sample, so only bytes of the data itself can make it invalid.
    static TextEncoding checkDataTextEncodingWithData(const QByteArray &data);

    // How many leading bytes of a file to read for checkDataTextEncodingWithData.
    static qsizetype encodingSampleBytes();

    // The text of the bytes. Empty data and a file holding only a byte-order mark give an empty
    // UTF-8 text. Nothing when the bytes are not text in the detected encoding (UTF-8 when none
    // was detected) nor, when the sample is ASCII, strict ASCII.
    static std::optional<DecodedDocumentText> decode(const QByteArray &data);

    // The bytes of `text` ("\n" line ends, U+2028 kept as a character) in `encoding` with the
    // line-end kind and, when asked, the encoding's byte-order mark. A text the encoding cannot
    // hold is written as UTF-8 (`usedEncoding` tells which was used). Nothing when the text holds
    // a lone surrogate, which no encoding can write without a replacement character.
    static std::optional<QByteArray> encode(const QString &text, TextEncoding encoding, bool withByteOrderMark,
                                            LineEnding lineEnding, TextEncoding *usedEncoding = nullptr);

    // The bytes of `text` in exactly `encoding` (no fallback, no mark, text as given).
    static std::optional<QByteArray> encodeStrict(const QString &text, TextEncoding encoding);

    static bool hasLoneSurrogate(const QString &text);
    static QByteArray byteOrderMark(TextEncoding encoding);
};
