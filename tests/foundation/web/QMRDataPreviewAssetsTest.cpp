/*
 * Checks the HTML that QMRDataPreviewAssets puts together for a preview page, first as text and
 * then as a living page. The text tests compare which script and style elements the conversion
 * flags bring in, their order, and their local and online addresses. The RenderedPageTest cases
 * turn Markdown into a body, pass the info gathered on the way to the head assembler, load the
 * joined page in a pooled web view and poll it with JavaScript until the libraries have done their
 * work. Those cases skip themselves when the script libraries are not on disk.
 */
#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWebViewPool.h"
#include "foundation/web/PreviewWebView.h"

#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include "platform/UserDefaults.h"

#include "WebPageTestSupport.h"

#include "common/TestSupport.h"

#include <QFile>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using velto::test::decodePlantUMLPath;

// Recognisable pieces of each element the assembler may append, in page order.
const QList<std::pair<const char *, const char *>> &markers()
{
    // Built once, on the first call, and handed out by reference. The order of the rows is part of
    // the test, because the assembler test walks this list and expects each marker it finds to lie
    // further into the page than the one before. A new element therefore has to be entered at its
    // place in the page, with a text that does not occur in an earlier element.
    static const QList<std::pair<const char *, const char *>> list = {
        {"fallback", "hosts.indexOf(url.host)"},
        {"common", "<style>"},
        {"flowseq", "raphael.min.js"},
        {"viz", "full.render.js"},
        {"diagrams", "{velto3_render_all_charts();}"},
        {"prism", "prism"},
        {"pageConfig", "theVeltoMathJaxRenderIsReady"},
        {"mermaid", "mermaid.min.js"},
        {"echarts", "echarts.min.js"},
        {"mathjax", "tex-chtml-full.js"},
        {"readyOnLoad", "{window.velto_mathjax_ready_val = 'yes';})"},
        {"chartsInit", "velto_render_all_charts = renderAll"},
    };
    return list;
}

// One row of the table below. The three switches are passed on as arguments of the assembler,
// while the info carries what the Markdown conversion found in the document.
struct AssemblerCase
{
    const char *name;
    QMRMarkdownToHTMLInfo info;
    bool isOnline = false;
    bool isEnableMath = false;
    bool isLaTeXCallback = false;
    QStringList expected; // markers present, in order; all others absent
};

// Starts from a default info and lets the lambda switch on single fields, so a table row can build
// its info in place and names only what differs from the defaults.
QMRMarkdownToHTMLInfo flags(std::function<void(QMRMarkdownToHTMLInfo &)> set)
{
    QMRMarkdownToHTMLInfo info;
    set(info);
    return info;
}

