#pragma once

#include <QLoggingCategory>
#include <QString>

// The phases of a PDF export with their times: off by default, on with
// QT_LOGGING_RULES="velto.export.pdf.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcPdfExport)

// Prints a long export page in pieces. The web engine's print of one very long page costs far
// more than its length (a 1 MB document took minutes), and so does a short print from a page
// that holds a long document; a page of bounded length prints quickly. So the page's blocks are
// grouped into pieces of about `pieceSize` characters (a picture counting as 2,000), and each
// piece's HTML, with the page around it, prints as a page of its own (PdfPiecePrinter). The
// pieces' PDFs are then joined in order (PdfPostProcessor::fixPDFLinks with several parts), so
// links, outline and page numbers are made over the whole document. Each piece begins on a new
// page: a cut prefers the place before a heading, and otherwise falls between two blocks.
//
// The blocks are the children of the page's content wrapper; a container larger than a piece
// (a footnote list, a long list or quote, a division, a list item holding a long list such as a
// table of contents) is divided into its own children, and the items of an ordered list divided
// that way keep their numbers (each gets its value); a divided list item shows its marker only in
// the piece where it starts.
//
// The scripts run in the export page (see ExportPageLoader); they keep their state in the page.
namespace PdfPrintPieces {

// The size of a piece in characters: some twenty-five printed pages of text. Printing grows
// about linearly up to some fifty pages and much faster beyond; smaller pieces add a little
// fixed cost each.
inline constexpr int kPieceSize = 30000;

// A style for the head of a page long enough to print in pieces: the web engine lays out and
// styles the page's blocks only where something asks for them (a script measuring, a print),
// not the whole long page as it loads. The pieces' pages go without it.
QString deferredLayoutStyle();
// Takes that style out of the page again (before the page prints as it is).
QString wholeLayoutScript();

// Plans the pieces; the script answers their number (1 or less: print the page as it is, unless
// `keepOne`, which keeps the plan of a single piece too).
QString planScript(int pieceSize = kPieceSize, bool keepOne = false);
// After the plan: answers {before, after}, the page around the pieces without scripts, so that a
// piece prints as a page of its own (PdfPiecePrinter).
QString shellScript();
// After the plan: answers the HTML of the pieces `from` to `from + count - 1` (fewer at the end).
QString piecesScript(int from, int count);
// Forgets the plan.
QString restoreScript();

} // namespace PdfPrintPieces
