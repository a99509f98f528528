#pragma once

#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

// Byte-level text helpers: encoding detection on raw buffers, a bounds-checked substring for C
// strings, and the "never missing" guard that values from dictionaries and records pass through
// before they are formatted or stored.

// The text encodings the plain-text test answers and appendStringToFile() writes. The numbers
// are the ones stored with documents' encodings (0 means "not text").
enum class TextEncoding : quint64 {
    None = 0,
    ASCII = 1,
    UTF8 = 4,
    UTF16BigEndian = 0x90000100,
    UTF16LittleEndian = 0x94000100,
    UTF32BigEndian = 0x98000100,
    UTF32LittleEndian = 0x9c000100,
};

// Byte-order-mark types answered by qmr_bom_type_of_data().
enum QMRBomType : unsigned {
    QMRBomNone = 0,
    QMRBomUTF8 = 1,
    QMRBomUTF32LittleEndian = 2,
    QMRBomUTF32BigEndian = 3,
    QMRBomUTF16LittleEndian = 4,
    QMRBomUTF16BigEndian = 5,
};

// 1 when every byte is below 0x80 (also for no bytes), else 0.
int qmr_is_ascii_data(const unsigned char *bytes, std::size_t count);

// 1 when the bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut off by the end of the buffer; also 1 for no bytes), else 0.
int qmr_is_utf8_data(const unsigned char *bytes, std::size_t count);

// The byte-order mark at the start of the bytes (QMRBomType). UTF-32 marks are tested before
// UTF-16 ones, so FF FE 00 00 is UTF-32 little-endian.
unsigned qmr_bom_type_of_data(const unsigned char *bytes, std::size_t count);

// A new zero-terminated copy of `length` bytes of `string` from `start`, which the caller frees
// with free(). NULL for a NULL string; NULL with a message on standard error when start + length
// runs past the string's end or memory runs out.
char *qmr_substr(const char *string, std::size_t start, std::size_t length);

// The empty string for an absent (invalid) or null value; any other value unchanged.
QVariant qmr_string_or_empty(const QVariant &value);
// The empty string for a null string; any other string unchanged.
QString qmr_string_or_empty(const QString &value);