TEST(QMRDataPreviewAssets, AssemblerAppendsWhatTheFlagsAskForInPageOrder)
{
    // The values after the info are isOnline, isEnableMath and isLaTeXCallback. Neighbouring rows
    // show how they combine: a document with math gets "pageConfig" and "mathjax" only while math
    // is enabled, and the call-back without math gets "readyOnLoad" in place of the MathJax
    // loader. Old flow charts, viz and PlantUML share the one "diagrams" element, so that marker
    // appears for PlantUML alone as well as for the other two together.
    const AssemblerCase cases[] = {
        {"nothing", {}, false, true, false, {"common"}},
        {"nothing online", {}, true, true, false, {"common"}},
        {"plantuml only", flags([](auto &i) { i.isChartPlantUML = true; }), false, false, false, {"common", "diagrams"}},
        {"flow and viz", flags([](auto &i) { i.isChartOldFlowSeq = i.isChartVIZ = true; }), false, false, false,
         {"common", "flowseq", "viz", "diagrams"}},
        {"math", flags([](auto &i) { i.isHaveLaTeX = true; }), false, true, false, {"common", "pageConfig", "mathjax"}},
        {"math disabled", flags([](auto &i) { i.isHaveLaTeX = true; }), false, false, false, {"common"}},
        {"call-back without math", {}, false, false, true, {"common", "pageConfig", "readyOnLoad"}},
        {"code online", flags([](auto &i) { i.isHaveCodeBlock = true; }), true, false, false,
         {"fallback", "common", "prism"}},
        {"charts", flags([](auto &i) { i.isChartMermaid = i.isChartECharts = true; }), false, false, false,
         {"common", "mermaid", "echarts", "chartsInit"}},
        {"everything online",
         flags([](auto &i) {
             // With every kind of content and all switches on, "readyOnLoad" is still left out of
             // the expected list, because MathJax itself is on the page.
             i.isChartOldFlowSeq = i.isChartVIZ = i.isChartPlantUML = i.isHaveCodeBlock = i.isHaveLaTeX = true;
             i.isChartMermaid = i.isChartECharts = true;
         }),
         true, true, true,
         {"fallback", "common", "flowseq", "viz", "diagrams", "prism", "pageConfig", "mermaid", "echarts", "mathjax",
          "chartsInit"}},
    };
    for (const AssemblerCase &row : cases) {
        // The literal arguments are the same for each row, so the pages differ only through the
        // row's own fields.
        const QString page = QMRDataPreviewAssets::jsLinkContentIsOnline(row.isOnline, row.isEnableMath, true, false,
                                                                         row.isLaTeXCallback, false, row.info);
        // Starts below zero so that the first marker may stand at the very start of the page.
        qsizetype position = -1;
        for (const auto &[name, marker] : markers()) {
            // Gives the first occurrence, or -1 when the marker is absent. An expected marker that
            // is missing therefore fails the comparison with position too, since -1 is never
            // greater than it.
            const qsizetype at = page.indexOf(QString::fromLatin1(marker));
            // The row's list is only asked whether it contains a name; the order that is checked
            // comes from markers().
            if (row.expected.contains(QString::fromLatin1(name))) {
                EXPECT_GT(at, position) << row.name << ": " << name;
                // Keeps the furthest offset reached, so one misplaced marker does not lower the
                // bar for those after it.
                position = qMax(position, at);
            } else if (QString::fromLatin1(name) != "prism" || !row.expected.contains("prism")) {
                EXPECT_EQ(at, -1) << row.name << ": " << name;
            }
        }
        // With nothing asked for, the page must equal the common style exactly. This also catches
        // an additional element that has no marker in the list.
        if (row.expected == QStringList{"common"}) {
            EXPECT_EQ(page, QMRDataPreviewAssets::assetsStringCommonStyle()) << row.name;
        }
        // One MathJax configuration only, so its ready call-back is the one the loader reads.
        EXPECT_LE(page.count("window.MathJax ="), 1) << row.name;
    }
}

TEST(QMRDataPreviewAssets, TexConfigurations)
{
    // The two calls show both ends of the switches: all on gives the physics package with its
    // loader entry, tags 'all' and the dollar delimiters; all off gives tags 'ams' and display
    // delimiters only. The backslashes pass two levels of escaping: '\\\\(' in this source is
    // '\\(' in the script, which JavaScript reads as \( in the end.
    EXPECT_EQ(QMRDataPreviewAssets::fetchLaTeXConfigStringWithDollerSyntax(true, true, true),
              "tex: { packages: {'[+]': ['physics']}, tags: 'all', inlineMath: [ ['$','$'], ['\\\\(','\\\\)'] ] },"
              "loader: { load: ['[tex]/physics'] }");
    EXPECT_EQ(QMRDataPreviewAssets::fetchLaTeXConfigStringWithDollerSyntax(false, false, false),
              "tex: { tags: 'ams', displayMath: [ ['\\\\[', '\\\\]'] ] }");
    // Inline delimiters appear here together with tags 'ams', so the two are chosen separately.
    // Only the start is compared; the rest of the script is free to change.
    EXPECT_TRUE(QMRDataPreviewAssets::assetsStringMathJaxTex2SVG(false, true, false, false)
                    .startsWith("<script>window.MathJax = { tex: { tags: 'ams', inlineMath"));
}

