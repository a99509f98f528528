// Markdown to HTML: the text passes around the engine's parse and render (front matter, dollar
// math, the summary of what the text holds, the table of contents, raw-HTML addresses).
#include "markdown/front/QMRMarkdownParser.h"

#include "foundation/helpers/StringHelpers.h"
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"
#include "markdown/front/CMarkTree.h"
#include "markdown/front/TocMarkers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using velto::platform::IcuRegex;
using velto::platform::TextRange;
using velto::markdown::CMarkNodeHolder;
using velto::markdown::parseMarkdown;
using velto::markdown::renderHTML;
using velto::markdown::replaceTocMarkers;

namespace {

// Options every render uses: footnotes, "~~" strikethrough, table alignment as style
// attributes, the whole info string, raw HTML, and image size suffixes.
constexpr int kAlwaysOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE
    | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES | CMARK_OPT_FULL_INFO_STRING | CMARK_OPT_UNSAFE
    | CMARK_OPT_IMAGE_SUFFIX;
constexpr int kParseOptions = CMARK_OPT_FOOTNOTES | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE
    | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES | CMARK_OPT_FULL_INFO_STRING | CMARK_OPT_UNSAFE
    | CMARK_OPT_HARDBREAKS;
constexpr quint64 kPDFRenderType = 2;

const char *const kExtensionNames[] = {"autolink", "strikethrough", "table", "tasklist"};

// The prefix the renderer puts before Markdown destinations in previews.
const QString kLocalFilePrefix = QString::fromLatin1(kPreviewPrefix);

// The closing fence must stand alone on its line (trailing blanks allowed): a document that
// opens with a thematic break and later has a line such as "--- more" or "-----" is not front
// matter. Lines may end in CR LF.
const IcuRegex &dashFrontMatter()
{
    static const IcuRegex regex(QStringLiteral(R"(^---\r?\n(.*?\r?\n)---(?=[ \t]*(?:\r?\n|$)))"),
                                IcuRegex::DotMatchesLineSeparators);
    return regex;
}

const IcuRegex &plusFrontMatter()
{
    static const IcuRegex regex(QStringLiteral(R"(^\+\+\+\r?\n(.*?\r?\n)\+\+\+(?=[ \t]*(?:\r?\n|$)))"),
                                IcuRegex::DotMatchesLineSeparators);
    return regex;
}

// Shows a leading front-matter block as a YAML code block inside the "velto-yaml" division.
// Nothing is read as YAML here.
void wrapFrontMatter(QString &markdown)
{
    const IcuRegex *pattern = nullptr;
    if (markdown.startsWith(u"---"))
        pattern = &dashFrontMatter();
    else if (markdown.startsWith(u"+++"))
        pattern = &plusFrontMatter();
    if (!pattern)
        return;
    const std::optional<velto::platform::IcuRegexMatch> match = pattern->firstMatch(markdown);
    if (!match)
        return;
    const TextRange whole = match->range();
    const QString block = QStringLiteral("<div class=\"velto-yaml\">\n\n```yaml\n")
        + markdown.mid(whole.location, whole.length) + QStringLiteral("\n```\n\n</div>\n\n");
    markdown.replace(whole.location, whole.length, block);
}

void noteFencedInfo(const QString &info, QMRMarkdownToHTMLInfo &summary)
{
    if (info == u"math")
        summary.isHaveLaTeX = true;
    else if (info == u"sequence" || info == u"flow")
        summary.isChartOldFlowSeq = true;
    else if (info == u"mermaid")
        summary.isChartMermaid = true;
    else if (info == u"plantuml")
        summary.isChartPlantUML = true;
    else if (info == u"echarts")
        summary.isChartECharts = true;
    else if (info == u"dot" || info == u"neato" || info == u"fdp" || info == u"sfdp" || info == u"twopi"
             || info == u"circo")
        summary.isChartVIZ = true;
}

// Fills the summary flags from the tree; answers whether the tree holds a code span.
bool summarise(cmark_node *document, QMRMarkdownToHTMLInfo &summary)
{
    bool hasCodeSpan = false;
    velto::markdown::walkTree(document, [&](cmark_node *node, cmark_event_type event) {
        if (event != CMARK_EVENT_ENTER)
            return;
        switch (node->type) {
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            summary.isHaveHTML = true;
            break;
        case CMARK_NODE_CODE:
            hasCodeSpan = true;
            break;
        case CMARK_NODE_CODE_BLOCK:
            summary.isHaveCodeBlock = true;
            if (node->as.code.fenced) {
                const QString info = velto::markdown::chunkText(node->as.code.info.data, node->as.code.info.len);
                noteFencedInfo(qmr::string::stringByTrimmingEmptyCharacters(info), summary);
            }
            break;
        default:
            break;
        }
    });
    return hasCodeSpan;
}

} // namespace

cmark_node *QMRMarkdownParser::nodeDocumentByMarkdownCString(const char *text, qsizetype length)
{
    cmark_gfm_core_extensions_ensure_registered();
    cmark_block_parser *parser = cmark_block_parser_new(kParseOptions);
    for (const char *name : kExtensionNames) {
        cmark_syntax_extension *extension = cmark_find_syntax_extension(name);
        if (!extension) {
            // The registry always holds the core extensions; a missing one is a broken build.
            std::fprintf(stderr, "%s is not a valid syntax extension\n", name);
            std::abort();
        }
        cmark_block_parser_attach(parser, extension);
    }
    if (text && length > 0)
        cmark_block_parser_feed(parser, text, size_t(length));
    cmark_node *document = cmark_block_parser_finish(parser);
    cmark_block_parser_free(parser);
    return document;
}

