/*
 * Checks the empty state and text form of node records, and how one findings record is merged into
 * another. The description cases reuse one record and change only its type, so the strings differ
 * through nodeType alone. The merge test runs several merges on one target, so its later checks
 * build on the earlier ones.
 */
#include "markdown/front/QMRMarkNodeData.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include <gtest/gtest.h>

TEST(QMRMarkNodeData, PlainRecordIsEmpty)
{
    const QMRMarkNodeData record;
    EXPECT_EQ(record.nodeType, QMRMarkNodeTypeNone);
    EXPECT_EQ(record.nodeRange.location, 0);
    EXPECT_EQ(record.nodeRange.length, 0);
    EXPECT_FALSE(record.link || record.listItem || record.codeBlock);
    EXPECT_TRUE(record.sourcePosStr.isNull());
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(QMRMarkNodeDataLink().darkColorRange, (velto::platform::TextRange{0, 0}));
}

TEST(QMRMarkNodeData, DescriptionNamesTheType)
{
    QMRMarkNodeData record;
    record.nodeRange = {3, 5};
    const struct {
        quint64 type;
        const char *expected;
    } cases[] = {
        {0, "type:QMRMarkNodeTypeNone, v:0 range:{3, 5}"},
        {10, "type:QMRMarkNodeTypeH1, 10 v:10 range:{3, 5}"},
        {29, "type:QMRMarkNodeTypeImage, 29 v:29 range:{3, 5}"},
        {30, "type:QMRMarkNodeTypeFootnoteRef 30 v:30 range:{3, 5}"},
        {31, "type:unknown type, 31 v:31 range:{3, 5}"},
    };
    for (const auto &c : cases) {
        record.nodeType = c.type;
        EXPECT_EQ(record.description().toStdString(), c.expected);
    }
}

TEST(QMRMarkdownToHTMLInfo, MergeSetsOnlyTrueFindings)
{
    QMRMarkdownToHTMLInfo source;
    source.isChartMermaid = true;
    source.isHaveLaTeX = true;
    source.isFetchLinkDataArr = true;
    source.linkDataArr = QMRMarkNodeDataList{std::make_shared<QMRMarkNodeData>()};

    QMRMarkdownToHTMLInfo target;
    target.isHaveHTML = true;
    source.mergeToInfo(&target);
    EXPECT_TRUE(target.isChartMermaid);
    EXPECT_TRUE(target.isHaveLaTeX);
    EXPECT_TRUE(target.isHaveHTML) << "a false flag in the source clears nothing";
    EXPECT_FALSE(target.isFetchLinkDataArr);
    // Neither isFetchLinkDataArr nor linkDataArr is merged, although the source has both set.
    EXPECT_FALSE(target.linkDataArr.has_value());

    QMRMarkdownToHTMLInfo allFalse;
    allFalse.mergeToInfo(&target);
    // Both true flags outlast a merge from an all-false record. The string has no field for
    // isHaveHTML, so that flag needs its own check above.
    EXPECT_EQ(target.description(), QStringLiteral("latex:1 flowseq:0 mermaid:1 plantUML:0 echarts:0 viz:0 codeblock:0"));
    source.mergeToInfo(nullptr); // no record: nothing happens
}
