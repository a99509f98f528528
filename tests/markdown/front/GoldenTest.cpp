// The HTML of one document for each set of switches the application's callers pass, compared
// with files under tests/fixtures/markdown/front/. Run with VELTO_UPDATE_GOLDEN=1 to write the
// current output into the files instead (then review the difference before committing).
#include "markdown/front/QMRMarkdownParser.h"

#include "CallerSwitches.h"
#include "common/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using velto::test::CallerSwitches;
using velto::test::fixturePath;
using velto::test::kCallers;
using velto::test::withoutRenderNumbers;

namespace {

// Returns a null string if the file cannot be opened. The test stops on that for the source
// document, while a missing golden file simply compares as empty and fails.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

class Golden : public testing::TestWithParam<CallerSwitches> {};

} // namespace

TEST_P(Golden, MatchesFile)
{
    const CallerSwitches &c = GetParam();
    const QString markdown = readText(fixturePath(QStringLiteral("markdown/front/document.md")));
    ASSERT_FALSE(markdown.isEmpty());
    QMRMarkdownToHTMLInfo info;
    // Render numbers are replaced before the text is either written or compared, so the result
    // does not depend on how many renders ran earlier in the process.
    const QString html = withoutRenderNumbers(QMRMarkdownParser::htmlStringByMarkdownString(
        markdown, c.sourcePos, c.lineToBR, c.math, c.mathCodeOnly, c.figure, c.lineNumbers, c.toc, c.preview,
        c.renderType, c.withSummary ? &info : nullptr));

    const QString path = fixturePath(QStringLiteral("markdown/front/document.%1.html").arg(QLatin1String(c.name)));
    if (qEnvironmentVariableIsSet("VELTO_UPDATE_GOLDEN")) {
        // The file must go out of scope before the comparison reads the same path: its destructor
        // closes it and flushes what is still buffered.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(html.toUtf8());
    }
    EXPECT_EQ(html.toStdString(), readText(path).toStdString());

    if (c.withSummary) {
        // latex is 1 only with math on and code-only math off, which holds for each caller that
        // asks for a summary.
        EXPECT_EQ(info.description(), QStringLiteral("latex:%1 flowseq:0 mermaid:1 plantUML:0 echarts:0 viz:0 codeblock:1")
                                          .arg(int(c.math && !c.mathCodeOnly)));
        EXPECT_TRUE(info.isHaveHTML);
        // Link data is filled for render type 2 alone, the "pdf" row; for the others the optional
        // stays empty.
        EXPECT_EQ(info.linkDataArr.has_value(), c.renderType == 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, Golden, testing::ValuesIn(kCallers),
                         [](const testing::TestParamInfo<CallerSwitches> &info) {
                             // Test names may not contain hyphens, so "pure-html" becomes
                             // "pure_html". The golden file's name keeps the hyphen, since it is
                             // built from the caller's name directly.
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });
