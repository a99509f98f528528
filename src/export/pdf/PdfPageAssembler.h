#pragma once

#include "markdown/front/QMRMarkNodeData.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class MyPreferences;

// The render options of a PDF export, read from the settings for every render.
struct PdfRenderOptions
{
    bool isLineToBR = false;
    bool isEnableMath = false;
    bool isMathUseCodeSyntaxOnly = false;
    bool isMathAutoNumbering = false;
    bool isMathPhysicsPackage = false;
    bool isImgToFigure = false;
    bool isLineNumber = false;
    bool isTOC = false;

    static PdfRenderOptions fromPreferences(MyPreferences &prfs);
};

// The HTML of what is exported to PDF: the Markdown rendered by the PDF render (which writes the
// hidden links of PdfPostProcessor), with the heading records the outline is made of.
struct PdfRenderedContent
{
    QString html;
    QMRMarkNodeDataList records;
    QMRMarkdownToHTMLInfo info;
    // The title of a list export: that of its first readable document.
    QString title;
};

// Builds the page a PDF is printed from. Pure: the sheet passes everything it reads.
class PdfPageAssembler
{
public:
    // The page break put between the documents of a list export.
    static const QString kPageBreak;

    // One Markdown text through the PDF render (isLineToBR from the options).
    static PdfRenderedContent renderMarkdown(const QString &markdown, const PdfRenderOptions &options);
    // The documents of a list export, in order; a file that cannot be read as UTF-8 is skipped.
    // Every part but one of the last listed file is followed by a page break (by position, so a
    // document listed twice gets its break each time).
    static PdfRenderedContent joinDocuments(const QList<QUrl> &documents, const PdfRenderOptions &options,
                                            const std::function<QString(const QString &content)> &titleOf);
    // For an external folder whose media paths start at its root: every double-quoted src value
    // that begins with "/" loses that "/".
    static QString removingRootSlashOfSources(const QString &html);

    // The whole page: the body inside the markdown_content wrapper (its hidden links made to
    // survive printing), the head "<style>css</style>fontSize fontSet scripts".
    static QString pageHTML(const QString &bodyHTML, const QString &styleCSS, const QString &fontSizeStyle,
                            const QString &fontSetStyle, const QString &scripts);
    // The two steps of pageHTML: the wrapper around the body (the costly part, linear in the body,
    // which may be made on any thread), and the page around the wrapper.
    static QString contentWrapper(const QString &bodyHTML);
    static QString pageHTMLWithWrapper(const QString &wrapper, const QString &styleCSS, const QString &fontSizeStyle,
                                       const QString &fontSetStyle, const QString &scripts);
    // The script and style tags of the page (offline), for the rendered content.
    static QString headScripts(const PdfRenderOptions &options, const QMRMarkdownToHTMLInfo &info);

    // A long body cut into runs of whole top-level blocks of about `chunkSize` characters (at most
    // `maxChunks` of them), each to be loaded as a page of its own, the pages side by side: the web
    // engine parses, styles and runs the scripts of one page on one core. The runs are of about
    // even size (the slowest page decides); a run starts before a heading when one comes after
    // most of its share. The body stays whole (one run) when it is not
    // over twice `chunkSize`, when it has scripts or styles of its own (they may act on the whole
    // page) or when its blocks cannot be told apart.
    static QStringList loadChunks(const QString &bodyHTML, qsizetype chunkSize, int maxChunks);
};