TEST(QMRDataPreviewAssets, LocalAndOnlineElements)
{
    // Local libraries are reached through the localfile scheme's assets host, not by file path.
    EXPECT_EQ(QMRDataPreviewAssets::assetsStringMermaid(false),
              "<link rel=\"stylesheet\" type=\"text/css\" href=\"localfile://assets/font-awesome/css/font-awesome.min.css\" "
              "/><script src=\"localfile://assets/mermaid/mermaid.min.js\"></script>");
    EXPECT_EQ(QMRDataPreviewAssets::assetsStringECharts(false),
              "<script src=\"localfile://assets/echarts/echarts.min.js\"></script>");
    // Short, distinct arguments show where each one lands: the head elements directly after the
    // title, and the body between the body tags. Both are inserted as they are, without escaping,
    // so the caller has to pass finished HTML.
    EXPECT_EQ(QMRDataPreviewAssets::commonHTMLStringWithHead("<h>", "T", "<b>"),
              "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" "
              "content=\"strict-origin-when-cross-origin\"><meta name=\"viewport\" content=\"width=device-width, "
              "initial-scale=1\"><title>T</title><h></head><body><b></body></html>");
    // Offline, the bundled Prism script comes with the toolbar's stylesheet and button rule, as online.
    const QString prismLocal = QMRDataPreviewAssets::assetsStringPrismJS(false);
    EXPECT_TRUE(prismLocal.startsWith("<script src=\"localfile://assets/prism/prism.js\"></script>"));
    EXPECT_TRUE(prismLocal.contains("<link rel=\"stylesheet\" href=\"localfile://assets/prism/prism-toolbar.min.css\">"));
    const QString prismOnline = QMRDataPreviewAssets::assetsStringPrismJS(true);
    EXPECT_TRUE(prismOnline.contains("toolbar/prism-toolbar.min.css"));
    // Takes everything from the last style element to the end of the online string, which works
    // only as long as the button rule is the last thing appended.
    const QString buttonRule = prismOnline.mid(prismOnline.lastIndexOf("<style>"));
    // Makes sure the slice really is the button rule before it serves as the expected ending of
    // the local string.
    EXPECT_TRUE(buttonRule.contains(".toolbar-item > button"));
    EXPECT_TRUE(prismLocal.endsWith(buttonRule));

    // Only a dark theme's page asks for dark scroll bars and controls.
    EXPECT_EQ(QMRDataPreviewAssets::colorSchemeString(true), "<meta name=\"color-scheme\" content=\"dark\">");
    EXPECT_EQ(QMRDataPreviewAssets::colorSchemeString(false), "");

    // Online files of a pinned version carry the digest of the same npm file.
    const QString mermaid = QMRDataPreviewAssets::assetsStringMermaid(true);
    // Ties the version in the address to the presence of a digest. The digest's own value is not
    // compared, so a version change needs this line changed but gives no proof that the digest
    // matches.
    EXPECT_TRUE(mermaid.contains("/npm/mermaid@11.14.0/dist/mermaid.min.js\" integrity=\"sha384-")) << mermaid.toStdString();
    EXPECT_TRUE(mermaid.contains("crossorigin=\"anonymous\""));
    EXPECT_TRUE(QMRDataPreviewAssets::assetsStringECharts(true).contains("/npm/echarts@5.6.0/dist/echarts.min.js\" integrity="));
    // "mathjax@3" names no fixed version, so it gets no digest.
    EXPECT_FALSE(QMRDataPreviewAssets::assetsStringMathJaxTex2SVG(true, true, false, false).contains("integrity"));
    // The CDN hosts are settings.
    std::shared_ptr<velto::platform::UserDefaults> defaults = velto::platform::UserDefaults::createTemporary();
    defaults->setValue(QMRDataPreviewAssets::kNpmCDNHostKey, "npm.cdn.test");
    defaults->setValue(QMRDataPreviewAssets::kLibsCDNHostKey, "libs.cdn.test");
    // The store has to be in place before the calls below. assetsStringECharts(true) has already
    // run above, so a host remembered from its first use would fail the next check.
    velto::platform::UserDefaults::setStandard(defaults);
    EXPECT_TRUE(QMRDataPreviewAssets::assetsStringECharts(true).startsWith(
        "<script src=\"https://npm.cdn.test/npm/echarts@5.6.0/dist/echarts.min.js\""));
    // Viz comes from the libs host while ECharts comes from the npm host, so the two checks
    // together show that each key steers its own addresses.
    EXPECT_TRUE(QMRDataPreviewAssets::assetsVizChartScriptString(true).startsWith(
        "<script src=\"https://libs.cdn.test/ajax/libs/viz.js/2.0.0/viz.js\""));
    const QString online = QMRDataPreviewAssets::assetsSeqAndFlowChartScriptString(true);
    EXPECT_LT(online.indexOf("js-sequence-diagrams"), online.indexOf("flowchart.min.js"));
}

