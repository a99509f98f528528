/*
 * Runs the script tbhelper.js in a JavaScript engine and checks how it turns copied spreadsheet
 * text into a Markdown table. The expected text mostly comes from markdownString, the C++ writer
 * behind the table editor, so script and editor are held to the same output. A few literal results
 * pin the exact padding, which a comparison of the two alone would not show.
 */
#include "editor/table/MarkdownTableText.h"
#include "editor/textview/EditorTextViewSupport.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"
#include "common/TestSupport.h"

#include <QFile>
#include <QJSEngine>
#include <gtest/gtest.h>

namespace tabletext = velto::editor::MarkdownTableText;

namespace {

class TableConversionScriptTest : public ::testing::Test
{
protected:
    // Evaluating the script defines its functions on the engine's global object, where convert
    // looks them up. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        QFile script(QMRData::resourceFolderPath() + QStringLiteral("/tbhelper.js"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << script.fileName().toStdString();
        const QJSValue loaded = engine.evaluate(QString::fromUtf8(script.readAll()), script.fileName());
        ASSERT_FALSE(loaded.isError()) << loaded.toString().toStdString();
    }

    QString convert(const QString &clipboard)
    {
        const QJSValue result = engine.globalObject().property(QStringLiteral("markdownTableWithStr")).call({clipboard});
        // An exception thrown in the script comes back as an error value. EXPECT is used because a
        // fatal assertion cannot stand in a function that returns a value.
        EXPECT_FALSE(result.isError()) << result.toString().toStdString();
        return result.toString();
    }

    static QString capture(const QString &name)
    {
        // Opened without text mode, so the carriage returns of the CRLF capture reach the script
        // unchanged.
        QFile file(velto::test::fixturePath(QStringLiteral("table/") + name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(file.readAll());
    }

    // What the table editor writes, formatting on, for a grid of these cells.
    static QString tableEditorOutput(const QList<QStringList> &cells)
    {
        // Takes the column count from the first row, so cells must not be empty.
        return tabletext::markdownString(cells, QList<int>(cells.first().size(), tabletext::AlignNone), true);
    }

    QJSEngine engine;
};

TEST_F(TableConversionScriptTest, SpreadsheetCapturesBecomeTheTableEditorsTable)
{
    struct Case {
        const char *capture;
        QList<QStringList> cells;
    };
    const QList<Case> cases = {
        {"spreadsheet-plain.tsv", {{"Name", "Qty", "Note"}, {"Apple", "3", "red"}, {"Pear", "12", ""}}},
        // Quoted cells hold tabs, line breaks and doubled quotes; bars are escaped, an escaped
        // bar stays as it is.
        {"spreadsheet-quoted.tsv",
         {{"Item", "Description"},
          {"Tab\there", "Line one\nLine two"},
          {"Say \"hi\"", "A | B"},
          {"x\\|y", "5\" disk"}}},
        {"spreadsheet-cjk.tsv", {{"名称", "code"}, {"中文字", "ab"}}},
        {"spreadsheet-crlf.tsv", {{"a", "b"}, {"c\nd", "e"}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.capture);
        EXPECT_EQ(convert(capture(QString::fromLatin1(test.capture))), tableEditorOutput(test.cells));
    }
}

TEST_F(TableConversionScriptTest, WritesTheExpectedTable)
{
    // The widest cell has three ideographs and counts 6, giving eight dashes; the header counts 4
    // and gets two spaces of padding.
    EXPECT_EQ(convert(capture(QStringLiteral("spreadsheet-cjk.tsv"))),
              QStringLiteral("| 名称   | code |\n|--------|------|\n| 中文字 | ab   |"));
    // The line break counts as one character, so the first column is 10 wide although the br tag
    // makes its row longer. The escaped bar counts 2, backslash included, and gets one space of
    // padding.
    EXPECT_EQ(convert(QStringLiteral("a\t\"b\"\"c\"\n\"line\nbreak\"\t|")),
              QStringLiteral("| a          | b\"c |\n|------------|-----|\n| line<br />break | \\|  |"));
}

TEST_F(TableConversionScriptTest, RaggedAndOddInput)
{
    // Short rows get empty cells; a quote inside an unquoted cell is text; nothing gives nothing.
    EXPECT_EQ(convert(QStringLiteral("a\tb\tc\nd\n")), tableEditorOutput({{"a", "b", "c"}, {"d", "", ""}}));
    // The second cell opens with a quote, but text follows the closing one, so the cell is kept
    // literally with its quotes.
    EXPECT_EQ(convert(QStringLiteral("say \"x\"\t\"q\" y\n")), tableEditorOutput({{"say \"x\"", "\"q\" y"}}));
    EXPECT_EQ(convert(QString()), QString());
    // A tab at the end of a line opens one more, empty cell, while the final line break adds no
    // row.
    EXPECT_EQ(convert(QStringLiteral("a\t\n")), tableEditorOutput({{"a", ""}}));
}

} // namespace
