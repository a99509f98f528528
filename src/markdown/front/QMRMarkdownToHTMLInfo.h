#pragma once

#include "markdown/front/QMRMarkNodeData.h"

#include <QString>

#include <optional>

// What a Markdown-to-HTML call found in the text: which chart kinds, math, code blocks and raw
// HTML it holds (so the preview page loads only the scripts it needs), and on request the
// heading records of the render. A render sets flags only to true.
struct QMRMarkdownToHTMLInfo {
    bool isChartOldFlowSeq = false; // a fenced block "sequence" or "flow"
    bool isChartMermaid = false;
    bool isChartPlantUML = false;
    bool isChartECharts = false;
    bool isChartVIZ = false; // "dot", "neato", "fdp", "sfdp", "twopi" or "circo"
    bool isHaveLaTeX = false;
    bool isHaveCodeBlock = false;
    bool isHaveHTML = false;
    // A request, not a finding: the caller wants linkDataArr filled.
    bool isFetchLinkDataArr = false;
    // The heading records of the last render; none when not asked for.
    std::optional<QMRMarkNodeDataList> linkDataArr;

    // Sets in `other` every finding flag that is true here (flags that are false change
    // nothing; the request and the heading records are not merged). Does nothing without
    // `other`.
    void mergeToInfo(QMRMarkdownToHTMLInfo *other) const;

    // "latex:%d flowseq:%d mermaid:%d plantUML:%d echarts:%d viz:%d codeblock:%d", for logs.
    QString description() const;
};
