/*
 * Checks the ICU-backed text helpers against fixed inputs: regular expressions, transliteration,
 * word counting, and date formatting and parsing. Regexes and formatters are built first and
 * report a bad pattern or zone through isValid() and errorString(), while failed matches, parses
 * and transforms come back as empty optionals. Match positions are start and length in UTF-16
 * units, the units QString itself counts in. The last case shares one regex, one formatter and the
 * transliterator among threads and checks the answers on each.
 */
#include "platform/DateFormatter.h"
#include "platform/IcuRegex.h"
#include "platform/Transliteration.h"
#include "platform/WordCounter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using velto::platform::DateFormatter;
using velto::platform::IcuRegex;
using velto::platform::IcuRegexMatch;
using velto::platform::TextRange;
using velto::platform::Transliteration;
using velto::platform::WordCounter;

namespace {

// Reduces each match to the start and length of one group, so a whole result list can be compared
// in one assertion. Group 0 is the entire match.
QList<TextRange> rangesOf(const QList<IcuRegexMatch> &matches, int group = 0)
{
    QList<TextRange> ranges;
    for (const IcuRegexMatch &match : matches)
        ranges.append(match.range(group));
    return ranges;
}

TEST(IcuRegex, RangesCountUtf16UnitsOutsideTheBmp)
{
    // Each emoji takes two units, 0-1 and 6-7, so "ab" starts at 3 and "cd" at 9. Counting code
    // points would give 2 and 7.
    const QString text = QStringLiteral("😀 ab 😀 cd");
    const IcuRegex word(QStringLiteral("[a-z]+"));
    ASSERT_TRUE(word.isValid());
    EXPECT_EQ(rangesOf(word.matches(text)), (QList<TextRange>{{3, 2}, {9, 2}}));

    // "." takes a whole surrogate pair, so the match is four units long.
    const std::optional<IcuRegexMatch> pair = IcuRegex(QStringLiteral("a.b")).firstMatch(QStringLiteral("xa😀b"));
    ASSERT_TRUE(pair);
    // x is unit 0, a is 1, the emoji is 2-3 and b is 4, hence start 1 and length 4.
    EXPECT_EQ(pair->range(), (TextRange{1, 4}));

    // A search limited to a range sees nothing outside it.
    EXPECT_EQ(rangesOf(word.matches(text, 6)), (QList<TextRange>{{9, 2}}));
    // Only units 0 to 3 are searched, which cuts "ab" down to its first letter.
    EXPECT_EQ(rangesOf(word.matches(text, 0, 4)), (QList<TextRange>{{3, 1}}));
    // A start beyond the end of the text yields an empty list.
    EXPECT_TRUE(word.matches(text, 99).isEmpty());
}

TEST(IcuRegex, LookBehindDotAllAndCaseInsensitivePatterns)
{
    // Inline dollar math that is neither escaped nor inside code.
    const IcuRegex inlineMath(QStringLiteral("(?<!\\\\)(?<!`)\\$((?:\\\\[$]|[^\\n$])+?)\\$"), IcuRegex::CaseInsensitive);
    ASSERT_TRUE(inlineMath.isValid()) << inlineMath.errorString().toStdString();
    // The first formula starts at unit 2 and covers five units with its dollars. The escaped
    // dollar at unit 11 is refused by the look-behind, and the one after y finds no closing
    // partner, so exactly one match remains.
    const QString prose = QStringLiteral("a $x^2$ b \\$y$ c");
    const QList<IcuRegexMatch> found = inlineMath.matches(prose);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].captured(prose, 1), QStringLiteral("x^2"));
    EXPECT_EQ(found[0].range(), (TextRange{2, 5}));

    const QString display = QStringLiteral("$$a\nb$$");
    const QString displayPattern = QStringLiteral("(?<!\\\\)(?<!`)\\$\\$(.*?)\\$\\$");
    // Without the dot-all option "." stops at the newline between a and b, so the closing dollars
    // are never reached. The next search differs in letting "." cross lines.
    EXPECT_FALSE(IcuRegex(displayPattern).firstMatch(display));
    const auto dotAll = IcuRegex(displayPattern, IcuRegex::CaseInsensitive | IcuRegex::DotMatchesLineSeparators)
                            .firstMatch(display);
    ASSERT_TRUE(dotAll);
    EXPECT_EQ(dotAll->captured(display, 1), QStringLiteral("a\nb"));

    // Upper-case tags need the case-insensitive option, and the class attribute before SRC is
    // skipped by the lazy run inside the tag. Group 1 is the whole tag and group 2 the quoted
    // path.
    const QString html = QStringLiteral("<P><IMG class=x SRC=\"pics/a b.png\"></P>");
    const auto image = IcuRegex(QStringLiteral("(<img\\s[\\s\\S]*?src\\s*?=\\s*?['\"](.*?)['\"][\\s\\S]*?>)+?"),
                                IcuRegex::CaseInsensitive)
                           .firstMatch(html);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->captured(html, 2), QStringLiteral("pics/a b.png"));
    EXPECT_FALSE(image->range(3).isFound()); // no such group
}

