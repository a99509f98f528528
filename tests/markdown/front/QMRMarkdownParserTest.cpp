/*
 * Pins down what one render of a Markdown text gives: the HTML as exact strings, and the flags and
 * heading records left in the summary. Most tests go through render(), which spreads a Switches
 * value over the parser's argument list and hands on an optional QMRMarkdownToHTMLInfo. That
 * record is both input and output: it carries the request for heading records, and what it already
 * holds can survive a render, so tests take a fresh one where old flags would blur the result. The
 * address pass is also called directly, on text and on UTF-8 bytes. The PDF render number outlives
 * a single render, so its test measures from a value read first.
 */
#include "markdown/engine/html.h"
#include "markdown/front/QMRMarkdownParser.h"

#include "RandomPieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Everything is off by default, so a test names just the switches it is about. The tests use
// designated initializers, which must follow the order of declaration: moving a field can stop
// them from compiling.
struct Switches {
    bool sourcePos = false;
    bool lineToBR = false;
    bool math = false;
    // Used together with math: dollar signs then stay plain text, and a two-backtick span becomes
    // math.
    bool mathCodeOnly = false;
    bool figure = false;
    bool lineNumbers = false;
    bool toc = false;
    bool preview = false;
    // 2 is the PDF render, which advances the part counter and fills linkDataArr without being
    // asked; 3 does neither of the counter's steps.
    quint64 renderType = 0;
};

// A null info means no summary, which can change the HTML too: in a preview the addresses in raw
// HTML are rewritten only when a record is passed.
QString render(const QString &markdown, const Switches &s = {}, QMRMarkdownToHTMLInfo *info = nullptr)
{
    // Eight bools go by position, so two of them swapped here would still compile and the tests
    // would quietly exercise another switch.
    return QMRMarkdownParser::htmlStringByMarkdownString(markdown, s.sourcePos, s.lineToBR, s.math, s.mathCodeOnly,
                                                         s.figure, s.lineNumbers, s.toc, s.preview, s.renderType,
                                                         info);
}

} // namespace

TEST(QMRMarkdownParser, FrontMatterBecomesYamlBlock)
{
    // The delimiter lines stay inside the code block, and the text after the closing one is
    // rendered as ordinary Markdown. CR LF input has to give these same LF-only bytes.
    const QString expected = QStringLiteral("<div class=\"velto-yaml\">\n<pre><code class=\"language-yaml\">---\ntitle: A\n"
                                            "---\n</code></pre>\n</div>\n<p>Body</p>\n");
    EXPECT_EQ(render(QStringLiteral("---\ntitle: A\n---\nBody")), expected);
    EXPECT_EQ(render(QStringLiteral("---\r\ntitle: A\r\n---\r\nBody")), expected) << "CR LF lines";
    EXPECT_TRUE(render(QStringLiteral("+++\ntitle = 1\n+++\nBody")).startsWith(QStringLiteral("<div class=\"velto-yaml\">")));
    // Without a closing line nothing is taken as front matter: the first line becomes a rule, and
    // the rest one paragraph whose line break is kept, as lineToBR is off.
    EXPECT_EQ(render(QStringLiteral("---\ntitle: A\nno closing")),
              QStringLiteral("<hr />\n<p>title: A\nno closing</p>\n"));
}

TEST(QMRMarkdownParser, ThematicBreakIsNotFrontMatter)
{
    // The later line only starts with "---"; the text between stays Markdown.
    EXPECT_EQ(render(QStringLiteral("---\n\n# Intro\n\n--- more\n")),
              QStringLiteral("<hr />\n<h1><a id=\"intro\" class=\"anchor\" aria-hidden=\"true\"><span class=\"octicon "
                             "octicon-link\"></span></a>Intro</h1>\n<p>--- more</p>\n"));
    // Five dashes do not close a block opened with three, so this stays Markdown as well.
    EXPECT_FALSE(render(QStringLiteral("---\n\ntext\n-----\n")).contains(QStringLiteral("velto-yaml")));
}

TEST(QMRMarkdownParser, NullTextGivesEmptyString)
{
    QMRMarkdownToHTMLInfo info;
    EXPECT_EQ(render(QString(), {}, &info), QString());
    // QString compares a null string equal to an empty one, so the comparison above cannot tell
    // them apart; this line is what demands a non-null result.
    EXPECT_FALSE(render(QString()).isNull());
    EXPECT_EQ(render(QStringLiteral("")), QString());
}