// A page assembled for a rendered document, loaded in a pooled view with the local libraries.
class RenderedPageTest : public ::testing::Test
{
protected:
    // One file answers for the whole set of libraries. Each test asks in its own body, before
    // load(), because GTEST_SKIP ends the function it stands in.
    static bool librariesInstalled()
    {
        return QFile::exists(QMRDataPreviewAssets::assetsFolderPath() + "/mermaid/mermaid.min.js");
    }

    // `isLaTeXCallback` on as the PDF page has it, off as the HTML and picture export pages;
    // `bodyEnd` goes after the content.
    QWebEnginePage *load(const QString &markdown, bool isLaTeXCallback = true, const QString &bodyEnd = {})
    {
        // Filled by the parser while it converts the Markdown and read by the head assembler
        // afterwards. That is why the body is made before the head although it comes later in the
        // page; with the two calls swapped, the head would see only default flags and leave the
        // libraries out.
        QMRMarkdownToHTMLInfo info;
        const QString body = QMRMarkdownParser::htmlStringByMarkdownString(markdown, false, false, true, false, false,
                                                                           false, false, true, 0, &info);
        // The leading false and true choose local libraries and enable math, so math scripts still
        // depend on whether the document contains any.
        const QString head = QMRDataPreviewAssets::jsLinkContentIsOnline(false, true, true, false, isLaTeXCallback, false,
                                                                              info);
        // bodyEnd stands behind the closing div. A script in it runs once the parser has passed
        // the head and the content, but before DOMContentLoaded.
        const QString page = QMRDataPreviewAssets::commonHTMLStringWithHead(
            head, "page", "<div class='markdown-body' id='markdown_content'>" + body + "</div>" + bodyEnd);
        // The fixture only borrows this pointer and never deletes the view. The id is the same for
        // each load, also when one test loads several pages in turn.
        m_view = m_pool.fetchWKWebViewWithUUID("page");
        // An ASSERT macro needs a function returning void, so a failed load is recorded here and
        // the test carries on to its own checks.
        EXPECT_TRUE(velto::test::loadHtml(m_view, page, QMRWebViewPool::previewPageBaseURL()));
        return m_view->page();
    }

    // Works on the view of the latest load(); before the first one m_view is null and this must
    // not be called.
    QVariant run(const QString &script) { return velto::test::runScript(m_view->page(), script); }

    QMRWebViewPool m_pool;
    PreviewWebView *m_view = nullptr;
};