TEST(IcuRegex, UnicodeBlockNamesAndReplacementTemplates)
{
    const QString cjk = QStringLiteral("[\\p{InHiragana}\\p{InKatakana}\\p{InBopomofo}\\p{InCJKCompatibilityIdeographs}"
                                       "\\p{InCJKUnifiedIdeographs}]");
    const IcuRegex hiragana(QStringLiteral("\\p{InHiragana}+"));
    ASSERT_TRUE(hiragana.isValid()) << hiragana.errorString().toStdString();
    // The two kanji are units 0-1 and the hiragana 2-5. The katakana that follow belong to another
    // block and end the match.
    EXPECT_EQ(rangesOf(hiragana.matches(QStringLiteral("漢字ひらがなカタカナ"))), (QList<TextRange>{{2, 4}}));

    // arg() puts the CJK class in place of %1. The other percent sign in the pattern is followed
    // by a backslash, not a digit, so arg() leaves it alone.
    const IcuRegex cjkThenLatin(QStringLiteral("(%1)([a-z0-9`~@\\$%\\^&\\*\\-_\\+=\\|\\\\/])").arg(cjk),
                                IcuRegex::CaseInsensitive);
    const IcuRegex latinThenCjk(QStringLiteral("([a-z0-9`~!\\$%\\^&\\*\\-_\\+=\\|\\\\;:,\\./\\?])(%1)").arg(cjk),
                                IcuRegex::CaseInsensitive);
    ASSERT_TRUE(cjkThenLatin.isValid() && latinThenCjk.isValid());
    int replaced = 0;
    // The inner call separates 用 from M and the outer one separates n from 写. Only the inner call
    // fills the counter, which is why it ends at 1 and not 2.
    const QString spaced = latinThenCjk.replaceAll(
        cjkThenLatin.replaceAll(QStringLiteral("用Markdown写"), QStringLiteral("$1 $2"), &replaced),
        QStringLiteral("$1 $2"));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(spaced, QStringLiteral("用 Markdown 写"));

    const IcuRegex digits(QStringLiteral("(\\d+)"));
    // $1 inserts the captured digits and the backslash makes the second dollar literal. "22" is
    // one match, so two replacements are counted.
    EXPECT_EQ(digits.replaceAll(QStringLiteral("a1b22"), QStringLiteral("<$1>\\$"), &replaced),
              QStringLiteral("a<1>$b<22>$"));
    EXPECT_EQ(replaced, 2);
    // An empty replacement deletes the match, and only the first tag goes; the closing tag stays.
    EXPECT_EQ(IcuRegex(QStringLiteral("<[^>]+>")).replaceFirst(QStringLiteral("<b>x</b>"), QString()),
              QStringLiteral("x</b>"));
    // A template naming a group the pattern lacks changes nothing.
    EXPECT_EQ(digits.replaceAll(QStringLiteral("a1"), QStringLiteral("$7"), &replaced), QStringLiteral("a1"));
    // The counter still held 2 from the earlier call, so this also proves that it is reset when
    // nothing is replaced.
    EXPECT_EQ(replaced, 0);
}

