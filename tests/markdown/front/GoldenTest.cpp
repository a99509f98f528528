// The HTML of one document for each set of switches the application's callers pass, compared
// with files under tests/fixtures/markdown/front/. Run with VELTO_UPDATE_GOLDEN=1 to write the
// current output into the files instead (then review the difference before committing).
#include "markdown/front/QMRMarkdownParser.h"

#include "common/TestSupport.h"
#include "platform/IcuRegex.h"

#include <QFile>

#include <gtest/gtest.h>

using velto::test::fixturePath;

namespace {

struct CallerSwitches {
    const char *name;
    bool sourcePos;
    bool lineToBR;
    bool math;
    bool mathCodeOnly;
    bool figure;
    bool lineNumbers;
    bool toc;
    bool preview;
    quint64 renderType;
    bool withSummary;
};

// The settings assumed for the document callers: math on, code-only math off, figures, line
// numbers and the table of contents on, line ends as written. HTML copy is shown with the other
// settings (code-only math, no figures or line numbers) so both sides of each switch are seen.
const CallerSwitches kCallers[] = {
    // name            srcpos br     math   codeOnly figure lineNo toc    preview type withSummary
    {"preview",        true,  false, true,  false,   true,  true,  true,  true,   0,   true},
    {"pure-html",      false, false, true,  false,   true,  true,  true,  false,  0,   true},
    {"copy",           false, false, true,  true,    false, false, true,  false,  0,   false},
    {"textbundle",     false, true,  false, true,    false, false, false, false,  0,   false},
    {"pdf",            false, false, true,  false,   true,  true,  true,  false,  2,   true},
    {"second-engine",  false, true,  true,  false,   true,  false, true,  false,  6,   true},
};

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// PDF renders carry a process-wide render number; the files hold "N" in its place.
QString withoutRenderNumbers(const QString &html)
{
    static const velto::platform::IcuRegex number(QStringLiteral("(positionMark-|pdf_hidden_link//|//fnp)\\d+_"));
    return number.replaceAll(html, QStringLiteral("$1N_"));
}

class Golden : public testing::TestWithParam<CallerSwitches> {};

} // namespace

TEST_P(Golden, MatchesFile)
{
    const CallerSwitches &c = GetParam();
    const QString markdown = readText(fixturePath(QStringLiteral("markdown/front/document.md")));
    ASSERT_FALSE(markdown.isEmpty());
    QMRMarkdownToHTMLInfo info;
    const QString html = withoutRenderNumbers(QMRMarkdownParser::htmlStringByMarkdownString(
        markdown, c.sourcePos, c.lineToBR, c.math, c.mathCodeOnly, c.figure, c.lineNumbers, c.toc, c.preview,
        c.renderType, c.withSummary ? &info : nullptr));

    const QString path = fixturePath(QStringLiteral("markdown/front/document.%1.html").arg(QLatin1String(c.name)));
    if (qEnvironmentVariableIsSet("VELTO_UPDATE_GOLDEN")) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(html.toUtf8());
    }
    EXPECT_EQ(html.toStdString(), readText(path).toStdString());

    if (c.withSummary) {
        EXPECT_EQ(info.description(), QStringLiteral("latex:%1 flowseq:0 mermaid:1 plantUML:0 echarts:0 viz:0 codeblock:1")
                                          .arg(int(c.math && !c.mathCodeOnly)));
        EXPECT_TRUE(info.isHaveHTML);
        EXPECT_EQ(info.linkDataArr.has_value(), c.renderType == 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, Golden, testing::ValuesIn(kCallers),
                         [](const testing::TestParamInfo<CallerSwitches> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });
