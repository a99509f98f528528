#pragma once

#include "markdown/front/QMRMarkNodeData.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of the PDF's outline: a heading's title, its position mark and its level (1 to 6).
struct PdfOutlineItem
{
    QString title;
    QString mark;
    int level = 1;
};

// Gives a PDF printed from an export page what printing leaves out: jumps for the links inside
// the document (tables of contents, footnotes and their back-references), an outline of the
// rendered headings and page numbers. Rewrites the file in place (temporary file, then rename).
//
// The PDF render of the Markdown engine writes every internal target as a link whose URL ends
// in "#rirozovu_pdf_hidden_link//<key text>"; printing keeps such a link as a URI annotation
// only because the page assembly puts "https://rirozovu.invalid/" before it (see
// withHiddenLinksKeptByPrinting). Each heading carries an invisible link whose key text is its
// position mark "positionMark-…-<anchor>"; links to the heading name the anchor, footnote
// references key texts "fn…", their back-references the same text followed by "_ref".
//
// Threading: the operations touch no shared state and run on any thread; the sheet runs
// fixPDFLinks on a global queue with copies of its inputs.
class PdfPostProcessor
{
public:
    static constexpr const char *kHiddenLinkPrefix = "#rirozovu_pdf_hidden_link//";
    // The address put before each hidden link's fragment so that printing keeps it.
    static constexpr const char *kHiddenLinkBase = "https://rirozovu.invalid/";
    static constexpr const char *kPositionMarkPrefix = "positionMark";
    // How far above a mark's lower-left corner a jump lands: headings and internal links,
    // footnotes.
    static constexpr double kHeadingJumpRaise = 60;
    static constexpr double kFootnoteJumpRaise = 30;
    static constexpr double kPageNumberFontSize = 10;

    struct Options
    {
        bool isAddTOC = true;
        bool isAddPageNumbers = true;
    };

    // The text after "#rirozovu_pdf_hidden_link//" in the URL, or a null string when it has none.
    static QString pdfLinkFragmentByURL(const QString &url);
    // The string with every "<[^>]+>" match removed, searching again from the start after each
    // removal until none is left.
    static QString strippingHTMLWithString(const QString &string);
    // The page HTML with "https://rirozovu.invalid/" before every href of a hidden link.
    // Chromium drops, when it prints, a same-document link whose fragment names no element,
    // which all hidden links are; a link to another address it keeps as a URI annotation, with
    // the fragment in its URI.
    static QString withHiddenLinksKeptByPrinting(const QString &html);

    // One outline item per distinct mark of the heading records, in order: the title trimmed
    // and stripped of tags, the level the heading level (node type − 9).
    static QList<PdfOutlineItem> outlineItemsWithRecords(const QMRMarkNodeDataList &records);
    // Where each item of a level sequence goes in the outline: the index of its parent item,
    // or -1 for the root. The first item goes under the root; a level-1 item under the root;
    // the same level as the previous beside it; a deeper level under it; a shallower level d
    // steps up from the previous item (or under the root when the root is reached first).
    static QList<int> outlineParents(const QList<int> &levels);

    // The page number text ("%lu / %lu") and its width in 10-point Helvetica.
    static QString pageNumberText(qsizetype page, qsizetype count);
    static double helveticaTextWidth(const QString &text, double fontSize);

    // Rewrites the PDF at `path`; false with the reason in `error` when it cannot be read or
    // written, in which case the file is left as it was.
    static bool fixPDFLinks(const QString &path, const QList<PdfOutlineItem> &outline, Options options,
                            QString *error = nullptr);
    // The same over the pages of `parts` (PDFs printed from pieces of one page, in order) joined
    // into one document written to `path`: the first part's document keeps its information and
    // takes the pages and named destinations of the others. False with the reason in `error`
    // when a part cannot be read or the result cannot be written; `path` is then left as it was.
    static bool fixPDFLinks(const QStringList &parts, const QString &path, const QList<PdfOutlineItem> &outline,
                            Options options, QString *error = nullptr);
};