TEST_F(RenderedPageTest, MermaidBlockBecomesAnSvg)
{
    if (!librariesInstalled())
        GTEST_SKIP() << "script libraries not installed (scripts/bootstrap)";
    load("# Chart\n\n```mermaid\ngraph TD\n  A-->B\n```\n");
    // Drawing goes on after the load has finished, so the page is asked again and again until the
    // svg exists. The 60 seconds are an upper limit, not a fixed delay.
    EXPECT_TRUE(velto::test::waitFor([&] { return run("document.querySelector('.velto-charts svg') !== null").toBool(); },
                                     60s));
}

TEST_F(RenderedPageTest, CodeBlockCopyButtonSitsInTheBlocksCorner)
{
    if (!librariesInstalled())
        GTEST_SKIP() << "script libraries not installed (scripts/bootstrap)";
    load("```python\ndef f(x):\n    return x * 2\n```\n");
    // This is JavaScript source, not a result: the text is spliced into the scripts below, and the
    // element is looked up afresh each time one of them runs.
    const QString toolbar = "document.querySelector('div.code-toolbar > .toolbar')";
    // The checks that follow call functions on this element and would throw in the page if it were
    // missing, so the test stops here in that case.
    ASSERT_TRUE(velto::test::waitFor([&] { return run(toolbar + " !== null").toBool(); }, 30s));
    // The toolbar's stylesheet places the toolbar over the block's top right corner.
    EXPECT_TRUE(velto::test::waitFor(
        [&] { return run("getComputedStyle(" + toolbar + ").position").toString() == "absolute"; }, 10s));
    // Both rectangles are relative to the viewport, so scrolling does not matter. The toolbar has
    // to lie within the block's height and end in its right half: for a block starting at 0 and
    // 800 wide, its right edge must be beyond 400.
    EXPECT_TRUE(run("(function(){ const b = document.querySelector('div.code-toolbar').getBoundingClientRect();"
                    " const t = " + toolbar + ".getBoundingClientRect();"
                    " return t.top >= b.top && t.bottom <= b.bottom && t.right > b.left + b.width / 2; })()")
                    .toBool());
}

TEST_F(RenderedPageTest, MathRendersAndReachesTheReadyFlag)
{
    if (!librariesInstalled())
        GTEST_SKIP() << "script libraries not installed (scripts/bootstrap)";
    // One inline and one display formula, which is where the two containers expected below come
    // from.
    load("Euler: $e^{i\\pi} + 1 = 0$\n\n$$\n\\int_0^1 x\\,dx\n$$\n");
    // Waiting for the flag first means the containers are counted only after the page has declared
    // its math done.
    EXPECT_TRUE(velto::test::waitFor([&] { return run("theVeltoMathJaxRenderIsReady('k')").toString() == "yes"; }, 60s));
    EXPECT_GE(run("document.querySelectorAll('mjx-container').length").toInt(), 2);
}

TEST_F(RenderedPageTest, EachCodeBlockIsHighlightedOnce)
{
    if (!librariesInstalled())
        GTEST_SKIP() << "script libraries not installed (scripts/bootstrap)";
    // With the math configuration on the page (the ready call-back, or a document with math), the
    // code was highlighted a second time on DOMContentLoaded. A script after the content counts
    // the highlights of each block.
    const QString counter = "<script>window.highlights = 0; Prism.hooks.add('before-highlight', function () {"
                            " ++window.highlights; });</script>";
    // Two blocks, each with a JavaScript keyword (var, function), because the last check of the
    // loop looks for a keyword token in every block.
    const QString code = "```js\nvar a = 1;\n```\n\n```js\nfunction b() { return 2; }\n```\n";
    // The four rows cross the call-back switch with the presence of math, since either one puts
    // the math configuration on the page.
    const struct
    {
        const char *name;
        bool isLaTeXCallback;
        QString markdown;
    } cases[] = {
        {"exported page without math", false, code},
        {"exported page with math", false, "Euler: $e^{i\\pi} + 1 = 0$\n\n" + code},
        {"printed page without math", true, code},
        {"printed page with math", true, "Euler: $e^{i\\pi} + 1 = 0$\n\n" + code},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The counter goes in as bodyEnd, so it registers its hook after Prism has loaded from the
        // head and before the blocks are highlighted. It also sets the count back to 0 on each
        // page, which keeps the rows independent.
        load(row.markdown, row.isLaTeXCallback, counter);
        // The toolbars serve as the sign that both blocks have been processed; there is one for
        // each block.
        ASSERT_TRUE(velto::test::waitFor(
            [&] { return run("document.querySelectorAll('div.code-toolbar').length").toInt() == 2; }, 30s));
        // A second run would come right after the first; let the page settle before counting.
        velto::test::waitFor([] { return false; }, 500ms);
        // Two blocks highlighted once give 2; a complete second pass would give 4.
        EXPECT_EQ(run("window.highlights").toInt(), 2);
        // Goes with the count: it shows that the pass left real tokens in each block and did not
        // merely fire the hook.
        EXPECT_TRUE(run("Array.from(document.querySelectorAll('pre code')).every(c => c.querySelector('.token.keyword'))")
                        .toBool());
    }
}

