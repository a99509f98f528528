/*
 * Converts one element style between its JSON object and its in-memory form. Reading starts from a
 * default item and overwrites only what the object holds, leaving colour and flag parsing to the
 * ThemeFileValues helpers. Writing emits the same five keys, so an object from dicData() can be
 * read back by initFromDicData().
 */
#include "highlight/theme/QMRMarkdownHighlightStyleItem.h"

#include "highlight/theme/ThemeFileValues.h"

using velto::highlight::flagFromThemeValue;

namespace {

const QString kColor = QStringLiteral("color");
const QString kBold = QStringLiteral("isBold");
const QString kItalic = QStringLiteral("isItalic");
const QString kUnderline = QStringLiteral("isUnderline");
const QString kStrikethrough = QStringLiteral("isStrikethrough");

} // namespace

QMRMarkdownHighlightStyleItem QMRMarkdownHighlightStyleItem::initFromDicData(const QJsonObject &dic,
                                                                             QStringList *warnings,
                                                                             const QString &memberName)
{
    QMRMarkdownHighlightStyleItem item;
    // Only an absent colour skips this block. A null or a number is reported, then toString()
    // turns it into "", which reads as no colour.
    if (const QJsonValue color = dic.value(kColor); !color.isUndefined()) {
        if (!color.isString() && warnings)
            warnings->append(QStringLiteral("\"%1.color\" is not a string").arg(memberName));
        item.m_color = velto::highlight::colorFromThemeText(color.toString(), warnings,
                                                            memberName + QStringLiteral(".color"));
    }
    // A present flag replaces the default whatever its type: 1 turns bold on, while the string
    // "true" is neither number nor boolean and gives off.
    if (dic.contains(kBold))
        item.m_isBoldStyle = flagFromThemeValue(dic.value(kBold));
    if (dic.contains(kItalic))
        item.m_isItalicStyle = flagFromThemeValue(dic.value(kItalic));
    if (dic.contains(kUnderline))
        item.m_isUnderlineStyle = flagFromThemeValue(dic.value(kUnderline));
    if (dic.contains(kStrikethrough))
        item.m_isStrikethroughStyle = flagFromThemeValue(dic.value(kStrikethrough));
    return item;
}

QJsonObject QMRMarkdownHighlightStyleItem::dicData() const
{
    return QJsonObject{
        {kColor, velto::highlight::themeTextFromColor(m_color)},
        {kBold, m_isBoldStyle},
        {kItalic, m_isItalicStyle},
        {kUnderline, m_isUnderlineStyle},
        {kStrikethrough, m_isStrikethroughStyle},
    };
}
