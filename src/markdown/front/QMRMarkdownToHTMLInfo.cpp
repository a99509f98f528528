/*
 * Combines the findings of separate conversions into one record and formats them as a line of
 * text.
 */
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

void QMRMarkdownToHTMLInfo::mergeToInfo(QMRMarkdownToHTMLInfo *other) const
{
    if (!other)
        return;
    // OR keeps a flag that `other` already has, so several results can be merged in any order.
    other->isChartECharts = other->isChartECharts || isChartECharts;
    other->isChartVIZ = other->isChartVIZ || isChartVIZ;
    other->isChartMermaid = other->isChartMermaid || isChartMermaid;
    other->isChartPlantUML = other->isChartPlantUML || isChartPlantUML;
    other->isHaveCodeBlock = other->isHaveCodeBlock || isHaveCodeBlock;
    other->isHaveLaTeX = other->isHaveLaTeX || isHaveLaTeX;
    other->isHaveHTML = other->isHaveHTML || isHaveHTML;
    other->isChartOldFlowSeq = other->isChartOldFlowSeq || isChartOldFlowSeq;
}

QString QMRMarkdownToHTMLInfo::description() const
{
    // The casts print flags as 0 or 1. Each arg() fills the lowest placeholder left, so the calls
    // must follow the order of the labels.
    return QStringLiteral("latex:%1 flowseq:%2 mermaid:%3 plantUML:%4 echarts:%5 viz:%6 codeblock:%7")
        .arg(int(isHaveLaTeX))
        .arg(int(isChartOldFlowSeq))
        .arg(int(isChartMermaid))
        .arg(int(isChartPlantUML))
        .arg(int(isChartECharts))
        .arg(int(isChartVIZ))
        .arg(int(isHaveCodeBlock));
}