TEST_F(RenderedPageTest, SequenceAndFlowBlocksBecomeSvgs)
{
    if (!librariesInstalled())
        GTEST_SKIP() << "script libraries not installed (scripts/bootstrap)";
    load("```sequence\nAlice->Bob: Hello\n```\n\n```flow\nst=>start: Start\ne=>end\nst->e\n```\n");
    // Exactly two drawings are expected, one per block. If they do not appear in time, the first
    // 2000 characters of the body are printed to show what the page held instead.
    EXPECT_TRUE(velto::test::waitFor(
        [&] { return run("document.querySelectorAll('[id^=velto3-chart-ele-] svg').length").toInt() == 2; }, 60s))
        << run("document.body.innerHTML.slice(0, 2000)").toString().toStdString();
    EXPECT_TRUE(run("document.body.textContent.includes('Hello')").toBool());
}

TEST_F(RenderedPageTest, GraphvizDrawsAndPlantUMLPointsAtTheServer)
{
    if (!librariesInstalled())
        GTEST_SKIP() << "script libraries not installed (scripts/bootstrap)";
    // Tests reach no network: the PlantUML server is a setting, pointed at a closed local port.
    std::shared_ptr<velto::platform::UserDefaults> defaults = velto::platform::UserDefaults::createTemporary();
    defaults->setValue(QMRDataPreviewAssets::kPlantUMLServerKey, "http://127.0.0.1:9");
    // Has to happen before load(), where the text of the page is put together.
    velto::platform::UserDefaults::setStandard(defaults);
    // The é takes two bytes in UTF-8, so the comparison at the end also covers how text beyond
    // ASCII gets into the address.
    const QString plantUML = "@startuml\nAlice -> Bob: héllo\n@enduml";
    load("```dot\ndigraph { a -> b }\n```\n\n```plantuml\n" + plantUML + "\n```\n");
    EXPECT_TRUE(velto::test::waitFor([&] { return run("document.querySelector('[id^=velto3-chart-ele-] svg') !== null").toBool(); },
                                     60s));
    // Only the element and its address matter; the picture cannot arrive from a closed port.
    // Reading the address of a missing element would throw, hence the assertion.
    ASSERT_TRUE(velto::test::waitFor([&] { return run("document.querySelector('a[target=_blank] img') !== null").toBool(); }, 20s));
    const QString source = run("document.querySelector('a[target=_blank] img').getAttribute('src')").toString();
    const QString prefix = "http://127.0.0.1:9/plantuml/svg/";
    // The decoding below cuts off prefix.size() characters and would work on the wrong part of the
    // address if it began differently.
    ASSERT_TRUE(source.startsWith(prefix)) << source.toStdString();
    // The code element's text keeps the block's last line break.
    EXPECT_EQ(decodePlantUMLPath(source.mid(prefix.size())).toStdString(), (plantUML + "\n").toStdString());
}

} // namespace
