/*
 * Checks the helpers that reshape or measure text: URL slugs, spacing between CJK and Latin text,
 * word counts and the text form of dates. Slugs and spacing run as tables of named cases, with
 * literals turned into QString by utf8(). Word counts and dates are checked call by call, and the
 * date test feeds the formatted text back into the parser.
 */
#include "foundation/helpers/DateHelpers.h"
#include "foundation/helpers/StringHelpers.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <vector>

namespace {

using namespace qmr;

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(StringTransformsTest, UrlSlugs)
{
    struct Case
    {
        const char *name;
        const char *title;
        quint64 maxLength;
        const char *slug;
    };
    // Hyphens and underscores in the title are removed before spaces become dashes, so "a-b_c d"
    // gives "abc-d". Each inner space gives its own dash. The cut comes before the last clean-up:
    // "abc def" cut at 4 is "abc-", and the dash left at the end is then dropped.
    const std::vector<Case> cases = {
        {"punctuation removed", "Hello, World! 2024", 50, "hello-world-2024"},
        {"accents stripped", "Ça va", 50, "ca-va"},
        {"chinese as pinyin", "中文标题", 50, "zhong-wen-biao-ti"},
        {"cut leaves no trailing dash", "abc def", 4, "abc"},
        {"hyphen and underscore removed", "a-b_c d", 50, "abc-d"},
        {"consecutive spaces give consecutive dashes", "a  b", 50, "a--b"},
        {"outer space trimmed", "  Title \n", 50, "title"},
        {"line break inside", "one\ntwo", 50, "one-two"},
        {"nothing left", "!!!", 50, ""},
        {"zero maximum", "Title", 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(string::stringByReturnURLStyleStringWithMaxLength(utf8(c.title), c.maxLength), utf8(c.slug))
            << c.name;
}

TEST(StringTransformsTest, SpacingBetweenCjkAndLatinText)
{
    struct Case
    {
        const char *name;
        const char *input;
        const char *expected;
    };
    // A space goes between CJK and Latin runs, and a bracketed or quoted run is treated as one
    // unit with its inner edges trimmed. A bracket without its partner gets a space on both sides.
    // The trimming also applies to text without any CJK, as "( a )" shows.
    const std::vector<Case> cases = {
        {"latin word between", "中文English中文", "中文 English 中文"},
        {"word in a sentence", "用Markdown写", "用 Markdown 写"},
        {"bracketed run between", "中文(注释)中文", "中文 (注释) 中文"},
        {"digits", "第3章", "第 3 章"},
        {"kana", "これはtestです", "これは test です"},
        {"quotes", "他说\"你好\"再见", "他说 \"你好\" 再见"},
        {"spaces inside quotes removed", "说\" hi \"吧", "说 \"hi\" 吧"},
        {"lone bracket spaced on both sides", "中文(注释", "中文 ( 注释"},
        {"hash tag", "中文#标签", "中文 #标签"},
        {"hash tag before", "tag#中文", "tag# 中文"},
        {"symbols after CJK", "价格$5", "价格 $5"},
        {"punctuation before CJK", "Hi,你好", "Hi, 你好"},
        {"already spaced", "中文 English", "中文 English"},
        {"latin only", "plain (text)", "plain (text)"},
        {"spaces inside brackets removed", "( a )", "(a)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(string::spacing(utf8(c.input)), utf8(c.expected)) << c.name;
}

TEST(StringTransformsTest, WordCounts)
{
    // The full stop does not count as a word.
    EXPECT_EQ(string::countWordByStringTokenizer(QStringLiteral("Two words.")), 2);
    EXPECT_EQ(string::countWordByStringTokenizer(QStringLiteral("  ")), 0);
    EXPECT_EQ(string::countWordByStringTokenizer(QString()), 0);
    // Chinese counts words found by the dictionary, fewer than its characters.
    const QString chinese = utf8("我们今天去北京大学");
    // The exact number depends on the dictionary in use, so only a range is checked: more than 1
    // and fewer than the 9 characters.
    const qint64 words = string::countWordByStringTokenizer(chinese);
    EXPECT_GT(words, 1);
    EXPECT_LT(words, chinese.size());
}

TEST(StringTransformsTest, DateTextRoundTrip)
{
    // The text carries no zone, so the date is built in the system zone, the one in which parsing
    // must read it back. The 42 milliseconds show that the fraction is padded to three digits.
    const QDateTime date(QDate(2024, 3, 9), QTime(7, 5, 3, 42), QTimeZone::systemTimeZone());
    const QString text = date::stringFormDate(date);
    EXPECT_EQ(text, QStringLiteral("2024-03-09T07:05:03.042"));
    const std::optional<QDateTime> parsed = date::dateFormString(text);
    ASSERT_TRUE(parsed.has_value());
    // Compares the instants, which stay equal even if the two objects describe their zone
    // differently.
    EXPECT_EQ(parsed->toMSecsSinceEpoch(), date.toMSecsSinceEpoch());

    // Rejected because the parser wants the exact form, with a "T" between date and time and with
    // milliseconds.
    EXPECT_FALSE(date::dateFormString(QStringLiteral("2024-03-09 07:05:03")));
    EXPECT_FALSE(date::dateFormString(QStringLiteral("yesterday")));
    EXPECT_FALSE(date::dateFormString(QString()));
}

} // namespace
