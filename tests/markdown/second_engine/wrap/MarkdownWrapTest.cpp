/*
 * Checks two routes from Markdown to HTML: the note route, which wraps its result in a padded
 * division with inline styles, and the main-engine route, which is compared with direct calls to
 * QMRMarkdownParser. Both get the fixture's preferences as an argument, so a test can change a
 * setting between two calls and see which output follows. Findings such as charts and code blocks
 * come back through an optional info object. The last test renders from several threads that share
 * one preferences object, whose settings are changed only before the threads start.
 */
#include "markdown/second_engine/wrap/MarkdownWrap.h"

#include "foundation/settings/MyPreferences.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "markdown/second_engine/evernote.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using velto::platform::NotificationCenter;
using velto::platform::UserDefaults;

namespace {

// Expected results are compared as whole strings, so this wrapper also proves that nothing is
// written before or after the body.
QString noteDiv(const QString &body)
{
    return QStringLiteral("<div style=\"padding:8px;\">") + body + QStringLiteral("</div>");
}

// Builds the key "h1", "h2" and so on, and takes the style from the engine's own lookup, so these
// tests check which style a heading gets rather than the style's text. The level must be a single
// digit. The cast to char is needed because '0' + level is an int, which braces would refuse to
// narrow.
QString headerStyle(int level)
{
    return QString::fromStdString(hoedown_evernote_style(std::string{'h', char('0' + level)}));
}

// Each test gets settings over a fresh temporary store with the first-install defaults
// (line ends as breaks, table of contents and math on, line numbers and figures off).
class MarkdownWrapTest : public ::testing::Test
{
protected:
    QString note(const QString &markdown, QMRMarkdownToHTMLInfo *info = nullptr) const
    {
        return MarkdownWrap::markdownToEvernotehHtml(markdown, info, *m_preferences);
    }

    QString mainEngine(const QString &markdown, quint64 renderType = 0, QMRMarkdownToHTMLInfo *info = nullptr) const
    {
        return MarkdownWrap::markdownCMarkToHtml(markdown, renderType, info, *m_preferences);
    }

