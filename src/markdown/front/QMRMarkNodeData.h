#pragma once

#include "markdown/front/QMRMarkNodeDataCodeBlock.h"
#include "markdown/front/QMRMarkNodeDataLink.h"
#include "markdown/front/QMRMarkNodeDataListItem.h"
#include "platform/IcuRegex.h"

#include <QList>
#include <QString>

#include <memory>

// The program's node type numbers, which node records carry (headings are level + 9).
enum QMRMarkNodeType : quint64 {
    QMRMarkNodeTypeNone = 0,
    QMRMarkNodeTypeBlockQuote = 1,
    QMRMarkNodeTypeOrderList = 2,
    QMRMarkNodeTypeOrderListItem = 3,
    QMRMarkNodeTypeUnOrderList = 4,
    QMRMarkNodeTypeUnOrderListItem = 5,
    QMRMarkNodeTypeListItemText = 6,
    QMRMarkNodeTypeCodeBlock = 7,
    QMRMarkNodeTypeHTMLBlock = 8,
    QMRMarkNodeTypeParagraph = 9,
    QMRMarkNodeTypeH1 = 10,
    QMRMarkNodeTypeH2 = 11,
    QMRMarkNodeTypeH3 = 12,
    QMRMarkNodeTypeH4 = 13,
    QMRMarkNodeTypeH5 = 14,
    QMRMarkNodeTypeH6 = 15,
    QMRMarkNodeTypeHR = 16,
    QMRMarkNodeTypeFootnoteDef = 17,
    QMRMarkNodeTypeTable = 18,
    QMRMarkNodeTypeStrikethrough = 19,
    QMRMarkNodeTypeText = 20,
    QMRMarkNodeTypeSoftBreak = 21,
    QMRMarkNodeTypeLineBreak = 22,
    QMRMarkNodeTypeInlineCode = 23,
    QMRMarkNodeTypeHTMLInline = 24,
    QMRMarkNodeTypeUnderline = 25,
    QMRMarkNodeTypeEMPH = 26,
    QMRMarkNodeTypeStrong = 27,
    QMRMarkNodeTypeLink = 28,
    QMRMarkNodeTypeImage = 29,
    QMRMarkNodeTypeFootnoteRef = 30,
};

// One element of a parsed text: its program node type, where it lies, and optional link,
// list-item and code parts. Plain data, shared between the highlighter, the outline and the
// exports through QMRMarkNodeDataPtr.
struct QMRMarkNodeData {
    quint64 nodeType = QMRMarkNodeTypeNone;
    // A character range of the text; heading records hold the heading's start line as location
    // and its end column as length.
    velto::platform::TextRange nodeRange{0, 0};
    std::shared_ptr<QMRMarkNodeDataLink> link;
    std::shared_ptr<QMRMarkNodeDataListItem> listItem;
    std::shared_ptr<QMRMarkNodeDataCodeBlock> codeBlock;
    // Position text of a heading; null when none.
    QString sourcePosStr;
    // The heading's source text; null when none.
    QString titleStr;

    // "type:<entry> v:<number> range:{location, length}", for logs.
    QString description() const;
};

using QMRMarkNodeDataPtr = std::shared_ptr<QMRMarkNodeData>;
using QMRMarkNodeDataList = QList<QMRMarkNodeDataPtr>;
