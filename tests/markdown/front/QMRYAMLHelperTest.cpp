/*
 * Checks how a YAML block at the start of a text is recognised, how its fields are read and how
 * long it is said to be. Most cases go through one helper that fills the length with a junk value
 * first, so a call that left it untouched would show. A rejected text must give both an empty
 * result and a length of 0. The length runs from the opening fence to the end of the closing one,
 * without the line end after it.
 */
#include "markdown/front/QMRYAMLHelper.h"

#include <gtest/gtest.h>

namespace {

std::optional<QMRYAMLFrontMatter> read(const QString &text, quint64 *length)
{
    *length = 999; // every answer overwrites it
    return QMRYAMLHelper::fetchFrontMatter(length, text);
}

} // namespace

TEST(QMRYAMLHelper, ReadsFieldsAndBlockLength)
{
    quint64 length = 0;
    const auto frontMatter = read(QStringLiteral("---\ntitle: A\ntags: x,y\n---\nBody"), &length);
    ASSERT_TRUE(frontMatter);
    // 4 for the opening fence line, 9 for the title line, 10 for the tags line and 3 for the
    // closing dashes make 26.
    EXPECT_EQ(length, 26u);
    EXPECT_EQ(frontMatter->title, QStringLiteral("A"));
    EXPECT_EQ(frontMatter->tags, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    // A missing list or date is an empty optional, while a missing slug is a string that is empty
    // but not null.
    EXPECT_FALSE(frontMatter->categories.has_value());
    EXPECT_FALSE(frontMatter->date.has_value());
    EXPECT_TRUE(frontMatter->yamlSlug.isEmpty());
    EXPECT_FALSE(frontMatter->yamlSlug.isNull());
}

TEST(QMRYAMLHelper, AllFields)
{
    quint64 length = 0;
    const auto frontMatter = read(QStringLiteral("---\n"
                                                 "title: \"Quoted: title\"\n"
                                                 "slug: my-post\n"
                                                 "image: /img/a.png\n"
                                                 "description: \"\"\n"
                                                 "excerpt: Short\n"
                                                 "categories: [a, b]\n"
                                                 "tags: a, b\n"
                                                 "---\n"),
                                  &length);
    ASSERT_TRUE(frontMatter);
    EXPECT_EQ(frontMatter->title, QStringLiteral("Quoted: title"));
    EXPECT_EQ(frontMatter->yamlSlug, QStringLiteral("my-post"));
    EXPECT_EQ(frontMatter->yamlImageLink, QStringLiteral("/img/a.png"));
    EXPECT_EQ(frontMatter->yamlDescription, QStringLiteral("Short")) << "an empty description falls back to excerpt";
    // Categories is a YAML sequence, where the space after the comma is only syntax. Tags is one
    // plain string split at its commas, so there the space stays in the second piece.
    EXPECT_EQ(frontMatter->categories, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(frontMatter->tags, (QStringList{QStringLiteral("a"), QStringLiteral(" b")})) << "pieces are not trimmed";
}

TEST(QMRYAMLHelper, ClosingFences)
{
    quint64 length = 0;
    EXPECT_TRUE(read(QStringLiteral("---\ntitle: A\n...\nBody"), &length));
    EXPECT_EQ(length, 16u) << "\"...\" closes the block";

    EXPECT_TRUE(read(QStringLiteral("---\r\ntitle: A\r\n---\r\nBody"), &length));
    // Each CR counts: 5 + 10 + 3, against 4 + 9 + 3 = 16 for the same block with LF line ends.
    EXPECT_EQ(length, 18u) << "CR LF lines";

    EXPECT_TRUE(read(QStringLiteral("---\ntitle: A\n---  \nBody"), &length));
    EXPECT_EQ(length, 16u) << "blanks after the fence stay out of the block";

    EXPECT_FALSE(read(QStringLiteral("----\ntitle: A\n---\n"), &length));
    EXPECT_EQ(length, 0u) << "four dashes do not open a block";

    EXPECT_FALSE(read(QStringLiteral("---\ntitle: A\n"), &length));
    EXPECT_EQ(length, 0u) << "no closing fence";

    EXPECT_FALSE(read(QStringLiteral("title: A\n---\n"), &length));
    EXPECT_EQ(length, 0u);
}

TEST(QMRYAMLHelper, ThematicBreakIsNotFrontMatter)
{
    quint64 length = 0;
    // A text opening with a thematic break, whose later lines merely start with "---".
    EXPECT_FALSE(read(QStringLiteral("---\n\nIntro: text\n\n--- not a fence\n\n-----\n\nEnd"), &length));
    EXPECT_EQ(length, 0u);
    // A thematic break, a plain line and another break: YAML that is no mapping.
    EXPECT_FALSE(read(QStringLiteral("---\nJust a line\n---\nMore"), &length));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(read(QStringLiteral("---\ntitle: [unclosed\n---\n"), &length));
    EXPECT_EQ(length, 0u) << "YAML syntax error";
}

TEST(QMRYAMLHelper, LengthCountsUtf16Units)
{
    quint64 length = 0;
    // U+1F600 is two UTF-16 units (four UTF-8 bytes).
    const QString text = QString::fromUtf8("---\ntitle: \xF0\x9F\x98\x80 smile\n---\nBody \xF0\x9F\x98\x80");
    const auto frontMatter = read(text, &length);
    ASSERT_TRUE(frontMatter);
    EXPECT_EQ(frontMatter->title, QString::fromUtf8("\xF0\x9F\x98\x80 smile"));
    // The title line has 7 units up to the value, 2 for the emoji, 6 for " smile" and 1 for the
    // line end, 16 in all. Counting UTF-8 bytes would give 18 and cut into the body.
    EXPECT_EQ(length, 4u + 16u + 3u);
    // The length can be used directly as a QString index, and what remains starts with the line
    // end after the closing fence.
    EXPECT_EQ(text.mid(int(length)), QString::fromUtf8("\nBody \xF0\x9F\x98\x80"));
}

TEST(QMRYAMLHelper, Dates)
{
    const QDateTime withTime(QDate(2021, 3, 4), QTime(5, 6, 7));
    const QDateTime dayOnly(QDate(2021, 3, 4), QTime(0, 0));
    // Slashes and dashes both work as separators, but some separator is needed, so 20210304 gives
    // no date. 2021-13-45 has the right shape but names no real day. The quotes in the fifth case
    // belong to YAML and are gone before the date is read.
    const struct {
        const char *value;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"2021/03/04 05:06:07", withTime},
        {"2021-03-04 05:06:07", withTime},
        {"2021-03-04", dayOnly},
        {"2021/03/04", dayOnly},
        {"'2021-03-04 05:06:07'", withTime},
        {"yesterday", std::nullopt},
        {"2021-13-45", std::nullopt},
        {"20210304", std::nullopt},
    };
    for (const auto &c : cases) {
        quint64 length = 0;
        const auto frontMatter =
            read(QStringLiteral("---\ndate: %1\n---\n").arg(QString::fromUtf8(c.value)), &length);
        // An unreadable date does not reject the block: the front matter is still returned, with
        // only its date left empty.
        ASSERT_TRUE(frontMatter) << c.value;
        EXPECT_EQ(frontMatter->date, c.expected) << c.value;
    }
}

TEST(QMRYAMLHelper, NoLengthPointer)
{
    // The length is an optional output, so a caller that needs only the fields may pass null.
    EXPECT_TRUE(QMRYAMLHelper::fetchFrontMatter(nullptr, QStringLiteral("---\ntitle: A\n---\n")));
}