    // Declaration order matters: the preferences are built from the store and the notification
    // center, so both must be declared before them. Destruction runs in reverse, so the
    // preferences go first.
    std::unique_ptr<UserDefaults> m_store = UserDefaults::createTemporary();
    NotificationCenter m_center;
    std::unique_ptr<MyPreferences> m_preferences = std::make_unique<MyPreferences>(*m_store, QStringLiteral("1.0"), m_center);
};

TEST_F(MarkdownWrapTest, EmptyNoteIsAnEmptyPaddedDivision)
{
    // A null QString and an empty one are different states in Qt, hence the two checks.
    EXPECT_EQ(note(QString()), noteDiv(QString()));
    EXPECT_EQ(note(QStringLiteral("")), noteDiv(QString()));
}

TEST_F(MarkdownWrapTest, NoteUsesTheNoteCallbacks)
{
    EXPECT_EQ(note(QStringLiteral("- [ ] a\n- [x] b\n")),
              noteDiv(QStringLiteral("<ul>\n<li class=\"task-list-item\"><input disabled=\"disabled\" type=\"checkbox\" /> a</li>\n"
                                     "<li class=\"task-list-item\"><input disabled=\"disabled\" type=\"checkbox\" checked /> b</li>\n"
                                     "</ul>\n")));
    // The highlight marks ==y== come out as strong on this route, and the heading carries its
    // style inline.
    EXPECT_EQ(note(QStringLiteral("### T\n\nx ==y==\n")),
              noteDiv(QStringLiteral("<h3 style=\"%1\">T</h3>\n\n<p>x <strong>y</strong></p>\n").arg(headerStyle(3))));
    // The alt text is split at the hyphen: "a" stays as the alt attribute and the "c" after it
    // selects the centred class and style.
    EXPECT_EQ(note(QStringLiteral("![a-c](p.png)")),
              noteDiv(QStringLiteral("<p><img src=\"p.png\" alt=\"a\" class=\"vl_img_center\" style=\"display: block; "
                                     "clear:both; margin: 0 auto;   \"/></p>\n")));
    // A leading tab in code becomes four copies of a marker word instead of white space. A fence
    // without a language is labelled language-text.
    EXPECT_EQ(note(QStringLiteral("```\n\tx\n```\n")),
              noteDiv(QStringLiteral("<pre><code class=\"language-text\">%1x\n\n</code></pre>\n")
                          .arg(QStringLiteral("velto_evernote_space_indent").repeated(4))));
}

TEST_F(MarkdownWrapTest, TocParagraphIsReplacedByTheTableOfContents)
{
    // Entries are numbered from 0 in heading order, and the level 2 heading is indented by a span
    // of two non-breaking spaces.
    const QString toc = QStringLiteral("<div class=\"velto-toc\"><p><a href=\"#toc_0\">A</a><br />\n"
                                       "<span>&nbsp;&nbsp;</span>\n<a href=\"#toc_1\">B</a><br />\n</p></div>");
    const QString h1 = QStringLiteral("<h1 style=\"%1\">A</h1>\n").arg(headerStyle(1));
    const QString h2 = QStringLiteral("<h2 style=\"%1\">B</h2>\n").arg(headerStyle(2));
    const struct {
        const char *intent;
        const char *marker;
        QString expectedMarker;
    } cases[] = {
        {"upper case", "[TOC]", toc},
        {"lower case with spaces", "  [toc]  ", toc},
        {"mixed case", "[Toc]", toc},
        {"inside other text", "see [TOC] here", QStringLiteral("<p>see [TOC] here</p>")},
    };
    // The marker must be the paragraph's whole text, apart from surrounding spaces and letter
    // case. The headings stand on both sides of it, so the table has to include one that comes
    // later in the note.
    for (const auto &c : cases) {
        const QString markdown = QStringLiteral("# A\n\n%1\n\n## B\n").arg(QLatin1String(c.marker));
        EXPECT_EQ(note(markdown), noteDiv(h1 + "\n" + c.expectedMarker + "\n\n" + h2)) << c.intent;
    }
}

TEST_F(MarkdownWrapTest, TableOfContentsIsInsertedLiterally)
{
    // "$1" and a backslash in a heading would be template syntax to a regular-expression replacement.
    m_preferences->setIsEnableMath(false);
    // Math is off because dollar signs can delimit a formula, as $x$ does in the settings test
    // below, and here they must reach the heading as text. Two markers check that each gets its
    // own copy of the table.
    const QString html = note(QStringLiteral("# a\\b $1 $0\n\n[TOC]\n\n[TOC]\n"));
    EXPECT_EQ(html.count(QStringLiteral("<a href=\"#toc_0\">a\\b $1 $0</a><br />\n")), 2) << qPrintable(html);
    EXPECT_FALSE(html.contains(QStringLiteral("[TOC]")));
}

TEST_F(MarkdownWrapTest, NoteReadsItsSettingsAtEveryCall)
{
    const QString text = QStringLiteral("\"a\" -- b\nc $x$\n\n```\nx\n```\n");
    const QString withDefaults = note(text);
    EXPECT_TRUE(withDefaults.contains(QStringLiteral("<p>&quot;a&quot; -- b<br/>\nc \\(x\\)</p>"))) << qPrintable(withDefaults);
    EXPECT_TRUE(withDefaults.contains(QStringLiteral("<pre><code class=\"language-text\">")));

    // Each setting changed here shows in a different place: curled quotes and the en dash, the
    // missing br, the dollar signs left as typed, and the line-numbers class on pre. The same
    // preferences object is used again, so a value remembered from the first call would fail.
    m_preferences->setIsSmartypants(true);
    m_preferences->setIsTranslateNewlineToBRtags(false);
    m_preferences->setIsEnableMath(false);
    m_preferences->setIsEnableCodeblockLineNumber(true);
    const QString changed = note(text);
    EXPECT_TRUE(changed.contains(QStringLiteral("<p>&ldquo;a&rdquo; &ndash; b\nc $x$</p>"))) << qPrintable(changed);
    EXPECT_TRUE(changed.contains(QStringLiteral("<pre class=\"line-numbers\"><code class=\"language-text\">")));
}

TEST_F(MarkdownWrapTest, DisableAutolinkAffectsOnlyTheNotePath)
{
    const QString text = QStringLiteral("see http://example.com/x and www.example.org and me@example.net\n");
    // Taken before the setting changes, so the last check compares the main engine with itself.
    // The text holds one link of each kind: with a scheme, starting with www, and a mail address.
    const QString mainBefore = mainEngine(text);
    EXPECT_EQ(note(text).count(QStringLiteral("<a href=")), 3);

    m_preferences->setIsDisableAutolink(true);
    EXPECT_EQ(note(text),
              noteDiv(QStringLiteral("<p>see http://example.com/x and www.example.org and me@example.net</p>\n")));
    EXPECT_EQ(mainEngine(text), mainBefore);
}

TEST_F(MarkdownWrapTest, NoteReportsChartsAndCodeBlocksButNeverLatex)
{
    QMRMarkdownToHTMLInfo info;
    // The formula is there on purpose: the note route leaves the LaTeX flag false even when the
    // text contains one.
    note(QStringLiteral("$$x$$\n\n```mermaid\nA-->B\n```\n"), &info);
    EXPECT_TRUE(info.isChartMermaid);
    EXPECT_TRUE(info.isHaveCodeBlock);
    EXPECT_FALSE(info.isHaveLaTeX);
    EXPECT_FALSE(info.isChartOldFlowSeq || info.isChartPlantUML || info.isChartECharts || info.isChartVIZ);

    QMRMarkdownToHTMLInfo charts;
    // The fence's language alone sets the flag, so empty blocks are enough. "dot" is the one
    // reported as VIZ.
    note(QStringLiteral("```flow\n```\n\n```plantuml\n```\n\n```echarts\n```\n\n```dot\n```\n"), &charts);
    EXPECT_TRUE(charts.isChartOldFlowSeq && charts.isChartPlantUML && charts.isChartECharts && charts.isChartVIZ);
    EXPECT_FALSE(charts.isChartMermaid);

    // Findings are only ever set: a flag the caller set stays.
    QMRMarkdownToHTMLInfo preset;
    // Neither flag has a cause in the text "plain", so only the caller's own values can explain
    // them afterwards.
    preset.isHaveLaTeX = true;
    preset.isChartMermaid = true;
    note(QStringLiteral("plain"), &preset);
    EXPECT_TRUE(preset.isHaveLaTeX);
    EXPECT_TRUE(preset.isChartMermaid);
    EXPECT_FALSE(preset.isHaveCodeBlock);
}

TEST_F(MarkdownWrapTest, MainEnginePathPassesTheSettingsToTheFrontEnd)
{
    // Gives each switch something to act on: a heading and a marker for the table, a line break
    // inside a paragraph, a formula, an image and a code block.
    const QString text = QStringLiteral("# T\n\n[TOC]\n\na\nb $x$\n\n![i](p.png)\n\n```js\nx\n```\n");
    // The switches are positional booleans, so two swapped arguments would still compile. Their
    // order here has to follow the parser's parameter list.
    const auto viaParser = [&](bool lineToBR, bool math, bool mathCodeOnly, bool figure, bool lineNumber, bool toc) {
        return QMRMarkdownParser::htmlStringByMarkdownString(text, false, lineToBR, math, mathCodeOnly, figure, lineNumber,
                                                             toc, false, 0, nullptr);
    };
    EXPECT_EQ(mainEngine(text), viaParser(true, true, true, false, false, true));

    // All six values are the reverse of those in the first comparison. Line breaks and the table
    // of contents are off in the settings so that the final call, which passes true for both, can
    // show that its arguments win while the other four still follow the settings.
    m_preferences->setIsTranslateNewlineToBRtags(false);
    m_preferences->setIsRenderTOC(false);
    m_preferences->setIsEnableMath(false);
    m_preferences->setIsMathUseCodeSyntaxOnly(false);
    m_preferences->setIsEnableImgTagToFigureTag(true);
    m_preferences->setIsEnableCodeblockLineNumber(true);
    EXPECT_EQ(mainEngine(text), viaParser(false, false, false, true, true, false));

    // The explicit switches win over the settings they stand for.
    EXPECT_EQ(MarkdownWrap::markdownCMarkToHtml(text, true, true, 0, nullptr, *m_preferences),
              viaParser(true, false, false, true, true, true));
}

TEST_F(MarkdownWrapTest, MainEngineRenderTypesOfTheCallersGiveTheSameHtml)
{
    const QString text = QStringLiteral("# T\n\ntext with $x$ and ![i](p.png)\n\n```mermaid\nA-->B\n```\n");
    QMRMarkdownToHTMLInfo plainInfo;
    // Type 0 is the reference for both the HTML and the findings. Comparing description() covers
    // the findings as one text.
    const QString plain = mainEngine(text, 0, &plainInfo);
    EXPECT_TRUE(plainInfo.isChartMermaid);
    for (quint64 renderType : {3u, 5u, 6u, 7u}) {
        QMRMarkdownToHTMLInfo info;
        EXPECT_EQ(mainEngine(text, renderType, &info), plain) << renderType;
        EXPECT_EQ(info.description(), plainInfo.description()) << renderType;
    }
    // Unlike the note route, empty input gives an empty string with no division around it. Qt's
    // comparison treats null and empty as equal, so this does not tell them apart.
    EXPECT_EQ(mainEngine(QString()), QString());
}

TEST_F(MarkdownWrapTest, NotesRenderedOnSeveralThreadsAtOnceAgree)
{
    m_preferences->setIsSmartypants(true);
    const QString text = QStringLiteral("# \"One\"\n\n[TOC]\n\n## Two -- three\n\n```mermaid\nA-->B\n```\n");
    const QString expected = note(text);
    // Without a table in the reference, the threads would agree without having gone through its
    // replacement.
    ASSERT_TRUE(expected.contains(QStringLiteral("velto-toc")));

    constexpr int kThreads = 4;
    constexpr int kRendersPerThread = 25;
    // One counter per thread: each thread writes only its own element, so no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs. The other captures are references, so the threads must be joined before this
        // function returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRendersPerThread; ++i) {
                QMRMarkdownToHTMLInfo info;
                if (note(text, &info) != expected || !info.isChartMermaid)
                    ++mismatches[t];
            }
        });
    }
    // Joining first makes the counters complete and readable without a race.
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

} // namespace
