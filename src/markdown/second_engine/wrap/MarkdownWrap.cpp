/*
 * Turns Markdown into HTML along two paths. The markdownCMarkToHtml overloads only translate
 * settings into arguments for QMRMarkdownParser. The note path converts the text to UTF-8 once,
 * renders it through hoedown with the note callbacks, copies what they found into `info`,
 * optionally runs the typography pass, and last swaps table-of-contents markers for entries made
 * by a second render of the same bytes. Each pass has its own renderer, document and output
 * buffer, so no render state is carried from one pass to the next.
 */
#include "markdown/second_engine/wrap/MarkdownWrap.h"

#include "markdown/front/QMRMarkdownParser.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "markdown/front/TocMarkers.h"
#include "markdown/second_engine/document.h"
#include "markdown/second_engine/evernote.h"
#include "markdown/second_engine/html.h"
#include "markdown/second_engine/smartypants.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace {

// Headers down to this level get an entry in a note's table of contents.
constexpr int kTocNestingLevel = 6;
// Growth step, in bytes, of the hoedown output buffers; it affects how often they reallocate, not
// how much they can hold.
constexpr size_t kOutputUnit = 64;

// hoedown has a separate free function for each kind of object, so each kind needs its own deleter
// to be released on every return path.
struct RendererFree {
    void operator()(hoedown_renderer *renderer) const { hoedown_html_renderer_free(renderer); }
};
struct DocumentFree {
    void operator()(hoedown_document *document) const { hoedown_document_free(document); }
};
struct BufferFree {
    void operator()(hoedown_buffer *buffer) const { hoedown_buffer_free(buffer); }
};
using RendererPtr = std::unique_ptr<hoedown_renderer, RendererFree>;
using DocumentPtr = std::unique_ptr<hoedown_document, DocumentFree>;
using BufferPtr = std::unique_ptr<hoedown_buffer, BufferFree>;

// The body pass and the table-of-contents pass must be given the same set, or they could disagree
// on which lines are headers.
unsigned noteExtensions(bool isMath, bool isDisableAutolink)
{
    unsigned extensions = HOEDOWN_EXT_TABLES | HOEDOWN_EXT_FENCED_CODE | HOEDOWN_EXT_FOOTNOTES | HOEDOWN_EXT_STRIKETHROUGH
                          | HOEDOWN_EXT_UNDERLINE | HOEDOWN_EXT_HIGHLIGHT | HOEDOWN_EXT_SUPERSCRIPT;
    if (!isDisableAutolink)
        extensions |= HOEDOWN_EXT_AUTOLINK;
    if (isMath)
        extensions |= HOEDOWN_EXT_MATH | HOEDOWN_EXT_MATH_EXPLICIT;
    return extensions;
}

// Hard wrap makes a single newline inside a paragraph a line break; without it the newline is
// ordinary white space in the HTML.
unsigned noteRendererFlags(bool newlineToBR, bool isLineNumber)
{
    unsigned flags = HOEDOWN_HTML_USE_XHTML | HOEDOWN_HTML_USE_TASK_LIST;
    if (newlineToBR)
        flags |= HOEDOWN_HTML_HARD_WRAP;
    if (isLineNumber)
        flags |= HOEDOWN_HTML_LINE_NUMBERS;
    return flags;
}

// Makes a deep copy, because both callers free their buffer as they return.
QByteArray bytesOf(const hoedown_buffer &buffer)
{
    return QByteArray(reinterpret_cast<const char *>(buffer.data), qsizetype(buffer.size));
}

// One pass of the second engine over the Markdown bytes with the given renderer.
QByteArray renderBytes(const hoedown_renderer &renderer, unsigned extensions, const QByteArray &markdown)
{
    // No nesting limit of our own: the engine's depth ceiling keeps deep quotes and lists from
    // exhausting the call stack.
    DocumentPtr document(hoedown_document_new(&renderer, extensions, SIZE_MAX));
    BufferPtr output(hoedown_buffer_new(kOutputUnit));
    hoedown_document_render(document.get(), output.get(), reinterpret_cast<const uint8_t *>(markdown.constData()),
                            size_t(markdown.size()));
    return bytesOf(*output);
}

// Works on rendered HTML, not on Markdown: replacing quotes and dashes any earlier could change
// characters that are Markdown syntax.
QByteArray smarten(const QByteArray &html)
{
    BufferPtr output(hoedown_buffer_new(kOutputUnit));
    hoedown_html_smartypants(output.get(), reinterpret_cast<const uint8_t *>(html.constData()), size_t(html.size()));
    return bytesOf(*output);
}

