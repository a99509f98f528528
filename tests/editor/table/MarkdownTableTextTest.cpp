/*
 * Checks the conversion between Markdown table text and cells in both directions. parse turns text
 * into rows plus one alignment per column, and markdownString writes these back, padded or not.
 * Escaped bars stay escaped inside the parsed cells, so a parsed table can be written again
 * without change. The last test pins the character widths that also show in the padded output.
 */
#include "editor/table/MarkdownTableText.h"
#include "editor/textview/EditorTextViewSupport.h"

#include <gtest/gtest.h>

namespace tabletext = velto::editor::MarkdownTableText;
using tabletext::AlignCenter;
using tabletext::AlignLeft;
using tabletext::AlignNone;
using tabletext::AlignRight;

namespace {

// The parentheses of this call keep the commas of the braced cells from splitting the arguments of
// the EXPECT macros.
QList<QStringList> rows(std::initializer_list<QStringList> list)
{
    return QList<QStringList>(list);
}

TEST(MarkdownTableTextTest, TooShortTextsReadAsTheEmptyThreeColumnTable)
{
    // Two characters are still too short: "ab" gives the empty table, not a header with one cell.
    for (const QString &text : {QString(), QString(""), QStringLiteral("|"), QStringLiteral("ab")}) {
        const auto table = tabletext::parse(text);
        EXPECT_EQ(table.rows, rows({{"", "", ""}, {"", "", ""}})) << text.toStdString();
        EXPECT_EQ(table.alignments, (QList<int>{AlignNone, AlignNone, AlignNone}));
    }
}

TEST(MarkdownTableTextTest, DelimiterPiecesGiveTheColumnAlignments)
{
    // Colons decide the alignment and the number of dashes does not matter; the last piece also
    // has spaces around it.
    const auto table = tabletext::parse(QStringLiteral("| a | b | c | d | e |\n|---|:-:|--:|:--| :---: |\n"));
    EXPECT_EQ(table.alignments, (QList<int>{AlignNone, AlignCenter, AlignRight, AlignLeft, AlignCenter}));
    EXPECT_EQ(table.rows, rows({{"a", "b", "c", "d", "e"}}));
}

TEST(MarkdownTableTextTest, RowsTakeTheHeadersColumnCount)
{
    // The second line always counts as the delimiter line, even when it is an ordinary row; a
    // missing delimiter piece means no alignment; a lone bar is an empty row.
    const auto table = tabletext::parse(QStringLiteral("| h1 | h2 |\n| lost | row |\n| 1 | 2 | 3 |\n| x |\n|\n| y"));
    // The row with 3 loses its third cell, while the rows with x and y are filled up to two cells;
    // y also shows that the closing bar is optional.
    EXPECT_EQ(table.rows, rows({{"h1", "h2"}, {"1", "2"}, {"x", ""}, {"", ""}, {"y", ""}}));
    EXPECT_EQ(table.alignments, (QList<int>{AlignNone, AlignNone}));

    // With neither outer bars nor a delimiter line, the header alone sets the count of three
    // alignments.
    const auto single = tabletext::parse(QStringLiteral("a | b | c"));
    EXPECT_EQ(single.rows, rows({{"a", "b", "c"}}));
    EXPECT_EQ(single.alignments.size(), 3);
}

TEST(MarkdownTableTextTest, TextAndCellsAreTrimmed)
{
    const auto table = tabletext::parse(QStringLiteral("\n\n  |  a  |b|  \r\n|--|--|\r\n|   c|d   |\n\n"));
    EXPECT_EQ(table.rows, rows({{"a", "b"}, {"c", "d"}}));
}

TEST(MarkdownTableTextTest, EscapedBarsStayInTheirCellAndRoundTripUnchanged)
{
    // In the C++ literal two backslashes stand for one, so the third header cell ends in two
    // backslashes and the bar after the space still closes it.
    const QString source = QStringLiteral("| a \\| b | `c \\| d` | e\\\\ |\n|---|:-:|---|\n| \\| | x | y \\| |");
    const auto table = tabletext::parse(source);
    EXPECT_EQ(table.rows, rows({{"a \\| b", "`c \\| d`", "e\\\\"}, {"\\|", "x", "y \\|"}}));
    for (bool format : {true, false}) {
        const QString written = tabletext::markdownString(table.rows, table.alignments, format);
        const auto again = tabletext::parse(written);
        EXPECT_EQ(again.rows, table.rows) << written.toStdString();
        EXPECT_EQ(again.alignments, table.alignments);
        // Writing the parsed output again must give the same text, so escapes do not pile up with
        // repeated edits.
        EXPECT_EQ(tabletext::markdownString(again.rows, again.alignments, format), written);
    }
}

TEST(MarkdownTableTextTest, ATypedBarIsWrittenEscaped)
{
    // The second cell holds two backslashes and a bar. The backslashes escape each other and leave
    // the bar bare, so one more is added, giving three before the bar.
    EXPECT_EQ(tabletext::markdownString(rows({{"a|b"}, {"\\\\|"}}), {AlignNone}, false),
              QStringLiteral("| a\\|b |\n|---|\n| \\\\\\| |"));
}

TEST(MarkdownTableTextTest, LineBreaksAreWrittenAsBrAndReadBackAsText)
{
    // The way back is one-sided: parse keeps the br tag as cell text and does not restore the line
    // break.
    const QString written = tabletext::markdownString(rows({{"h"}, {"one\ntwo"}}), {AlignNone}, false);
    EXPECT_EQ(written, QStringLiteral("| h |\n|---|\n| one<br />two |"));
    EXPECT_EQ(tabletext::parse(written).rows.at(1).at(0), QStringLiteral("one<br />two"));
}

TEST(MarkdownTableTextTest, FormattingPadsToTheWidestDisplayWidth)
{
    // Two CJK ideographs are four columns wide, as wide as four letters: no padding, and the
    // delimiter of a column without alignment holds six dashes.
    EXPECT_EQ(tabletext::markdownString(rows({{"中文"}, {"abcd"}}), {AlignNone}, true),
              QStringLiteral("| 中文 |\n|------|\n| abcd |"));
    // The columns are 3, 2, 2 and 0 wide, and each delimiter fills its width plus two, colons
    // included. The empty column would get two dashes but keeps the minimum of three.
    EXPECT_EQ(tabletext::markdownString(rows({{"a", "bb", "c", ""}, {"ccc", "d", "中", ""}}),
                                        {AlignLeft, AlignRight, AlignCenter, AlignNone}, true),
              QStringLiteral("| a   | bb | c  |  |\n"
                             "|:----|---:|:--:|---|\n"
                             "| ccc | d  | 中 |  |"));
}

TEST(MarkdownTableTextTest, WithoutFormattingNothingIsPadded)
{
    EXPECT_EQ(tabletext::markdownString(rows({{"a", "bb"}, {"ccc", "d"}}), {AlignNone, AlignCenter}, false),
              QStringLiteral("| a | bb |\n|---|:-:|\n| ccc | d |"));
}

TEST(MarkdownTableTextTest, OnlyCjkUnifiedIdeographsCountTwoColumns)
{
    // The range runs from 4E00 to 9FFF inclusive, so the code points on either side count one. The
    // two kana count one each, which makes 2.
    EXPECT_EQ(tabletext::displayWidth(QStringLiteral("ab")), 2);
    EXPECT_EQ(tabletext::displayWidth(QString(QChar(0x4E00))), 2);
    EXPECT_EQ(tabletext::displayWidth(QString(QChar(0x9FFF))), 2);
    EXPECT_EQ(tabletext::displayWidth(QString(QChar(0x4DFF))), 1);
    EXPECT_EQ(tabletext::displayWidth(QString(QChar(0xA000))), 1);
    EXPECT_EQ(tabletext::displayWidth(QStringLiteral("かな")), 2);
}

} // namespace