TEST(IcuRegex, LiteralPatternsAndCompileErrors)
{
    // With metacharacters ignored the dot matches only a dot: "axb" is passed over and "A.B" is
    // found at unit 4, regardless of case.
    const IcuRegex literal(QStringLiteral("a.b"), IcuRegex::IgnoreMetacharacters | IcuRegex::CaseInsensitive);
    EXPECT_EQ(rangesOf(literal.matches(QStringLiteral("axb A.B"))), (QList<TextRange>{{4, 3}}));

    const IcuRegex broken(QStringLiteral("(unclosed"));
    EXPECT_FALSE(broken.isValid());
    EXPECT_TRUE(broken.errorString().contains("U_REGEX")) << broken.errorString().toStdString();
    // An invalid pattern can still be used: it matches nothing, and replaceAll() hands the input
    // back unchanged.
    EXPECT_TRUE(broken.matches(QStringLiteral("unclosed")).isEmpty());
    EXPECT_EQ(broken.replaceAll(QStringLiteral("x"), QStringLiteral("y")), QStringLiteral("x"));
}

TEST(Transliteration, ToLatinStripMarksAndFilterRules)
{
    const std::optional<QString> pinyin = Transliteration::apply(Transliteration::kAnyToLatin, QStringLiteral("中文"));
    ASSERT_TRUE(pinyin);
    EXPECT_EQ(*pinyin, QStringLiteral("zhōng wén"));
    // The tone marks produced by the first transform are the input here, so the two steps chain
    // into plain ASCII.
    EXPECT_EQ(Transliteration::apply(Transliteration::kStripMarks, *pinyin), QStringLiteral("zhong wen"));
    EXPECT_EQ(Transliteration::apply(Transliteration::kStripMarks, QStringLiteral("Ça va, Zoë")),
              QStringLiteral("Ca va, Zoe"));
    // The set is negated, so whatever is not a Latin letter, a space or a number is removed. The
    // space before the emoji survives, which leaves one at the end.
    EXPECT_EQ(Transliteration::apply(QStringLiteral("[^[:Latin:][:space:][:number:]] Remove"),
                                     QStringLiteral("Hello, World! 2024 😀")),
              QStringLiteral("Hello World 2024 "));
    EXPECT_FALSE(Transliteration::apply(QStringLiteral("No-Such-Transform"), QStringLiteral("x")));
}

TEST(WordCounter, CountsWordsNotSpacesOrPunctuation)
{
    // The four words are Hello, world, It's and 2024: an apostrophe does not split a word, and a
    // number counts as one.
    EXPECT_EQ(WordCounter::countWords(QStringLiteral("Hello, world! It's 2024."), QStringLiteral("en_US")), 4);
    EXPECT_EQ(WordCounter::countWords(QStringLiteral("  ... "), QStringLiteral("en_US")), 0);
    EXPECT_EQ(WordCounter::countWords(QString()), 0);
    // Dictionary-based segmentation: words, not characters.
    const int chinese = WordCounter::countWords(QStringLiteral("我们是中国人"), QStringLiteral("zh_Hans"));
    // The text has six characters, so a result below six shows that some were joined into words. A
    // range is checked because the exact split depends on ICU's dictionary.
    EXPECT_GE(chinese, 2);
    EXPECT_LT(chinese, 6);
}

TEST(DateFormatter, FormatsAndParsesIcuPatternsInZoneAndLocale)
{
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc());

    const DateFormatter amPm(QStringLiteral("yyyy-MM-dd HH:mm:ss aa"), QStringLiteral("en_US_POSIX"),
                             QStringLiteral("UTC"));
    ASSERT_TRUE(amPm.isValid()) << amPm.errorString().toStdString();
    EXPECT_EQ(amPm.format(moment), QStringLiteral("2024-03-05 14:07:09 PM"));
    // The 24-hour value wins over the redundant day period.
    EXPECT_EQ(amPm.parse(QStringLiteral("2024-03-05 14:07:09 PM")), moment);
    EXPECT_EQ(amPm.parse(QStringLiteral("2024-03-05 00:30:00 AM")), QDateTime(QDate(2024, 3, 5), QTime(0, 30), QTimeZone::utc()));

    const DateFormatter iso(QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"), QStringLiteral("en_US_POSIX"),
                            QStringLiteral("UTC"));
    EXPECT_EQ(iso.format(moment), QStringLiteral("2024-03-05T14:07:09+0000"));
    // The offset in the text overrides the formatter's UTC zone: 22:07:09 at +0800 is 14:07:09
    // UTC.
    EXPECT_EQ(iso.parse(QStringLiteral("2024-03-05T22:07:09+0800")), moment);

    const DateFormatter berlin(QStringLiteral("EEEE yyyy-MM-dd HH:mm"), QStringLiteral("de_DE"),
                               QStringLiteral("Europe/Berlin"));
    // Berlin is one hour ahead of UTC in early March, before summer time, so 14:07 becomes 15:07.
    EXPECT_EQ(berlin.format(moment), QStringLiteral("Dienstag 2024-03-05 15:07"));
    const std::optional<QDateTime> parsed = berlin.parse(QStringLiteral("Dienstag 2024-03-05 15:07"));
    ASSERT_TRUE(parsed);
    // The pattern has no seconds, so the 9 seconds of the original moment are lost in the round
    // trip.
    EXPECT_EQ(parsed->toMSecsSinceEpoch(), moment.toMSecsSinceEpoch() - 9000);
}

