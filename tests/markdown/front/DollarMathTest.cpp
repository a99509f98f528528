/*
 * Checks how dollar math in Markdown source is found and rewritten as backtick math, and that the
 * hand-written scanners agree with regular expressions. Table cases send short texts through the
 * in-place rewrite, which leaves matches inside code spans alone and reports math through a flag.
 * Other tests take the parts by themselves: the code-span finder, the test of a range against
 * those spans, and the finder that returns math records. The rest use generated texts to compare
 * the scanners with ICU patterns, and the direct UTF-8 rewrite with a rewrite converted
 * afterwards. Ranges are a start and a length in UTF-16 units.
 */
#include "markdown/front/QMRMarkdownParser.h"

#include "markdown/front/DollarMathMatches.h"

#include "RandomPieces.h"

#include <gtest/gtest.h>

using velto::platform::TextRange;

namespace {

struct RewriteCase {
    const char *name;
    const char *input;
    // The whole text after the rewrite, equal to the input where nothing may change.
    const char *expected;
    // Independent of whether the text changes: "$|x|$" stays as it is but still counts as math.
    bool reportsMath;
};

// Two rows depend on positions. In "$x$`y`" the match ends at 3, where the code span begins, and
// that already counts as inside code, so it stays. In "$a$ and $b$ end" the first rewrite grows
// from 3 to 5 characters, so the second match, at 8 in the source, has to be replaced at 10.
const RewriteCase kRewrites[] = {
    {"display block on own lines", "$$\nE=mc^2\n$$", "```math\nE=mc^2\n```", true},
    {"display inside a sentence", "so $$E=mc^2$$ holds", "so ``E=mc^2`` holds", true},
    {"display with blanks around fences", "$$  \na\nb\n  $$", "```math  \na\nb\n  ```", true},
    {"display fences judged from the match", "x $$\nE\n$$", "x ```math\nE\n```", true},
    {"inline", "$a+b$", "``a+b``", true},
    {"escaped dollars", "\\$5 and \\$6", "\\$5 and \\$6", false},
    {"inside a code span", "`$x$`", "`$x$`", false},
    {"pipe stays for tables", "$|x|$", "$|x|$", true},
    {"match ends where code begins", "$x$`y`", "$x$`y`", true},
    {"backtick-quoted inline", "$`a`$", "``a``", true},
    {"inline inside code reports only", "`a $x$ b`", "`a $x$ b`", true},
    {"no line end inside inline", "$a\nb$", "$a\nb$", false},
    {"escaped dollar inside inline", "$a\\$b$", "``a\\$b``", true},
    {"inside tilde code reports only", "~~$x$~~", "~~$x$~~", true},
    {"two inlines shift correctly", "$a$ and $b$ end", "``a`` and ``b`` end", true},
    {"after a fenced display", "$$\nx\n$$\nthen $y$", "```math\nx\n```\nthen ``y``", true},
    {"inner dollars of a one-line display", "$$a $b$ c$$", "``a $b$ c``", true},
    {"two-backtick span reports math", "``x``", "``x``", true},
    {"plain text", "no math here", "no math here", false},
};

class DollarMathRewrite : public testing::TestWithParam<RewriteCase> {};

} // namespace

TEST_P(DollarMathRewrite, RewritesToEngineForms)
{
    const RewriteCase &c = GetParam();
    QString text = QString::fromUtf8(c.input);
    // Must start as false, because the rewrite sets the flag but does not clear it.
    bool isMath = false;
    QMRMarkdownParser::replaceDollerMathToCodeMathWithString(text, &isMath);
    EXPECT_EQ(text.toStdString(), c.expected);
    EXPECT_EQ(isMath, c.reportsMath);
}

