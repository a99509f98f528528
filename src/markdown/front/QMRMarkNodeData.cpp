#include "markdown/front/QMRMarkNodeData.h"

#include <array>

namespace {

constexpr std::array<const char *, 31> kTypeNames = {
    "QMRMarkNodeTypeNone",          "QMRMarkNodeTypeBlockQuote",    "QMRMarkNodeTypeOrderList",
    "QMRMarkNodeTypeOrderListItem", "QMRMarkNodeTypeUnOrderList",   "QMRMarkNodeTypeUnOrderListItem",
    "QMRMarkNodeTypeListItemText",  "QMRMarkNodeTypeCodeBlock",     "QMRMarkNodeTypeHTMLBlock",
    "QMRMarkNodeTypeParagraph",     "QMRMarkNodeTypeH1",            "QMRMarkNodeTypeH2",
    "QMRMarkNodeTypeH3",            "QMRMarkNodeTypeH4",            "QMRMarkNodeTypeH5",
    "QMRMarkNodeTypeH6",            "QMRMarkNodeTypeHR",            "QMRMarkNodeTypeFootnoteDef",
    "QMRMarkNodeTypeTable",         "QMRMarkNodeTypeStrikethrough", "QMRMarkNodeTypeText",
    "QMRMarkNodeTypeSoftBreak",     "QMRMarkNodeTypeLineBreak",     "QMRMarkNodeTypeInlineCode",
    "QMRMarkNodeTypeHTMLInline",    "QMRMarkNodeTypeUnderline",     "QMRMarkNodeTypeEMPH",
    "QMRMarkNodeTypeStrong",        "QMRMarkNodeTypeLink",          "QMRMarkNodeTypeImage",
    "QMRMarkNodeTypeFootnoteRef",
};

// The log entry of a type: the name alone for 0, the name and the number for 1 to 29, and for
// 30 the name and the number without a comma (the form the logs have always had).
QString typeEntry(quint64 type)
{
    if (type == QMRMarkNodeTypeNone)
        return QStringLiteral("QMRMarkNodeTypeNone,");
    if (type == QMRMarkNodeTypeFootnoteRef)
        return QStringLiteral("QMRMarkNodeTypeFootnoteRef 30");
    if (type < kTypeNames.size())
        return QStringLiteral("%1, %2").arg(QLatin1String(kTypeNames[type])).arg(type);
    return QStringLiteral("unknown type, %1").arg(type);
}

} // namespace

QString QMRMarkNodeData::description() const
{
    return QStringLiteral("type:%1 v:%2 range:{%3, %4}")
        .arg(typeEntry(nodeType))
        .arg(nodeType)
        .arg(nodeRange.location)
        .arg(nodeRange.length);
}