// What the note callbacks found during the render; a finding is reported, an absence never is.
void reportFindings(unsigned flags, QMRMarkdownToHTMLInfo *info)
{
    if (!info)
        return;
    // Pairs each renderer flag with the `info` field it sets, so a new kind of finding needs one
    // more row. Rows are tested independently: flags holding both the Mermaid and the code block
    // bit set both fields.
    const struct {
        unsigned bit;
        bool QMRMarkdownToHTMLInfo::*field;
    } findings[] = {
        {HOEDOWN_HTML_FOUND_SEQUENCE_FLOW, &QMRMarkdownToHTMLInfo::isChartOldFlowSeq},
        {HOEDOWN_HTML_FOUND_MERMAID, &QMRMarkdownToHTMLInfo::isChartMermaid},
        {HOEDOWN_HTML_FOUND_PLANTUML, &QMRMarkdownToHTMLInfo::isChartPlantUML},
        {HOEDOWN_HTML_FOUND_ECHARTS, &QMRMarkdownToHTMLInfo::isChartECharts},
        {HOEDOWN_HTML_FOUND_GRAPHVIZ, &QMRMarkdownToHTMLInfo::isChartVIZ},
        {HOEDOWN_HTML_FOUND_LATEX, &QMRMarkdownToHTMLInfo::isHaveLaTeX},
        {HOEDOWN_HTML_FOUND_CODE_BLOCK, &QMRMarkdownToHTMLInfo::isHaveCodeBlock},
    };
    for (const auto &finding : findings) {
        if (flags & finding.bit)
            info->*finding.field = true;
    }
}

// Parses the whole text again, this time with a renderer that puts out header entries instead of
// the body. The entries are inserted by a single arg() call, so a header containing "%1" keeps it
// as written.
QString noteTableOfContents(unsigned extensions, const QByteArray &markdown)
{
    RendererPtr renderer(hoedown_html_toc_renderer_new(kTocNestingLevel));
    hoedown_evernote_install_toc(renderer.get());
    const QString entries = QString::fromUtf8(renderBytes(*renderer, extensions, markdown));
    return QStringLiteral("<div class=\"velto-toc\"><p>%1</p></div>").arg(entries);
}

} // namespace

// Reads the two switches from the settings and hands over to the longer overload, which reads the
// remaining options from the same object.
QString MarkdownWrap::markdownCMarkToHtml(const QString &text, quint64 renderType, QMRMarkdownToHTMLInfo *info,
                                          const MyPreferences &preferences)
{
    return markdownCMarkToHtml(text, preferences.isTranslateNewlineToBRtags(), preferences.isRenderTOC(), renderType,
                               info, preferences);
}

QString MarkdownWrap::markdownCMarkToHtml(const QString &text, bool isNewlineBR, bool isToc, quint64 renderType,
                                          QMRMarkdownToHTMLInfo *info, const MyPreferences &preferences)
{
    return QMRMarkdownParser::htmlStringByMarkdownString(
        text, /*isSourcePos*/ false, isNewlineBR, preferences.isEnableMath(), preferences.isMathUseCodeSyntaxOnly(),
        preferences.isEnableImgTagToFigureTag(), preferences.isEnableCodeblockLineNumber(), isToc,
        /*isPreview*/ false, renderType, info);
}

// Both table-of-contents switches are fixed to true, so isRenderTOC has no say here, unlike in the
// shorter markdownCMarkToHtml.
QString MarkdownWrap::markdownToEvernotehHtml(const QString &text, QMRMarkdownToHTMLInfo *info,
                                              const MyPreferences &preferences)
{
    constexpr quint64 kEvernoteRenderType = 1;
    return markdownToHtml(text, preferences.isSmartypants(), /*toc*/ true, /*replaceTOC*/ true,
                          preferences.isTranslateNewlineToBRtags(), preferences.isEnableMath(), kEvernoteRenderType,
                          QString(), info, preferences);
}

QString MarkdownWrap::markdownToHtml(const QString &text, bool smartypants, bool toc, bool replaceTOC,
                                     bool newlineToBR, bool isMath, quint64 renderType, const QString &tocString,
                                     QMRMarkdownToHTMLInfo *info, const MyPreferences &preferences)
{
    Q_UNUSED(renderType);
    Q_UNUSED(tocString);
    const unsigned extensions = noteExtensions(isMath, preferences.isDisableAutolink());
    // Kept for the whole method, since the table-of-contents callback below captures it by
    // reference.
    const QByteArray markdown = text.toUtf8();

    QString html;
    {
        // Header levels start at 1, so a limit of 0 leaves no header within the table-of-contents
        // range.
        RendererPtr renderer(hoedown_html_renderer_new(
            noteRendererFlags(newlineToBR, preferences.isEnableCodeblockLineNumber()), toc ? kTocNestingLevel : 0));
        // Every supported system takes the styled note callbacks.
        hoedown_evernote_install(renderer.get());
        QByteArray output = renderBytes(*renderer, extensions, markdown);
        // The flags live in the renderer's own state and are complete only after the render, so
        // they are read between renderBytes and the end of this block, where the renderer is
        // freed.
        reportFindings(static_cast<hoedown_html_renderer_state *>(renderer->opaque)->flags, info);
        // Runs before the markers are replaced, so the table of contents inserted later does not
        // go through the typography pass.
        if (smartypants)
            output = smarten(output);
        html = QString::fromUtf8(output);
    }

    // Without a table of contents a marker paragraph stays as written.
    if (toc && replaceTOC)
        html = velto::markdown::replaceTocMarkers(html, [&] { return noteTableOfContents(extensions, markdown); });
    return QStringLiteral("<div style=\"padding:8px;\">%1</div>").arg(html);
}
