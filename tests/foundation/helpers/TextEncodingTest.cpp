/*
 * Checks the low-level encoding functions on raw bytes: recognising byte order marks, validating
 * UTF-8 and ASCII, copying substrings and replacing missing values with an empty string. The byte
 * checks take a pointer and a size, so their inputs are byte vectors that may hold zeros or
 * nothing at all. The substring tests also cover who frees the result and what is printed to
 * stderr on failure.
 */
#include "foundation/helpers/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The expected value is a mark type in one test and a 1 or 0 for valid or not in the other.
struct BytesCase
{
    const char *name;
    Bytes bytes;
    unsigned expected;
};

TEST(TextEncodingTest, ByteOrderMarkTypes)
{
    // FF FE 00 00 also begins with the UTF-16 mark, so the four-byte marks have to be tested
    // before the two-byte ones. The size is respected as well: a mark cut short counts as none.
    const std::vector<BytesCase> cases = {
        {"utf32 little endian wins over utf16", {0xFF, 0xFE, 0x00, 0x00}, QMRBomUTF32LittleEndian},
        {"utf16 little endian before text", {0xFF, 0xFE, 0x41, 0x00}, QMRBomUTF16LittleEndian},
        {"utf16 little endian alone", {0xFF, 0xFE}, QMRBomUTF16LittleEndian},
        {"utf16 big endian", {0xFE, 0xFF, 0x00, 0x41}, QMRBomUTF16BigEndian},
        {"utf32 big endian", {0x00, 0x00, 0xFE, 0xFF}, QMRBomUTF32BigEndian},
        {"utf8", {0xEF, 0xBB, 0xBF}, QMRBomUTF8},
        {"utf8 cut short", {0xEF, 0xBB}, QMRBomNone},
        {"single byte", {0xFF}, QMRBomNone},
        {"no bytes", {}, QMRBomNone},
        {"plain text", {'a', 'b', 'c', 'd'}, QMRBomNone},
    };
    for (const BytesCase &c : cases)
        EXPECT_EQ(qmr_bom_type_of_data(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

TEST(TextEncodingTest, WellFormedUtf8)
{
    // The rows sit on the borders of the format. F4 8F BF BF is U+10FFFF and passes, while F4 90
    // 80 80 would be U+110000. ED A0 80 would be the surrogate U+D800, and C0 80 writes zero in
    // two bytes where one is enough. A leading byte order mark is valid UTF-8.
    const std::vector<BytesCase> cases = {
        {"no bytes", {}, 1},
        {"ascii", {'h', 'i'}, 1},
        {"three-byte character", {0xE4, 0xB8, 0xAD}, 1},
        {"four-byte character", {0xF0, 0x9F, 0x98, 0x80}, 1},
        {"highest code point", {0xF4, 0x8F, 0xBF, 0xBF}, 1},
        {"overlong two-byte", {0xC0, 0x80}, 0},
        {"overlong three-byte", {0xE0, 0x80, 0x80}, 0},
        {"overlong four-byte", {0xF0, 0x80, 0x80, 0x80}, 0},
        {"surrogate", {0xED, 0xA0, 0x80}, 0},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, 0},
        {"lead byte F5", {0xF5, 0x80, 0x80, 0x80}, 0},
        {"cut off at the end", {0xE4, 0xB8}, 0},
        {"lone continuation", {0x80}, 0},
        {"bad continuation", {0xE4, 0x41, 0xAD}, 0},
        {"byte order mark", {0xEF, 0xBB, 0xBF, 'a'}, 1},
    };
    // The cast brings the unsigned table value to the signed type of the result, so the comparison
    // does not mix signs.
    for (const BytesCase &c : cases)
        EXPECT_EQ(qmr_is_utf8_data(c.bytes.data(), c.bytes.size()), int(c.expected)) << c.name;
}

TEST(TextEncodingTest, AsciiData)
{
    // 7F is the highest ASCII value and a zero byte counts as ASCII too; 80 is the first value
    // outside.
    const Bytes ascii = {'a', 0x7F, 0x00};
    const Bytes high = {'a', 0x80};
    EXPECT_EQ(qmr_is_ascii_data(ascii.data(), ascii.size()), 1);
    EXPECT_EQ(qmr_is_ascii_data(high.data(), high.size()), 0);
    // A null pointer is accepted together with size 0, and no data counts as ASCII.
    EXPECT_EQ(qmr_is_ascii_data(nullptr, 0), 1);
}

TEST(TextEncodingTest, SubstringWithinBoundsIsACopy)
{
    // The result is a new allocation that belongs to the caller and must be released with
    // std::free, not delete.
    char *tail = qmr_substr("hello", 2, 3);
    ASSERT_NE(tail, nullptr);
    EXPECT_STREQ(tail, "llo");
    std::free(tail);

    // Starting at the end is allowed for length 0, since 5 + 0 does not exceed 5. It gives an
    // empty string, not null.
    char *empty = qmr_substr("hello", 5, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
}

TEST(TextEncodingTest, SubstringOutOfBoundsReportsAndGivesNull)
{
    testing::internal::CaptureStderr();
    // 3 + 3 is 6, one more than the length of 5.
    EXPECT_EQ(qmr_substr("hello", 3, 3), nullptr);
    // A length that would wrap start + length around is refused too.
    EXPECT_EQ(qmr_substr("hello", 2, std::size_t(-1)), nullptr);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("qmr_substr() error: invalid substring index (start+len > length).\n"), std::string::npos);

    // A null source also gives null but prints nothing. The earlier capture had to be fetched
    // before this one could start.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qmr_substr(nullptr, 0, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TextEncodingTest, StringOrEmpty)
{
    EXPECT_EQ(qmr_string_or_empty(QVariant()), QVariant(QString()));
    EXPECT_EQ(qmr_string_or_empty(QVariant::fromValue(nullptr)).toString(), QString());
    // The type is checked separately because toString() on a null pointer value gives an empty
    // text as well.
    EXPECT_EQ(qmr_string_or_empty(QVariant::fromValue(nullptr)).typeId(), QMetaType::QString);
    // Other values pass through with their type; the number is not turned into text.
    EXPECT_EQ(qmr_string_or_empty(QVariant(42)), QVariant(42));
    EXPECT_EQ(qmr_string_or_empty(QVariant(QStringLiteral("x"))), QVariant(QStringLiteral("x")));
    // The result is a QVariant holding a string, and such a variant is not null even when the
    // string inside it is.
    EXPECT_FALSE(qmr_string_or_empty(QString()).isNull());
}

} // namespace