TEST(QMRMarkdownParser, SummaryFlags)
{
    const struct {
        const char *markdown;
        // A pointer to member lets each row name the one flag it expects, read below as
        // info.*c.flag.
        bool QMRMarkdownToHTMLInfo::*flag;
    } cases[] = {
        {"```mermaid\ng\n```", &QMRMarkdownToHTMLInfo::isChartMermaid},
        {"``` plantuml \nx\n```", &QMRMarkdownToHTMLInfo::isChartPlantUML},
        {"```echarts\n{}\n```", &QMRMarkdownToHTMLInfo::isChartECharts},
        {"```sequence\nA->B: x\n```", &QMRMarkdownToHTMLInfo::isChartOldFlowSeq},
        {"```flow\nst=>start\n```", &QMRMarkdownToHTMLInfo::isChartOldFlowSeq},
        {"~~~circo\ng\n~~~", &QMRMarkdownToHTMLInfo::isChartVIZ},
        {"```dot\ng\n```", &QMRMarkdownToHTMLInfo::isChartVIZ},
        {"```math\nx\n```", &QMRMarkdownToHTMLInfo::isHaveLaTeX},
        {"<div>raw</div>", &QMRMarkdownToHTMLInfo::isHaveHTML},
        {"a <span>b</span>", &QMRMarkdownToHTMLInfo::isHaveHTML},
    };
    for (const auto &c : cases) {
        // A new record for each row, because a chart flag once set stays set and would make later
        // rows pass by themselves.
        QMRMarkdownToHTMLInfo info;
        render(QString::fromUtf8(c.markdown), {}, &info);
        EXPECT_TRUE(info.*c.flag) << c.markdown;
        // The expected value comes from the row itself: each fenced row contains two backticks or
        // two tildes in a row, while the two raw HTML rows contain neither and must leave the flag
        // off.
        EXPECT_EQ(info.isHaveCodeBlock, QByteArray(c.markdown).contains("``") || QByteArray(c.markdown).contains("~~"))
            << c.markdown;

        // After raw HTML and a code span the walk looks only at blocks: a code block in a quote
        // still counts.
        QMRMarkdownToHTMLInfo afterHtml;
        // Every line of the row gets a quote mark, so a fence with dot becomes "> ```dot", "> g",
        // "> ```" and the block sits one level down.
        render(QStringLiteral("<b>h</b> `c`\n\n> ") + QString::fromUtf8(c.markdown).replace(u'\n', QStringLiteral("\n> ")),
               {}, &afterHtml);
        EXPECT_TRUE(afterHtml.*c.flag) << c.markdown;
        EXPECT_TRUE(afterHtml.isHaveHTML);
        EXPECT_EQ(afterHtml.isHaveCodeBlock, info.isHaveCodeBlock) << c.markdown;
    }

    QMRMarkdownToHTMLInfo info;
    // Three code blocks, none of them a chart: a capital letter, a second word, and an indented
    // block with no language. Spaces around the word do no harm, as the plantuml row above shows.
    render(QStringLiteral("```Mermaid\ng\n```\n\n```mermaid theme\ng\n```\n\n    indented"), {}, &info);
    EXPECT_TRUE(info.isHaveCodeBlock);
    EXPECT_EQ(info.description(), QStringLiteral("latex:0 flowseq:0 mermaid:0 plantUML:0 echarts:0 viz:0 codeblock:1"))
        << "case and further words keep chart flags off";
    EXPECT_FALSE(info.isHaveHTML);
}

TEST(QMRMarkdownParser, FlagsAreSetOnlyToTrueExceptLaTeX)
{
    QMRMarkdownToHTMLInfo info;
    // Values left from an earlier render. The chart flag must survive, while the LaTeX flag and
    // the heading records are written anew; the records are cleared because isFetchLinkDataArr was
    // not set.
    info.isChartMermaid = true;
    info.isHaveLaTeX = true;
    info.linkDataArr = QMRMarkNodeDataList{};
    render(QStringLiteral("plain"), {}, &info);
    EXPECT_TRUE(info.isChartMermaid);
    EXPECT_FALSE(info.isHaveLaTeX) << "set from the dollar-math pass, which did not run";
    EXPECT_FALSE(info.linkDataArr.has_value());

    render(QStringLiteral("$x$"), Switches{.math = true}, &info);
    EXPECT_TRUE(info.isHaveLaTeX);
}

