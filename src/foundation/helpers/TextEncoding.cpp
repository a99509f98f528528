/*
 * Classifies raw byte buffers by their content or leading mark, copies pieces of C strings, and
 * replaces null values with empty strings. The functions share no state and do not call one
 * another, so they need no order of calls. The byte tests read at most the given count and need no
 * terminator, while the substring copy measures its input with strlen and needs one.
 */
#include "foundation/helpers/TextEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int qmr_is_ascii_data(const unsigned char *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] >= 0x80)
            return 0;
    }
    return 1;
}

// Takes one sequence per pass: the lead byte fixes how many bytes follow and which values the
// first of them may take.
int qmr_is_utf8_data(const unsigned char *bytes, std::size_t count)
{
    std::size_t i = 0;
    while (i < count) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t trailing = 0;
        // The range the first continuation byte may take; it is narrower than 80-BF after E0
        // (overlong), ED (surrogates), F0 (overlong) and F4 (above U+10FFFF).
        unsigned char secondLow = 0x80;
        unsigned char secondHigh = 0xBF;
        // C0 and C1 could only begin overlong forms, so two-byte leads start at C2; a stray 80-BF
        // also ends in the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            if (lead == 0xE0)
                secondLow = 0xA0;
            else if (lead == 0xED)
                secondHigh = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0)
                secondLow = 0x90;
            else if (lead == 0xF4)
                secondHigh = 0x8F;
        } else {
            return 0;
        }
        // Must come before bytes[i + 1] is read. E2 82 at the buffer's end leaves 1 byte where 2
        // are needed, giving 0.
        if (count - i - 1 < trailing)
            return 0;
        const unsigned char second = bytes[i + 1];
        if (second < secondLow || second > secondHigh)
            return 0;
        for (std::size_t k = 2; k <= trailing; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return 0;
        }
        i += trailing + 1;
    }
    return 1;
}

unsigned qmr_bom_type_of_data(const unsigned char *bytes, std::size_t count)
{
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return QMRBomUTF8;
    if (count >= 4) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0x00 && bytes[3] == 0x00)
            return QMRBomUTF32LittleEndian;
        if (bytes[0] == 0x00 && bytes[1] == 0x00 && bytes[2] == 0xFE && bytes[3] == 0xFF)
            return QMRBomUTF32BigEndian;
    }
    // FF FE 00 with nothing after it is too short for the UTF-32 test and is answered here as
    // UTF-16 little-endian.
    if (count >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE)
            return QMRBomUTF16LittleEndian;
        if (bytes[0] == 0xFE && bytes[1] == 0xFF)
            return QMRBomUTF16BigEndian;
    }
    return QMRBomNone;
}

char *qmr_substr(const char *string, std::size_t start, std::size_t length)
{
    if (!string)
        return nullptr;
    const std::size_t available = std::strlen(string);
    // Written so that a huge start or length cannot wrap around the sum.
    if (start > available || length > available - start) {
        std::fprintf(stderr, "%s() error: invalid substring index (start+len > length).\n", "qmr_substr");
        return nullptr;
    }
    // The extra zeroed byte is the terminator, as memcpy copies only `length` bytes. A start equal
    // to the string's length with length 0 gives an empty copy, not NULL.
    char *copy = static_cast<char *>(std::calloc(length + 1, 1));
    if (!copy) {
        std::fprintf(stderr, "%s() error: memory allocation failed.\n", "qmr_substr");
        return nullptr;
    }
    std::memcpy(copy, string + start, length);
    return copy;
}

QVariant qmr_string_or_empty(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString(QLatin1String(""));
    return value;
}

QString qmr_string_or_empty(const QString &value)
{
    return value.isNull() ? QString(QLatin1String("")) : value;
}
