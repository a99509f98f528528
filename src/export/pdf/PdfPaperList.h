#pragma once

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

// A paper a PDF may be printed on: its (localised) name, size and own margins, in points.
struct PdfPaper
{
    QString name;
    QSizeF size;
    // left, top, right, bottom
    QMarginsF margins;
};

// Where the papers of the paper pop-up come from: the default printer in the application; a
// fixed list in tests (machines without a printer give none).
class PaperSource
{
public:
    virtual ~PaperSource() = default;
    virtual QList<PdfPaper> papers() = 0;
};

// The papers of the default printer, with the margins the printer needs on each.
class PrinterPaperSource : public PaperSource
{
public:
    QList<PdfPaper> papers() override;
};

// One row of the paper pop-up: an entry of the list (its tag the entry's index) or a separator.
struct PdfPaperMenuRow
{
    QString title;
    int tag = -1;
    bool isSeparator = false;
};

// The paper list and pop-up rows: the printer's papers; with fewer than 4, a separator and the
// built-in papers (QMRPlatformBaseHelper::printPaperSizeDataArr); then "A3" and "A4" when no
// title names them.
struct PdfPaperList
{
    QList<PdfPaper> entries;
    QList<PdfPaperMenuRow> rows;

    static PdfPaperList build(const QList<PdfPaper> &printerPapers);

    // "{595, 842}" → width, height.
    static std::optional<QSizeF> parseSize(const QString &text);
    // "{{18, 18}, {18, 40}}" → left 18, top 18, right 18, bottom 40.
    static std::optional<QMarginsF> parseMargins(const QString &text);
};

// The page the PDF is printed on: A4 (595 × 842 points) unless `paperIndex` names an entry;
// margins 40 points for type 2, 50 for type 3, else 30, except type 0 with a named entry, which
// takes the entry's own margins; landscape for any layout type but 0.
QPageLayout pdfPrintPageLayout(const QList<PdfPaper> &entries, qint64 paperIndex, qint64 marginsType,
                               qint64 layoutType);
