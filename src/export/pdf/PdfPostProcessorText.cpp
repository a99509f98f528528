// The text and number helpers of PdfPostProcessor that the PDF joiner uses as well: this file is
// built into the program and into the joiner's module (which is loaded on first use).
#include "export/pdf/PdfPostProcessor.h"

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