INSTANTIATE_TEST_SUITE_P(Table, DollarMathRewrite, testing::ValuesIn(kRewrites),
                         [](const testing::TestParamInfo<RewriteCase> &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique, so two case names may not differ in
                             // punctuation alone. The cast is needed because std::isalnum is
                             // undefined for negative char values.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A flag that is already true survives a text without math, so one flag can gather the answer over
// several calls. Callers that do not need the answer may pass null.
TEST(DollarMath, ReportNeverClearsAndWorksWithoutFlag)
{
    QString text = QStringLiteral("plain");
    bool isMath = true;
    QMRMarkdownParser::replaceDollerMathToCodeMathWithString(text, &isMath);
    EXPECT_TRUE(isMath);
    QString other = QStringLiteral("$a$");
    QMRMarkdownParser::replaceDollerMathToCodeMathWithString(other, nullptr);
    EXPECT_EQ(other, QStringLiteral("``a``"));
}

TEST(DollarMath, CodeRangesAndInsideTest)
{
    bool isMath = false;
    const QList<TextRange> ranges = QMRMarkdownParser::calCodeNodeDataWithString(QStringLiteral("a `b` ~c~ ```d```"), &isMath);
    // Backtick spans come first and tilde spans after them, so the list is not sorted by position:
    // the span at 10 precedes the one at 6.
    EXPECT_EQ(ranges, (QList<TextRange>{{2, 3}, {10, 7}, {6, 3}}));
    EXPECT_FALSE(isMath) << "one and three backticks are not the math span";

    // The code covers units 10 to 14. The test is uneven at its edges: {8, 2} ends at 10 and
    // counts as inside, while {15, 2}, which starts just past the last unit, does not.
    const QList<TextRange> code = {{10, 5}};
    EXPECT_TRUE(QMRMarkdownParser::checkTheRange({8, 2}, code)) << "ends where code begins";
    EXPECT_TRUE(QMRMarkdownParser::checkTheRange({14, 4}, code));
    EXPECT_FALSE(QMRMarkdownParser::checkTheRange({15, 2}, code)) << "starts at the code's end";
    EXPECT_FALSE(QMRMarkdownParser::checkTheRange({2, 3}, code));
}

// Records are grouped by kind, not by position: the bracket formula at 16 comes last, after the
// display block that follows it in the text. "$d$" sits in a code span and gives no record, which
// leaves four. Each bracket is written with two backslashes in the text, hence the length of 7.
TEST(DollarMath, FinderGivesInlineThenDisplayThenBrackets)
{
    const QString text = QStringLiteral("$a$ $`c`$ `$d$`\n\\\\[b\\\\]\n$$\nx $y$\n$$");
    const QMRMarkNodeDataList records = QMRMarkdownParser::calDollerMathNodeDataWithString(text);
    ASSERT_EQ(records.size(), 4);

    EXPECT_EQ(records[0]->codeBlock->codeString, QStringLiteral("a"));
    EXPECT_TRUE(records[0]->codeBlock->isInline);
    EXPECT_EQ(records[0]->nodeRange, (TextRange{0, 3}));
    EXPECT_EQ(records[1]->codeBlock->codeString, QStringLiteral("c")) << "$`c`$ gives its TeX without backticks";
    EXPECT_TRUE(records[1]->codeBlock->isInline);

    EXPECT_EQ(records[2]->codeBlock->codeString, QStringLiteral("\nx $y$\n")) << "the inner $y$ is not an inline record";
    EXPECT_FALSE(records[2]->codeBlock->isInline);
    EXPECT_EQ(records[3]->codeBlock->codeString, QStringLiteral("b"));
    EXPECT_EQ(records[3]->nodeRange, (TextRange{16, 7}));

    for (const QMRMarkNodeDataPtr &record : records) {
        EXPECT_EQ(record->nodeType, QMRMarkNodeTypeCodeBlock);
        EXPECT_EQ(record->codeBlock->langName, QStringLiteral("math"));
    }
    EXPECT_TRUE(QMRMarkdownParser::calDollerMathNodeDataWithString(QString()).isEmpty());
}

TEST(DollarMath, FinderRangesCountUtf16Units)
{
    // U+1D400 takes two UTF-16 units.
    const QString text = QString::fromUtf8("\xF0\x9D\x90\x80 $x$");
    // The pair fills units 0 and 1 and the blank unit 2, so the formula starts at 3. Counting code
    // points would give 2, and UTF-8 bytes 5.
    const QMRMarkNodeDataList records = QMRMarkdownParser::calDollerMathNodeDataWithString(text);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0]->nodeRange, (TextRange{3, 3}));
}

