#pragma once

#include "markdown/front/QMRMarkNodeData.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/IcuRegex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct cmark_node;

// What a render of a long text in parts leaves for the next render of the same text after an edit:
// each part's text, lines and output. A caller that renders one text again and again (the live
// preview) hands the same memory to each render; a render then renders again only the parts that
// changed or moved to other lines, and gives the HTML a render without it gives. One render at a
// time may use a memory.
class QMRMarkdownRenderMemory
{
public:
    QMRMarkdownRenderMemory();
    ~QMRMarkdownRenderMemory();
    QMRMarkdownRenderMemory(const QMRMarkdownRenderMemory &) = delete;
    QMRMarkdownRenderMemory &operator=(const QMRMarkdownRenderMemory &) = delete;

    // How many parts the last render that used the memory took from the one before.
    int partsReused() const;
    // The render's output goes into a buffer of a render before it that nothing else holds any
    // more, whose memory is in place: a new one takes a page fault for every page it is written
    // to. This makes a second such buffer ready now, for a caller that renders ahead of time.
    void prepareSpareBuffer();

    // One part of the last render's HTML. `key` names the part's output: a later render that takes
    // the part as it was gives it the same key, and no other part ever has it.
    struct Part {
        QString html;
        quint64 key = 0;
    };
    // The parts of the last render that used the memory, in order; joined they give its HTML. Empty
    // when that render did not end in parts each decoded on its own (one piece, or raw HTML, which
    // is decoded with the whole).
    QList<Part> lastParts() const;
    // Off (on by default): a render that ends in such parts gives an empty HTML, and the caller
    // takes the parts instead, without a joined copy of them.
    void setJoinsParts(bool joins);

    struct State; // the render's own

private:
    friend class QMRMarkdownParser;
    std::unique_ptr<State> d;
};

// The one door through which the application turns Markdown into HTML with the main engine
// and gets the engine's node tree, and the finders that read facts out of a text or its tree
// (dollar math, headings, the table of contents, image addresses, links to library documents).
// Class operations only; none keeps state apart from the engine's PDF render number, so all
// may run on any thread.
class QMRMarkdownParser
{
public:
    QMRMarkdownParser() = delete;

    // ---- Markdown to HTML ----

    // A new document node parsed with the autolink, strikethrough, table and task-list
    // extensions; the caller frees it with cmark_node_free.
    static cmark_node *nodeDocumentByMarkdownCString(const char *text, qsizetype length);

    // Parses as nodeDocumentByMarkdownCString does and calls `visit` with each top-level block in
    // document order (footnote definitions last, as in the whole tree), its inlines parsed. Each
    // block is freed once visited, so a long text never holds its whole tree at once.
    static void forEachBlockByMarkdownCString(const char *text, qsizetype length,
                                              const std::function<void(cmark_node *block)> &visit);

    // The HTML of a Markdown text. `renderType` 2 is a PDF render (any other value renders
    // normally). `info`, when given, receives what the text holds. A null text gives "".
    static QString htmlStringByMarkdownString(const QString &markdown, bool isSourcePos, bool isLineToBR,
                                              bool isEnableMath, bool isMathSyntaxCodeOnly, bool isImgToFigure,
                                              bool isLineNumber, bool isTOC, bool isPreview, quint64 renderType = 0,
                                              QMRMarkdownToHTMLInfo *info = nullptr,
                                              QMRMarkdownRenderMemory *memory = nullptr);
    // A long text is rendered in parts on several threads where that gives the same HTML and
    // summary as one piece: from `minimumLength` characters, in `parts` parts (0: one a core, up to
    // four; 1: always in one piece). Tests compare the two ways with short texts.
    static void setPartsRender(qsizetype minimumLength, int parts);
    // The length of the parts of a render with a memory (the parts an edit renders again), about.
    static void setPartLengthWithMemory(qsizetype length);
    // Whether a text of this length may be rendered in parts.
    static bool rendersInParts(qsizetype length);
    // How many parts the last render on the calling thread was made of (1: one piece).
    static int partsOfLastRender();

    // The HTML with "localfile://path?" put before the relative addresses of raw <a>, <img>,
    // <video>, <audio> and <source> tags (the renderer already prefixes Markdown links and
    // images in previews).
    static QString replaceHTMLImageSrcToLocalFileWithString(const QString &html);
    // The same pass over UTF-8 HTML, answered as QString::fromUtf8 of the HTML would be passed,
    // with one conversion.
    static QString replaceHTMLImageSrcToLocalFileWithUtf8(QByteArrayView html);

    // ---- Dollar math ----

    // The ranges of the text that count as code (backtick runs, then tilde runs). `isMath`, when
    // given, is set to true by a span opened with exactly two backticks; it is never cleared.
    static QList<velto::platform::TextRange> calCodeNodeDataWithString(const QString &text, bool *isMath = nullptr);
    // Whether the range starts or ends inside any of the code ranges.
    static bool checkTheRange(velto::platform::TextRange range, const QList<velto::platform::TextRange> &ranges);
    // Rewrites "$...$" to a two-backtick code span and "$$...$$" to a span or, on lines of their
    // own, a "math" fenced block. `isMath` is set to true when math was seen, never cleared.
    static void replaceDollerMathToCodeMathWithString(QString &text, bool *isMath = nullptr);
    // The same rewrite, answered as QString::toUtf8 of the rewritten text would be, without a
    // rewritten copy of the text.
    static QByteArray dollarMathRewrittenUtf8(QString text, bool *isMath = nullptr);
    // Hands `feed` those bytes (the text's own when not `rewrite`) in order, a few kilobytes at a
    // time, without them all in memory at once.
    static void feedDollarMathRewrittenUtf8(QString text, bool rewrite, bool *isMath,
                                            const std::function<void(QByteArrayView)> &feed);
    // Every math element of the text as a node record: inline "$...$", then display "$$...$$",
    // then "\\[...\\]", each group in text order.
    static QMRMarkNodeDataList calDollerMathNodeDataWithString(const QString &text);
    static QMRMarkNodeDataPtr nodeDataWithCodeString(const QString &codeString, velto::platform::TextRange range,
                                                     bool isInLine);

    // ---- Headings, table of contents and link lists ----

    // One record per enter and per exit event of every heading, so each heading comes twice.
    static QMRMarkNodeDataList fetchTitleMarkNodeDataWithCMarkNode(cmark_node *document);
    // The anchor of a heading title: ASCII letters and digits lower-cased, runs of other ASCII
    // characters between them turned into one "-", "/" dropped, other characters kept.
    static QString fetchGithubStyleIDWithTitle(const QString &title);
    // The table of contents as a nested Markdown list of links to the headings (in the PDF
    // form the links point at the hidden position links of PDF renders).
    static QString generateTOCByNodeDataArr(const QMRMarkNodeDataList &records, bool isPDF);
    static QString generateTOCHTMLByNodeDataArr(const QMRMarkNodeDataList &records);
    // Each image destination once, in document order.
    static QStringList fetchMarkdownImagesURLWithMarkdownString(const QString &markdown);
    // Every link to a library document ("zovazezi://..."), in document order, repeats included.
    static QList<std::shared_ptr<QMRMarkNodeDataLink>> fetchLibraryLinksNodeDataWithString(const QString &markdown);

private:
    // The table of contents of the records as HTML: the Markdown list parsed as every text is and
    // rendered with `options`.
    static QString tocHTML(const QMRMarkNodeDataList &records, bool isPDF, int options);
};
