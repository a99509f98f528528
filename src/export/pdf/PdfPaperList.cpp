/*
 * Builds the list of papers offered for printing and turns a choice from it into a page layout.
 * Papers come from the default printer, are topped up from built-in ones, and are kept as entries
 * with menu rows that point at them by index. The layout function takes the same entries and an
 * index, and falls back to A4 when the index or the size is unusable.
 */
#include "export/pdf/PdfPaperList.h"

#include "foundation/web/QMRPlatformBaseHelper.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>

namespace {

// Braces, commas and spaces are skipped, so "{{18, 18}, {18, 40}}" gives 18, 18, 18, 40. The
// callers check the count.
QList<double> numbersIn(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<double> numbers;
    for (auto it = number.globalMatch(text); it.hasNext();)
        numbers.append(it.next().captured().toDouble());
    return numbers;
}

void append(PdfPaperList &list, const PdfPaper &paper)
{
    // The row goes in first, while the entry count is still the index the new entry will get.
    list.rows.append({paper.name, int(list.entries.size()), false});
    list.entries.append(paper);
}

} // namespace

QList<PdfPaper> PrinterPaperSource::papers()
{
    QList<PdfPaper> papers;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return papers;
    QPrinter printer(info, QPrinter::HighResolution);
    for (const QPageSize &size : info.supportedPageSizes()) {
        if (size.name().isEmpty())
            continue;
        // The minimum margins belong to the page size that is set, so the size must be set before
        // they are read.
        printer.setPageSize(size);
        papers.append({size.name(), size.size(QPageSize::Point), printer.pageLayout().minimumMargins()});
    }
    return papers;
}

std::optional<QSizeF> PdfPaperList::parseSize(const QString &text)
{
    const QList<double> numbers = numbersIn(text);
    if (numbers.size() != 2)
        return std::nullopt;
    return QSizeF(numbers[0], numbers[1]);
}

std::optional<QMarginsF> PdfPaperList::parseMargins(const QString &text)
{
    const QList<double> numbers = numbersIn(text);
    if (numbers.size() != 4)
        return std::nullopt;
    return QMarginsF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

PdfPaperList PdfPaperList::build(const QList<PdfPaper> &printerPapers)
{
    PdfPaperList list;
    for (const PdfPaper &paper : printerPapers) {
        if (!paper.name.isEmpty())
            append(list, paper);
    }
    if (list.entries.size() < 4) {
        // The separator has a row but no entry, so from here on a row's position no longer equals
        // its tag.
        list.rows.append({QString(), -1, true});
        for (const QStringList &row : QMRPlatformBaseHelper::printPaperSizeDataArr()) {
            if (row.size() != 3)
                continue;
            // A size that cannot be parsed stays invalid, and pdfPrintPageLayout then uses A4 for
            // that entry.
            append(list, {row[0], parseSize(row[1]).value_or(QSizeF()), parseMargins(row[2]).value_or(QMarginsF())});
        }
    }
    bool hasA3 = false;
    bool hasA4 = false;
    // Any title containing the name counts, including one from the printer. A title with both
    // names counts for A3 only.
    for (const PdfPaperMenuRow &row : std::as_const(list.rows)) {
        if (row.title.contains(QLatin1String("A3")))
            hasA3 = true;
        else if (row.title.contains(QLatin1String("A4")))
            hasA4 = true;
    }
    if (!hasA3)
        append(list, {QStringLiteral("A3"), QSizeF(842, 1191), QMarginsF(18, 18, 18, 18)});
    if (!hasA4)
        append(list, {QStringLiteral("A4"), QSizeF(595, 842), QMarginsF(18, 18, 18, 41)});
    return list;
}

QPageLayout pdfPrintPageLayout(const QList<PdfPaper> &entries, qint64 paperIndex, qint64 marginsType,
                               qint64 layoutType)
{
    const double side = marginsType == 2 ? 40 : marginsType == 3 ? 50 : 30;
    QMarginsF margins(side, side, side, side);
    QSizeF size(595, 842);
    // A separator's tag of -1 fails here, so margins type 0 then gives A4 with 30 points a side.
    if (paperIndex >= 0 && paperIndex < entries.size() && entries[paperIndex].size.isValid()
        && !entries[paperIndex].size.isEmpty()) {
        size = entries[paperIndex].size;
        if (marginsType == 0)
            margins = entries[paperIndex].margins;
    }
    // ExactMatch keeps a size that is merely close to a standard one from being replaced by it.
    const QPageSize pageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch);
    QPageLayout layout(pageSize, layoutType == 0 ? QPageLayout::Portrait : QPageLayout::Landscape, QMarginsF(),
                       QPageLayout::Point);
    // Set before the margins: full page mode accepts any values, while the standard mode refuses
    // margins outside its limits.
    layout.setMode(QPageLayout::FullPageMode);
    layout.setMargins(margins);
    return layout;
}