// The code finder scans for backtick and tilde spans by hand; it must find exactly the matches of
// the patterns it stands for, "`{1,6}(.+?)`{1,6}" and "~{1,6}(.+?)~{1,6}" with "." matching line
// ends. Random texts over the characters that matter (marks, line ends, surrogate pairs, lone
// surrogates) are checked against the regular expressions themselves.
TEST(DollarMath, CodeFinderMatchesItsPatterns)
{
    using velto::platform::IcuRegex;
    const IcuRegex backticks(QStringLiteral("`{1,6}(.+?)`{1,6}"),
                             IcuRegex::CaseInsensitive | IcuRegex::DotMatchesLineSeparators);
    const IcuRegex tildes(QStringLiteral("~{1,6}(.+?)~{1,6}"),
                          IcuRegex::CaseInsensitive | IcuRegex::DotMatchesLineSeparators);
    // The run of seven is one longer than a mark may be. Alone it still matches as a whole: six
    // opening marks leave no closing one, so the pattern falls back to five opening, one as
    // content and one closing.
    const QString pieces[] = {QStringLiteral("`"), QStringLiteral("``"), QStringLiteral("~"), QStringLiteral("a"),
                              QStringLiteral("\n"), QStringLiteral("\r\n"), QString::fromUtf8("\xF0\x9F\x98\x80"),
                              QString(QChar(0xD800)), QString(QChar(0xDC00)), QStringLiteral("```````")};
    velto::test::RandomPieces random(12345);
    for (int round = 0; round < 3000; ++round) {
        const QString text = random.join<QString>(pieces, 24);
        // Built in the finder's own order, all backtick matches before the tilde ones, since the
        // lists are compared element by element.
        QList<TextRange> expected;
        for (const auto &match : backticks.matches(text))
            expected.append(match.range());
        for (const auto &match : tildes.matches(text))
            expected.append(match.range());
        ASSERT_EQ(QMRMarkdownParser::calCodeNodeDataWithString(text), expected) << text.toStdString();
    }
}

