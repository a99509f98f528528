/*
 * Turns Markdown into the HTML page that is printed to PDF. The text is rendered to body HTML with
 * its heading records and info, the body is put in a wrapper, and the wrapper is joined with
 * styles and scripts into a page. A list of files goes through the same render one by one and is
 * merged into a single content. A long body can also be cut into runs that, put together in order,
 * give the same body back.
 */
#include "export/pdf/PdfPageAssembler.h"

#include "editor/preview/PreviewBlockSplice.h"
#include "export/pdf/PdfPostProcessor.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRDataPreviewAssets.h"
#include "markdown/front/QMRMarkdownParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

// The PDF render of the Markdown engine (hidden links, position marks).
constexpr quint64 kPdfRenderType = 2;

// Gives nothing for a URL that is not local, a file that cannot be opened or bytes that are not
// valid UTF-8. An empty file is readable and gives an empty text.
std::optional<QString> readUtf8(const QUrl &url)
{
    QFile file(url.toLocalFile());
    if (!url.isLocalFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Stateless makes a sequence cut off at the end of the file an error; otherwise the decoder
    // would hold it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on the conversion to QString, so hasError() means something only after this
    // line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

const QString PdfPageAssembler::kPageBreak = QStringLiteral("\n<div style=\"page-break-after: always;\"></div>\n");

PdfRenderOptions PdfRenderOptions::fromPreferences(MyPreferences &prfs)
{
    PdfRenderOptions options;
    options.isLineToBR = prfs.isTranslateNewlineToBRtags();
    options.isEnableMath = prfs.isEnableMath();
    options.isMathUseCodeSyntaxOnly = prfs.isMathUseCodeSyntaxOnly();
    options.isMathAutoNumbering = prfs.isMathAutoNumbering();
    options.isMathPhysicsPackage = prfs.isMathPhysicsPackage();
    options.isImgToFigure = prfs.isEnableImgTagToFigureTag();
    options.isLineNumber = prfs.isEnableCodeblockLineNumber();
    options.isTOC = prfs.isRenderTOC();
    return options;
}

PdfRenderedContent PdfPageAssembler::renderMarkdown(const QString &markdown, const PdfRenderOptions &options)
{
    PdfRenderedContent content;
    content.html = QMRMarkdownParser::htmlStringByMarkdownString(
        markdown, false, options.isLineToBR, options.isEnableMath, options.isMathUseCodeSyntaxOnly,
        options.isImgToFigure, options.isLineNumber, options.isTOC, false, kPdfRenderType, &content.info);
    content.records = content.info.linkDataArr.value_or(QMRMarkNodeDataList());
    return content;
}

PdfRenderedContent PdfPageAssembler::joinDocuments(const QList<QUrl> &documents, const PdfRenderOptions &options,
                                                   const std::function<QString(const QString &)> &titleOf)
{
    PdfRenderedContent joined;
    joined.title = QLatin1String("");
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const std::optional<QString> text = readUtf8(documents[i]);
        if (!text)
            continue;
        // An empty title leaves the choice to the next readable document.
        if (joined.title.isEmpty() && titleOf)
            joined.title = titleOf(*text);
        const PdfRenderedContent part = renderMarkdown(*text, options);
        joined.records.append(part.records);
        // The info of the parts is gathered in one place, as the joined body becomes one page with
        // one set of head scripts.
        part.info.mergeToInfo(&joined.info);
        joined.html += part.html;
        if (i != documents.size() - 1)
            joined.html += kPageBreak;
    }
    return joined;
}

QString PdfPageAssembler::removingRootSlashOfSources(const QString &html)
{
    QString result = html;
    // For example, src="/img/a.png" becomes src="img/a.png", which then resolves against the
    // page's base URL.
    return result.replace(QStringLiteral("src=\"/"), QStringLiteral("src=\""));
}

QString PdfPageAssembler::pageHTML(const QString &bodyHTML, const QString &styleCSS, const QString &fontSizeStyle,
                                   const QString &fontSetStyle, const QString &scripts)
{
    return pageHTMLWithWrapper(contentWrapper(bodyHTML), styleCSS, fontSizeStyle, fontSetStyle, scripts);
}

QString PdfPageAssembler::contentWrapper(const QString &bodyHTML)
{
    // The body is the only argument put in, so a "%1" in its text stays as it is. A second arg()
    // chained after it would replace markers inside the body.
    return QStringLiteral("<div id='markdown_content' class='markdown-body'>%1</div>")
        .arg(PdfPostProcessor::withHiddenLinksKeptByPrinting(bodyHTML));
}

QString PdfPageAssembler::pageHTMLWithWrapper(const QString &wrapper, const QString &styleCSS,
                                              const QString &fontSizeStyle, const QString &fontSetStyle,
                                              const QString &scripts)
{
    // Joined by plain concatenation, since CSS and scripts may contain percent signs that arg()
    // could take for markers.
    const QString head = QStringLiteral("<style>") + styleCSS + QStringLiteral("</style>") + fontSizeStyle
        + QStringLiteral(" ") + fontSetStyle + QStringLiteral(" ") + scripts;
    return QMRDataPreviewAssets::commonHTMLStringWithHead(head, QString(QLatin1String("")), wrapper);
}

QString PdfPageAssembler::headScripts(const PdfRenderOptions &options, const QMRMarkdownToHTMLInfo &info)
{
    constexpr bool isLaTeXCallback = true;
    return QMRDataPreviewAssets::jsLinkContentIsOnline(false, options.isEnableMath, !options.isMathUseCodeSyntaxOnly,
                                                       options.isMathAutoNumbering, isLaTeXCallback,
                                                       options.isMathPhysicsPackage, info);
}

QStringList PdfPageAssembler::loadChunks(const QString &bodyHTML, qsizetype chunkSize, int maxChunks)
{
    if (chunkSize < 1 || maxChunks < 2 || bodyHTML.size() <= chunkSize * 2)
        return {bodyHTML};
    // The character after the name must end it, so a longer tag name that merely begins with
    // "script" or "style" does not count.
    static const QRegularExpression ownScriptsOrStyles(QStringLiteral("<(script|style)[\\s>/]"),
                                                       QRegularExpression::CaseInsensitiveOption);
    if (bodyHTML.contains(ownScriptsOrStyles))
        return {bodyHTML};
    const velto::editor::PreviewBlockSplice::CutPart blocks = velto::editor::PreviewBlockSplice::cut(bodyHTML);
    if (blocks.count() < 2)
        return {bodyHTML};
    // Rounded up: 250,000 characters with a chunkSize of 100,000 give 3 runs, unless maxChunks is
    // lower.
    const qsizetype chunks = std::min<qsizetype>(maxChunks, (bodyHTML.size() + chunkSize - 1) / chunkSize);
    // A block that is a heading of the first three levels.
    const auto isHeading = [](QStringView block) {
        // The length test comes first because four characters are read. "<h2 id=" passes, while
        // "<hr>" and "<h4>" fail on the third character.
        block = block.trimmed();
        return block.size() > 3 && block[0] == QLatin1Char('<') && block[1].toLower() == QLatin1Char('h')
            && block[2] >= QLatin1Char('1') && block[2] <= QLatin1Char('3')
            && (block[3] == QLatin1Char('>') || block[3].isSpace());
    };
    // The pages load side by side, so the slowest decides: each run takes an even share of what is
    // left, and ends at the last heading past six tenths of that share (or, with none there, at its
    // share). Were a run to end at the first heading past six tenths instead, every run would be
    // short and the last would get all that the others left.
    QStringList out;
    qsizetype start = 0;
    qsizetype target = bodyHTML.size() / chunks + 1;
    qsizetype lastHeading = -1;
    for (qsizetype i = 0; i < blocks.count(); ++i) {
        const bool heading = isHeading(blocks.block(i));
        // The count test keeps the last run for whatever remains. With a target of 1000, headings
        // at 700 and 900 and a plain block at 1050, the run ends at 900; had there been no
        // heading, it would end at 1050.
        if (out.size() < chunks - 1 && blocks.start(i) - start >= target) {
            const qsizetype end = heading || lastHeading < 0 ? i : lastHeading;
            out.append(bodyHTML.mid(start, blocks.start(end) - start));
            start = blocks.start(end);
            // The share is worked out again from what is left, so a short or long run is spread
            // over the others. With 3000 characters in 3 runs, a first cut at 900 makes the next
            // target 2100 / 2 + 1 = 1051. The divisor is at least 1, as the test above leaves one
            // run open.
            target = (bodyHTML.size() - start) / (chunks - out.size()) + 1;
            lastHeading = -1;
        }
        // Measured after a possible cut, so a heading that has just started a run has filled 0 and
        // is not noted as its end, which would make an empty run.
        const qsizetype filled = blocks.start(i) - start;
        if (heading && filled > 0 && filled >= target * 6 / 10)
            lastHeading = i;
    }
    out.append(bodyHTML.mid(start));
    return out;
}