TEST(QMRMarkdownParser, DollarMathRendersAsMath)
{
    EXPECT_EQ(render(QStringLiteral("a $x$ b"), Switches{.math = true}), QStringLiteral("<p>a \\(x\\) b</p>\n"));
    // The outer double-dollar pair takes the whole text, so $b$ inside it stays as written and
    // does not become math of its own.
    EXPECT_EQ(render(QStringLiteral("$$a $b$ c$$"), Switches{.math = true}), QStringLiteral("<p>\\(a $b$ c\\)</p>\n"));
    EXPECT_EQ(render(QStringLiteral("a $x$ b")), QStringLiteral("<p>a $x$ b</p>\n")) << "math off";
}

TEST(QMRMarkdownParser, CodeOnlyMath)
{
    const Switches codeOnly{.math = true, .mathCodeOnly = true};
    QMRMarkdownToHTMLInfo info;
    EXPECT_EQ(render(QStringLiteral("$x$"), codeOnly, &info), QStringLiteral("<p>$x$</p>\n"));
    EXPECT_FALSE(info.isHaveLaTeX);

    EXPECT_EQ(render(QStringLiteral("``x``"), codeOnly, &info), QStringLiteral("<p>\\(x\\)</p>\n"));
    EXPECT_TRUE(info.isHaveLaTeX);

    // A separate record, since the one above already has its LaTeX flag set.
    QMRMarkdownToHTMLInfo single;
    render(QStringLiteral("`x`"), codeOnly, &single);
    EXPECT_FALSE(single.isHaveLaTeX) << "a one-backtick span is code, not math";
}

TEST(QMRMarkdownParser, HeadingRecordsOnRequestAndForPDF)
{
    QMRMarkdownToHTMLInfo info;
    render(QStringLiteral("# A\n## B\n"), {}, &info);
    EXPECT_FALSE(info.linkDataArr.has_value());

    // The request stays in the record and is read by the next render.
    info.isFetchLinkDataArr = true;
    render(QStringLiteral("# A\n## B\n"), {}, &info);
    // ASSERT stops the test here, as reading the size of an empty optional is undefined.
    ASSERT_TRUE(info.linkDataArr.has_value());
    // Each heading gives two records: four for A and B, two for the single heading in the PDF
    // render below.
    EXPECT_EQ(info.linkDataArr->size(), 4);

    // Nothing is requested in this record; the render type alone brings the records.
    QMRMarkdownToHTMLInfo pdf;
    render(QStringLiteral("# A\n"), Switches{.renderType = 2}, &pdf);
    ASSERT_TRUE(pdf.linkDataArr.has_value());
    EXPECT_EQ(pdf.linkDataArr->size(), 2);
}

TEST(QMRMarkdownParser, ConsecutivePDFRendersAdvanceTheNumber)
{
    // Other tests make PDF renders too, so the number at this point depends on what ran before.
    // The checks count from here: the two renders must carry before + 1 and before + 2.
    const unsigned before = cmark_html_part_counter_value();
    const QString first = render(QStringLiteral("# A\n"), Switches{.renderType = 2});
    const QString second = render(QStringLiteral("# A\n"), Switches{.renderType = 2});
    EXPECT_TRUE(first.contains(QStringLiteral("positionMark-%1_1:1_1:3").arg(before + 1)));
    EXPECT_TRUE(second.contains(QStringLiteral("positionMark-%1_1:1_1:3").arg(before + 2)));
    render(QStringLiteral("# A\n"), Switches{.renderType = 3});
    EXPECT_EQ(cmark_html_part_counter_value(), before + 2) << "other render types are ordinary renders";
}