// The dollar finders scan by hand; they must give exactly the matches (whole and group 1) of the
// patterns they stand for. A table of the cases that need care (look-behinds, "\$" taken as
// content or, on backtracking, as a closing dollar, line feeds, empty content), then random texts
// over the characters that matter, are checked against the regular expressions themselves.
TEST(DollarMath, DollarFindersMatchTheirPatterns)
{
    using velto::platform::IcuRegex;
    const IcuRegex display(QStringLiteral(R"((?<!\\)(?<!`)\$\$(.*?)\$\$)"),
                           IcuRegex::CaseInsensitive | IcuRegex::DotMatchesLineSeparators);
    // A backslash also fits the second alternative, so an escaped dollar can still close a match
    // when no other dollar does. "$a\$" first takes "\$" as content, finds no closing dollar,
    // backs up, and matches all four units with "a\" as group 1.
    const IcuRegex inlineMath(QStringLiteral(R"((?<!\\)(?<!`)\$((?:\\[$]|[^\n$])+?)\$)"),
                              IcuRegex::CaseInsensitive);
    ASSERT_TRUE(display.isValid() && inlineMath.isValid());
    // Keeps the ranges of the whole match and of group 1, so a scanner that finds the right span
    // but the wrong content also fails.
    const auto groups = [](const QList<velto::platform::IcuRegexMatch> &matches) {
        QList<QList<TextRange>> all;
        for (const auto &match : matches)
            all.append(match.groups);
        return all;
    };
    // A failed ASSERT here returns from the lambda only. The loops below go on to their next text,
    // and the test is still marked as failed.
    const auto check = [&](const QString &text) {
        ASSERT_EQ(groups(velto::markdown::displayDollarMatches(text)), groups(display.matches(text)))
            << text.toStdString();
        ASSERT_EQ(groups(velto::markdown::inlineDollarMatches(text)), groups(inlineMath.matches(text)))
            << text.toStdString();
    };
    // Two cases to trace: "$$$a$$$" gives the display match {0, 6} with content "$a", leaving the
    // last dollar over. In "\$$a$$" the backslash bars a display match at 1, but the inline
    // pattern still finds "$a$" at 2.
    const char *const cases[] = {
        "$a$", "$$a$$", "$$$$", "$$$", "$$$a$$$", "\\$a$", "`$a$", "$a\\$", "$\\$", "$\\$$", "$a\\$b",
        "$a\\$b\\$c\n$", "$a\\$\\$\n", "$a\nb$", "$\n$", "$ $ $", "$$a\n$$ $b$", "\\$$a$$", "`$$a$$",
        "$a$$b$", "a $b$ c $d", "$\\\\$", "$\\\\$x$", "$\r$", "$$\n\n$$", "x$$", "$", "",
    };
    for (const char *c : cases)
        check(QString::fromUtf8(c));

    // Carriage return and U+2028 are line ends to ICU's ".", but the inline pattern excludes only
    // "\n". A scanner that stopped at every line end would therefore miss matches such as "$\r$".
    const QString pieces[] = {QStringLiteral("$"), QStringLiteral("$$"), QStringLiteral("\\"), QStringLiteral("\\$"),
                              QStringLiteral("`"), QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("\n"),
                              QStringLiteral("\r"), QString::fromUtf8("\xF0\x9F\x98\x80"), QString(QChar(0xD800)),
                              QString(QChar(0xDC00)), QString(QChar(0x2028))};
    velto::test::RandomPieces random(4242);
    for (int round = 0; round < 5000; ++round)
        check(random.join<QString>(pieces, 20));
}

// The render converts the rewritten text to UTF-8 as it rewrites, in slices; it must give the bytes
// of the rewrite converted afterwards, lone surrogates and pairs across slice ends included.
TEST(DollarMath, RewriteToUtf8MatchesRewriteThenConversion)
{
    const QString pieces[] = {QStringLiteral("$"), QStringLiteral("$$"), QStringLiteral("\\$"), QStringLiteral("`"),
                              QStringLiteral("``"), QStringLiteral("a"), QStringLiteral("|"), QStringLiteral("\n"),
                              QStringLiteral("~~"), QString::fromUtf8("\xF0\x9F\x98\x80"), QString(QChar(0xD800)),
                              QString(QChar(0xDC00)), QString::fromUtf8("\xC3\xA9"), QString(QChar(0xFEFF))};
    velto::test::RandomPieces random(99);
    const auto check = [](const QString &text) {
        // The rewrite works in place, so it gets a copy and the direct conversion below still sees
        // the source text. The flags are compared as well as the bytes.
        QString rewritten = text;
        bool expectedMath = false;
        QMRMarkdownParser::replaceDollerMathToCodeMathWithString(rewritten, &expectedMath);
        bool isMath = false;
        ASSERT_EQ(QMRMarkdownParser::dollarMathRewrittenUtf8(text, &isMath), rewritten.toUtf8()) << text.toStdString();
        ASSERT_EQ(isMath, expectedMath) << text.toStdString();
    };
    for (int round = 0; round < 3000; ++round)
        check(random.join<QString>(pieces, 20));
    // Long texts, so that slices end inside surrogate pairs and next to lone surrogates.
    for (int round = 0; round < 40; ++round) {
        QString text;
        while (text.size() < 20000)
            text += random.join<QString>(pieces, 20);
        check(text);
    }
}
