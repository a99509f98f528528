/*
 * Holds the steps around the PDF rewrite: the HTML of an export page gets its hidden links changed
 * before it prints, the heading records become outline items, and the printed files go through one
 * PdfJoiner that writes the result. The form for a single file is the list form with one part,
 * which is also the destination.
 */
#include "export/pdf/PdfPostProcessor.h"

#include "export/pdf/PdfJoiner.h"

#include <QRegularExpression>
#include <QSet>

QString PdfPostProcessor::strippingHTMLWithString(const QString &string)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString result = string;
    // A removal shortens the string, so the loop ends: "<b>Plan</b>" becomes "Plan</b>", then
    // "Plan". Plain text between angle brackets goes too: "1 < 2 > 0" loses "< 2 >".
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
        // Headings with a null mark share one key, so only the first of them gets an item.
        const QString mark = record->sourcePosStr.isNull() ? QString(QLatin1String("")) : record->sourcePosStr;
        if (seen.contains(mark))
            continue;
        seen.insert(mark);
        items.append({strippingHTMLWithString(record->titleStr.trimmed()), mark, int(record->nodeType) - 9});
    }
    return items;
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
        // The first part that fails ends the join before finish runs.
        if (!joiner.appendFile(part, error))
            return false;
    }
    return joiner.finish(outline, error);
}
