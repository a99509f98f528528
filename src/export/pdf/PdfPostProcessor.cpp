#include "export/pdf/PdfPostProcessor.h"

#include "export/pdf/PdfJoiner.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Widths of Helvetica (the standard 14 fonts' metrics, per 1000 units) for the characters page
// numbers use; other characters count as a digit.
double helveticaUnits(QChar c)
{
    if (c == QLatin1Char(' ') || c == QLatin1Char('/'))
        return 278;
    return 556;
}

} // namespace

QString PdfPostProcessor::pdfLinkFragmentByURL(const QString &url)
{
    if (url.isNull())
        return {};
    const qsizetype at = url.indexOf(QLatin1String(kHiddenLinkPrefix));
    if (at < 0)
        return {};
    const QString key = url.mid(at + qsizetype(qstrlen(kHiddenLinkPrefix)));
    return key.isNull() ? QString(QLatin1String("")) : key;
}

QString PdfPostProcessor::strippingHTMLWithString(const QString &string)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString result = string;
    for (QRegularExpressionMatch match = tag.match(result); match.hasMatch(); match = tag.match(result))
        result.remove(match.capturedStart(), match.capturedLength());
    return result;
}

QString PdfPostProcessor::withHiddenLinksKeptByPrinting(const QString &html)
{
    QString result = html;
    const QString plain = QStringLiteral("href=\"") + QLatin1String(kHiddenLinkPrefix);
    const QString kept = QStringLiteral("href=\"") + QLatin1String(kHiddenLinkBase) + QLatin1String(kHiddenLinkPrefix);
    return result.replace(plain, kept);
}

QList<PdfOutlineItem> PdfPostProcessor::outlineItemsWithRecords(const QMRMarkNodeDataList &records)
{
    QList<PdfOutlineItem> items;
    QSet<QString> seen;
    for (const QMRMarkNodeDataPtr &record : records) {
        if (!record)
            continue;
        const QString mark = record->sourcePosStr.isNull() ? QString(QLatin1String("")) : record->sourcePosStr;
        if (seen.contains(mark))
            continue;
        seen.insert(mark);
        items.append({strippingHTMLWithString(record->titleStr.trimmed()), mark, int(record->nodeType) - 9});
    }
    return items;
}

QList<int> PdfPostProcessor::outlineParents(const QList<int> &levels)
{
    QList<int> parents;
    int previous = -1; // the root
    int previousLevel = 0;
    bool rootHasChildren = false;
    for (int i = 0; i < levels.size(); ++i) {
        const int level = levels[i];
        int parent = -1;
        if (!rootHasChildren || level == 1) {
            parent = -1;
        } else if (level == previousLevel) {
            parent = parents[previous];
        } else if (level > previousLevel) {
            parent = previous;
        } else {
            int steps = previousLevel - level;
            int current = previous;
            while (true) {
                if (current < 0) { // the root has no parent
                    parent = -1;
                    break;
                }
                if (parents[current] < 0) { // the parent is the root
                    parent = -1;
                    break;
                }
                current = parents[current];
                if (--steps == 0) {
                    parent = parents[current];
                    break;
                }
            }
        }
        parents.append(parent);
        if (parent < 0)
            rootHasChildren = true;
        previous = i;
        previousLevel = level;
    }
    return parents;
}

QString PdfPostProcessor::pageNumberText(qsizetype page, qsizetype count)
{
    return QStringLiteral("%1 / %2").arg(page).arg(count);
}

double PdfPostProcessor::helveticaTextWidth(const QString &text, double fontSize)
{
    double units = 0;
    for (QChar c : text)
        units += helveticaUnits(c);
    return units / 1000 * fontSize;
}

bool PdfPostProcessor::fixPDFLinks(const QString &path, const QList<PdfOutlineItem> &outline, Options options,
                                   QString *error)
{
    return fixPDFLinks(QStringList{path}, path, outline, options, error);
}

bool PdfPostProcessor::fixPDFLinks(const QStringList &parts, const QString &path, const QList<PdfOutlineItem> &outline,
                                   Options options, QString *error)
{
    if (parts.isEmpty()) {
        if (error)
            *error = QStringLiteral("no PDF to process");
        return false;
    }
    PdfJoiner joiner(path, options);
    for (const QString &part : parts) {
        if (!joiner.appendFile(part, error))
            return false;
    }
    return joiner.finish(outline, error);
}