TEST(QMRMarkdownParser, TableOfContents)
{
    const Switches toc{.toc = true};
    EXPECT_EQ(render(QStringLiteral("[toc]\n"), toc), QStringLiteral("<div class=\"velto_toc\"></div>\n"))
        << "any case; no headings";
    EXPECT_EQ(render(QStringLiteral("[TOC]\n")), QStringLiteral("<p>[TOC]</p>\n")) << "TOC off";
    EXPECT_EQ(render(QStringLiteral("see [TOC] here\n\n# A\n"), toc).count(QStringLiteral("velto_toc")), 0)
        << "only a paragraph of its own is replaced";

    // The heading levels jump from 1 to 4, yet the expected list nests Deep just one list below
    // Top, with no empty levels between.
    const QString html = render(QStringLiteral("[TOC]\n\n# Top\n#### Deep\n\n[TOC]\n"), toc);
    const QString list = QStringLiteral("<div class=\"velto_toc\"><ul>\n<li><a href=\"#top\">Top</a>\n<ul>\n"
                                        "<li><a href=\"#deep\">Deep</a></li>\n</ul>\n</li>\n</ul>\n</div>");
    EXPECT_TRUE(html.startsWith(list + u'\n')) << qPrintable(html);
    EXPECT_TRUE(html.endsWith(list + u'\n')) << "every [TOC] paragraph";
}

TEST(QMRMarkdownParser, TableOfContentsIsSplicedLiterally)
{
    // "$1" and a backslash in a heading reach the TOC HTML and must come out as written.
    const QString html = render(QStringLiteral("[TOC]\n\n# Price $1 \\\\ $0\n"), Switches{.toc = true});
    // The C++ literal's four backslashes are two in the Markdown, and the escape makes them one,
    // as expected here. The anchor drops the dollar signs and the backslash: price-1-0.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<div class=\"velto_toc\"><ul>\n<li><a href=\"#price-1-0\">"
                                               "Price $1 \\ $0</a></li>\n</ul>\n</div>\n")))
        << qPrintable(html);
}

TEST(QMRMarkdownParser, RawHTMLAddressesInPreview)
{
    const QString markdown = QStringLiteral("<img src=\"pic.png\"> <img src='https://x/y.png'>\n"
                                            "<video src=\"v.mp4\"></video> <a href='#top'>t</a>\n");
    // Needed for the rewrite to happen at all, as the last checks show.
    QMRMarkdownToHTMLInfo info;
    const QString preview = render(markdown, Switches{.preview = true}, &info);
    EXPECT_TRUE(preview.contains(QStringLiteral("<img src=\"localfile://path?pic.png\">")));
    EXPECT_TRUE(preview.contains(QStringLiteral("<img src='https://x/y.png'>")));
    EXPECT_TRUE(preview.contains(QStringLiteral("<video src=\"localfile://path?v.mp4\">")));
    // A bare fragment counts as a local address too, and the single quotes are kept.
    EXPECT_TRUE(preview.contains(QStringLiteral("<a href='localfile://path?#top'>")));
    EXPECT_FALSE(render(markdown, Switches{.preview = true}).contains(QStringLiteral("localfile")))
        << "without a summary record raw HTML is left alone";
    // The record still notes raw HTML from the first render, yet with preview off nothing is
    // rewritten.
    EXPECT_FALSE(render(markdown, {}, &info).contains(QStringLiteral("localfile")));
}