TEST(DateFormatter, LocaleStylesLeaveOutTheNoneParts)
{
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    using Style = DateFormatter::Style;
    const DateFormatter date(Style::Medium, Style::None, QStringLiteral("en_US"), QStringLiteral("UTC"));
    const DateFormatter time(Style::None, Style::Medium, QStringLiteral("en_US"), QStringLiteral("UTC"));
    const DateFormatter both(Style::Medium, Style::Medium, QStringLiteral("en_US"), QStringLiteral("UTC"));
    ASSERT_TRUE(date.isValid() && time.isValid() && both.isValid());
    EXPECT_EQ(date.format(moment), QStringLiteral("Mar 5, 2024"));
    // ICU puts a narrow no-break space before the day period.
    EXPECT_EQ(time.format(moment).replace(QChar(0x202F), u' '), QStringLiteral("2:07:09 PM"));
    EXPECT_EQ(both.format(moment).replace(QChar(0x202F), u' '), QStringLiteral("Mar 5, 2024, 2:07:09 PM"));
    EXPECT_FALSE(DateFormatter(Style::Medium, Style::None, QStringLiteral("en_US"), QStringLiteral("Mars/Olympus")).isValid());
}

TEST(DateFormatter, StrictParsingAndRefusedZones)
{
    const DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("en_US_POSIX"),
                                  QStringLiteral("UTC"));
    // In turn: month and day out of range, text left over after a complete date, no date at all,
    // and an empty string.
    const char *invalid[] = {"2024-13-45 10:00:00", "2024-03-05 10:00:00 trailing", "yesterday", ""};
    for (const char *text : invalid)
        EXPECT_FALSE(formatter.parse(QString::fromUtf8(text))) << text;
    // An invalid QDateTime formats to an empty string.
    EXPECT_EQ(formatter.format(QDateTime()), QString());

    const DateFormatter unknownZone(QStringLiteral("yyyy"), QStringLiteral("en_US"), QStringLiteral("Mars/Olympus"));
    EXPECT_FALSE(unknownZone.isValid());
    EXPECT_TRUE(unknownZone.errorString().contains("Mars/Olympus"));
}

} // namespace

namespace {

// One compiled pattern, one formatter and the shared transliterator cache used from several
// threads at once give every thread the same answers.
TEST(IcuText, SharedObjectsGiveEqualAnswersAcrossThreads)
{
    const IcuRegex word(QStringLiteral("\\p{L}+"));
    const DateFormatter formatter(QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"), QStringLiteral("en_US_POSIX"),
                                  QStringLiteral("UTC"));
    const QString text = QStringLiteral("😀 ein Wort, noch 😀 eins");
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop counter is captured by value because it changes while the threads run; the
        // other captures are shared by reference and outlive them, as the threads are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // The words are ein, Wort, noch and eins; emoji and the comma are not letters.
                if (word.matches(text).size() != 4)
                    ++wrong;
                if (Transliteration::apply(Transliteration::kStripMarks, QStringLiteral("Zoë")) != QStringLiteral("Zoe"))
                    ++wrong;
                // Threads are 1000 seconds apart and add at most 49, so no two format the same
                // moment and an answer leaking from another thread would show. Whole seconds
                // survive the round trip through this pattern.
                const QDateTime moment = QDateTime::fromSecsSinceEpoch(1700000000 + t * 1000 + i, QTimeZone::utc());
                if (formatter.parse(formatter.format(moment)) != moment)
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