QString QMRMarkdownParser::htmlStringByMarkdownString(const QString &markdown, bool isSourcePos, bool isLineToBR,
                                                      bool isEnableMath, bool isMathSyntaxCodeOnly,
                                                      bool isImgToFigure, bool isLineNumber, bool isTOC,
                                                      bool isPreview, quint64 renderType, QMRMarkdownToHTMLInfo *info)
{
    if (markdown.isNull())
        return QString(QLatin1String(""));
    const bool isPDF = renderType == kPDFRenderType;

    int options = kAlwaysOptions;
    if (isSourcePos)
        options |= CMARK_OPT_SOURCEPOS;
    if (isLineToBR)
        options |= CMARK_OPT_HARDBREAKS;
    if (isPreview)
        options |= CMARK_OPT_PREVIEW;
    if (isEnableMath)
        options |= CMARK_OPT_MATH;
    if (isLineNumber)
        options |= CMARK_OPT_CODE_LINE_NUMBERS;
    if (isImgToFigure)
        options |= CMARK_OPT_IMAGE_FIGURE;
    if (isPDF) {
        options |= CMARK_OPT_PDF;
        cmark_html_part_counter_increment();
    }

    QString text = markdown;
    wrapFrontMatter(text);

    bool foundDollarMath = false;
    if (isEnableMath && !isMathSyntaxCodeOnly)
        replaceDollerMathToCodeMathWithString(text, &foundDollarMath);

    CMarkNodeHolder document = parseMarkdown(text);

    // The heading records, read from the tree at most once for the link list and the contents.
    std::optional<QMRMarkNodeDataList> headings;
    const auto headingRecords = [&]() -> const QMRMarkNodeDataList & {
        if (!headings)
            headings = fetchTitleMarkNodeDataWithCMarkNode(document.get());
        return *headings;
    };

    if (info) {
        info->linkDataArr.reset();
        if (isPDF || info->isFetchLinkDataArr)
            info->linkDataArr = headingRecords();
        info->isHaveLaTeX = foundDollarMath;
        const bool hasCodeSpan = summarise(document.get(), *info);
        if (isEnableMath && isMathSyntaxCodeOnly && hasCodeSpan && !info->isHaveLaTeX) {
            static const IcuRegex twoBacktickSpan(QStringLiteral("``(.+?)``"), IcuRegex::CaseInsensitive);
            if (twoBacktickSpan.firstMatch(markdown))
                info->isHaveLaTeX = true;
        }
    }

    QString html = renderHTML(document.get(), options);

    if (isPreview && info && info->isHaveHTML)
        html = replaceHTMLImageSrcToLocalFileWithString(html);
    // Only a text that holds "[TOC]" gets the contents: a marker paragraph written some other way
    // (escaped brackets, an entity) stays as written.
    if (isTOC && text.contains(QStringLiteral("[TOC]"), Qt::CaseInsensitive)) {
        html = replaceTocMarkers(html, [&] {
            return QStringLiteral("<div class=\"velto_toc\">") + tocHTML(headingRecords(), isPDF, options)
                + QStringLiteral("</div>");
        });
    }
    return html;
}

QString QMRMarkdownParser::replaceHTMLImageSrcToLocalFileWithString(const QString &html)
{
    struct Opener {
        QString tag;
        QString attribute;
    };
    const Opener openers[] = {
        {QStringLiteral("<a "), QStringLiteral("href=")},     {QStringLiteral("<img "), QStringLiteral("src=")},
        {QStringLiteral("<video "), QStringLiteral("src=")},  {QStringLiteral("<audio "), QStringLiteral("src=")},
        {QStringLiteral("<source "), QStringLiteral("src=")},
    };
    static const QString kKeptPrefixes[] = {QStringLiteral("http://"), QStringLiteral("https://"),
                                            QStringLiteral("data:image/"), kLocalFilePrefix};

    QList<TextRange> recorded;
    for (const Opener &opener : openers) {
        const QString doubleQuoted = opener.attribute + u'"';
        const QString singleQuoted = opener.attribute + u'\'';
        for (qsizetype at = html.indexOf(opener.tag, 0, Qt::CaseInsensitive); at >= 0;
             at = html.indexOf(opener.tag, at + opener.tag.size(), Qt::CaseInsensitive)) {
            const qsizetype atDouble = html.indexOf(doubleQuoted, at, Qt::CaseInsensitive);
            const qsizetype atSingle = html.indexOf(singleQuoted, at, Qt::CaseInsensitive);
            if (atDouble < 0 && atSingle < 0)
                continue;
            const bool useDouble = atSingle < 0 || (atDouble >= 0 && atDouble < atSingle);
            const qsizetype attributeAt = useDouble ? atDouble : atSingle;
            const qsizetype valueStart = attributeAt + opener.attribute.size() + 1;
            const qsizetype valueEnd = html.indexOf(useDouble ? u'"' : u'\'', valueStart);
            if (valueEnd < 0)
                continue;
            const TextRange value{valueStart, valueEnd - valueStart};
            if (value.length == 0 || recorded.contains(value))
                continue;
            const QStringView address = QStringView(html).mid(value.location, value.length);
            const bool kept = std::any_of(std::begin(kKeptPrefixes), std::end(kKeptPrefixes),
                                          [&](const QString &prefix) { return address.startsWith(prefix); });
            if (!kept)
                recorded.append(value);
        }
    }
    if (recorded.isEmpty())
        return html;

    std::sort(recorded.begin(), recorded.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    QString result = html;
    qsizetype shift = 0;
    for (const TextRange &value : std::as_const(recorded)) {
        result.insert(value.location + shift, kLocalFilePrefix);
        shift += kLocalFilePrefix.size();
    }
    return result;
}