TEST(QMRMarkdownParser, AddressPassOverHTML)
{
    // Names match in any case and are written back as they were. Addresses that are empty,
    // unclosed, data: or already prefixed stay unchanged, so a second pass adds no second prefix.
    const struct {
        const char *html;
        const char *expected;
    } cases[] = {
        {"<IMG SRC=\"a.png\">", "<IMG SRC=\"localfile://path?a.png\">"},
        {"<img src=\"data:image/png;base64,xx\">", "<img src=\"data:image/png;base64,xx\">"},
        {"<img src=\"localfile://path?a.png\">", "<img src=\"localfile://path?a.png\">"},
        {"<img src=\"\">", "<img src=\"\">"},
        {"<audio controls src='s.mp3'><source src=\"s.ogg\"></audio>",
         "<audio controls src='localfile://path?s.mp3'><source src=\"localfile://path?s.ogg\"></audio>"},
        {"<a href=\"b.md\"><img src=\"c.png\"></a>", "<a href=\"localfile://path?b.md\"><img src=\"localfile://path?c.png\"></a>"},
        {"<img src=\"unclosed", "<img src=\"unclosed"},
        {"no tags", "no tags"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QMRMarkdownParser::replaceHTMLImageSrcToLocalFileWithString(QString::fromUtf8(c.html)).toStdString(),
                  c.expected);
}

// The render runs the address pass over the engine's UTF-8 output before its one conversion to a
// QString: it must give what the pass over the converted text gives, case folding included (QString
// folds U+017F to "s" and U+212A to "k"), for any bytes, invalid sequences among them.
TEST(QMRMarkdownParser, AddressPassOverUtf8MatchesPassOverText)
{
    // ASSERT needs a function returning void and leaves just this lambda, so the loops below go on
    // after a mismatch. The two passes see different input: fromUtf8 has already put replacement
    // characters where bytes are invalid.
    const auto check = [](const QByteArray &bytes) {
        ASSERT_EQ(QMRMarkdownParser::replaceHTMLImageSrcToLocalFileWithUtf8(bytes),
                  QMRMarkdownParser::replaceHTMLImageSrcToLocalFileWithString(QString::fromUtf8(bytes)))
            << bytes.toStdString();
    };
    const char *const cases[] = {
        "<img \xC5\xBFrc=\"a.png\">", "<\xC5\xBF" "ource Src='a'>", "<a x\xC5\xBFhref=\"a\">", "<img s\xC5\xBFrc=\"a\">",
        "<img \xE2\x84\xAA\xC5\xBFrc=\"a\">", "\xEF\xBB\xBF<img src=\"a\">", "<img \xC5src=\"a\">", "<img \xBFsrc=\"a\">",
        "<img \xE2\xC5\xBFrc=\"a\">", "<img \xF0\x9F\xC5\xBFrc=\"a\">", "<a href=\"\xC3\xA9.md\">", "<img src=\"x\xC5",
    };
    for (const char *c : cases)
        check(QByteArray(c));

    // Some pieces are parts of a character, so joins can complete or break one: "\xC5" followed by
    // "\xBF" gives the same bytes as the piece holding both.
    const char *const pieces[] = {"<a ", "<A ", "<img ", "<IMG ", "<video ", "<audio ", "<source ", "<\xC5\xBF" "ource ",
                                  "href=", "HREF=", "src=", "\xC5\xBFrc=", "SRC=", "=", "<", "\"", "'", " ", "x", ">",
                                  "http://", "data:image/", "localfile://path?", "\xC5\xBF", "\xE2\x84\xAA", "\xC5",
                                  "\xE2\x84", "\xBF", "\xC0\xAF", "\xC1\x81", "\xF0\x9F\x98\x80", "\xF0\x9F",
                                  "\xEF\xBB\xBF", "\xC3\xA9", "\xED\xA0\x80"};
    velto::test::RandomPieces random(777);
    for (int round = 0; round < 5000; ++round)
        check(random.join<QByteArray>(pieces, 16));
}

TEST(QMRMarkdownParser, RendersOnSeveralThreadsAtOnce)
{
    // The highlighter parses on background queues while the main thread renders previews.
    const QString markdown = QStringLiteral("---\na: 1\n---\n[TOC]\n\n# T $x$\n\n| a |\n|---|\n| 1 |\n\n~~s~~ www.x.org\n");
    const Switches s{.math = true, .toc = true, .preview = true};
    // Rendered before any thread starts and without a summary. The threads do pass one, but the
    // text has no raw HTML for the address pass to change, so the results can be compared.
    const QString expected = render(markdown, s);
    std::vector<std::thread> threads;
    // Raised from four threads at once; a plain int would be a data race.
    std::atomic<int> mismatches = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // The render writes into its record, so each call has its own and the threads
                // share only what they read.
                QMRMarkdownToHTMLInfo info;
                if (render(markdown, s, &info) != expected)
                    ++mismatches;
                // The text holds a single dollar span, $x$ in the heading, hence one entry.
                if (QMRMarkdownParser::calDollerMathNodeDataWithString(markdown).size() != 1)
                    ++mismatches;
            }
        });
    }
    // The threads use the locals above by reference, so they must end before the count is read and
    // before those locals go away; destroying a thread not yet joined would end the program.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
