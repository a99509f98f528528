/*
 * Turns collected highlight records into short strings, so that tests can compare whole lists and
 * read a mismatch directly. collectWhole runs the collector from 0 to the text's end, recordTexts
 * keeps the order it returned, and recordText writes type and range first, then a suffix for each
 * part it reports.
 */
#include "highlight/collect/HighlightCollectSupport.h"

#include "highlight/collect/MarkNodeCollector.h"

namespace velto::test {

QString recordText(const QMRMarkNodeData &record)
{
    QString text = QStringLiteral("%1@%2+%3")
                       .arg(record.nodeType)
                       .arg(record.nodeRange.location)
                       .arg(record.nodeRange.length);
    if (record.codeBlock && record.codeBlock->isInline)
        text += QStringLiteral(" math");
    else if (record.codeBlock)
        text += QStringLiteral(" lang=") + record.codeBlock->langName;
    // Type 5 records of a plain item get no prefix, so "- a" gives a bare "5@0+1" beside "6@0+13
    // prefix(0+2)".
    if (record.listItem && !record.listItem->isTaskList && record.nodeType == 6)
        text += QStringLiteral(" prefix(%1+%2)")
                    .arg(record.listItem->offsetCharsRange.location)
                    .arg(record.listItem->offsetCharsRange.length);
    if (record.listItem && record.listItem->isTaskList)
        text += QStringLiteral(" task(%1+%2)")
                    .arg(record.listItem->taskCharsRange.location)
                    .arg(record.listItem->taskCharsRange.length);
    // An empty dark range adds nothing, so such a link reads like a record without one.
    if (record.link && record.link->darkColorRange.length > 0)
        text += QStringLiteral(" dark(%1+%2)")
                    .arg(record.link->darkColorRange.location)
                    .arg(record.link->darkColorRange.length);
    return text;
}

QStringList recordTexts(const QMRMarkNodeDataList &records)
{
    QStringList texts;
    for (const auto &record : records)
        texts.append(recordText(*record));
    return texts;
}

QStringList collectWhole(const QString &text, bool dollarMath)
{
    velto::highlight::MarkNodeCollector::Options options;
    options.isEnableDollerMath = dollarMath;
    return recordTexts(velto::highlight::MarkNodeCollector::collectText(text, {0, text.size()}, options));
}

} // namespace velto::test
