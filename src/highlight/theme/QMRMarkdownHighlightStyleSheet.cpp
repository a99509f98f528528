// The preview style sheet generated from a theme's colours, and the theme sample.

#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include "highlight/theme/ThemeFileValues.h"

#include "foundation/data/QMRData.h"
#include "markdown/front/QMRMarkNodeData.h"

#include <QDebug>

using velto::highlight::themeTextFromColor;

namespace {

constexpr quint64 kNodeTypeLinkDestination = 31;

// The parentheses belong to the constant: the sample text and both link ranges count them, and
// only the URL drops them.
const QString kSampleLinkDestination = QStringLiteral("(https://example.com)");

// One derived key of the style sheet: the colour it comes from and the shift applied.
struct DerivedKey
{
    const char *key;
    // True shifts the editor's text colour, false its background.
    bool fromText;
    double amount;
};

// Each key fills one placeholder of the base sheet. Only quoteText starts from the text colour;
// the other keys shift the background.
constexpr DerivedKey kDerivedKeys[] = {
    {"inlineCodeBG", false, 0.024}, {"blockCodeBG", false, 0.024}, {"quoteText", true, 0.19},
    {"h1Line", false, 0.09},        {"hrLine", false, 0.11},       {"tableBorder", false, 0.27},
    {"tableBG2", false, 0.02},      {"tableTHBG", false, 0.09},    {"blockCodeLineNumber", false, 0.244},
};

QTextLayout::FormatRange formatRange(qsizetype start, qsizetype length, const QTextCharFormat &format)
{
    QTextLayout::FormatRange range;
    range.start = int(start);
    range.length = int(length);
    range.format = format;
    return range;
}

// A node record at the first occurrence of `piece` in `text`; null when it does not occur.
QMRMarkNodeDataPtr sampleRecord(const QString &text, const QString &piece, quint64 nodeType)
{
    const qsizetype at = text.indexOf(piece);
    if (at < 0)
        return nullptr;
    auto record = std::make_shared<QMRMarkNodeData>();
    record->nodeType = nodeType;
    record->nodeRange = {at, piece.size()};
    return record;
}

} // namespace

QString QMRMarkdownHighlightStyle::readBaseStyleSheet() const
{
    const QString path = QMRData::applicationThemesBaseCSSFileAssetURL().toLocalFile();
    const auto text = QMRData::readTextDetectingEncoding(path);
    // An unreadable file is logged and gives an empty sheet, so the caller's replacements find
    // nothing to fill and the load still goes on.
    if (!text) {
        qWarning().noquote() << "The base style sheet" << path << "could not be read";
        return QStringLiteral("");
    }
    return *text;
}

// Maps bare keys, without the "$$" marks or the "Color" suffix, to hex text. The editor colours go
// in first, then the elements, then the derived keys; a later insert replaces an earlier one of
// the same key.
QMap<QString, QString> QMRMarkdownHighlightStyle::cssColorPlaceholderValues() const
{
    const QColor background = bgColor();
    const QColor text = color();
    QMap<QString, QString> values{
        {QStringLiteral("editorBG"), themeTextFromColor(background)},
        {QStringLiteral("editorText"), themeTextFromColor(text)},
        {QStringLiteral("tableBG"), themeTextFromColor(background)},
    };
    for (const StyleElement &element : styleElementsDataArr()) {
        const QMRMarkdownHighlightStyleItemPtr item = styleItemForNodeType(element.nodeType);
        // An element without a colour adds no key, since its text would be "" and would blank the
        // placeholder.
        if (item && item->hasColor())
            values.insert(QLatin1String(element.name), themeTextFromColor(item->color()));
    }
    for (const DerivedKey &derived : kDerivedKeys)
        values.insert(QLatin1String(derived.key),
                      themeTextFromColor(colorByColorAddFloat(derived.amount, derived.fromText ? text : background)));
    return values;
}

// Replaces m_cssContent as a whole from the current colours, so the colours must be set first:
// readStyleDataWithThemeContent() fills them, calls this, and then appends the theme's own CSS.
void QMRMarkdownHighlightStyle::buildCSSContentByEditorTheme()
{
    QString css = readBaseStyleSheet();
    const QMap<QString, QString> values = cssColorPlaceholderValues();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        css.replace(QStringLiteral("$$%1Color$$").arg(it.key()), it.value());
    m_cssContent = css;
}

// Builds the sample without running a parser: the text is fixed apart from the theme name, and
// records are made by searching it for known pieces. Formats are appended from the widest range to
// the narrowest, the base first, then each element, then the link destination, so the specific
// ones follow those they refine.
QMRMarkdownHighlightStyle::ThemeSample QMRMarkdownHighlightStyle::themeSampleAttributeString() const
{
    ThemeSample sample;
    const QString title = QStringLiteral("# %1").arg(m_styleName);
    sample.text = title + QLatin1Char('\n')
        + QStringLiteral("Lorem **ipsum dolor** sit amet, *consectetur* adipiscing elit. Phasellus [volutpat]")
        + kSampleLinkDestination
        + QStringLiteral(" lacus nec massa semper, eget mollis diam commodo. Curabitur ut suscipit purus, et laoreet "
                         "urna. Morbi et efficitur dui. Suspendisse pretium congue diam a sollicitudin. Fusce "
                         "efficitur neque vel imperdiet luctus. ");
    sample.paragraphStyle = paragraphStyle();

    QTextCharFormat base;
    base.setForeground(color());
    base.setFont(defaultFont(), QTextCharFormat::FontPropertiesAll);
    sample.formats.append(formatRange(0, sample.text.size(), base));

    QMRMarkNodeDataList records;
    // The pieces include their Markdown marks, so "**ipsum dolor**" gives a range of 15
    // characters, not 11.
    for (const QMRMarkNodeDataPtr &record :
         {sampleRecord(sample.text, title, QMRMarkNodeTypeH1),
          sampleRecord(sample.text, QStringLiteral("**ipsum dolor**"), QMRMarkNodeTypeStrong),
          sampleRecord(sample.text, QStringLiteral("*consectetur*"), QMRMarkNodeTypeEMPH),
          sampleRecord(sample.text, QStringLiteral("[volutpat]") + kSampleLinkDestination, QMRMarkNodeTypeLink)}) {
        // Dropping null records here lets the loops below dereference each one unchecked.
        if (record)
            records.append(record);
    }
    for (const QMRMarkNodeDataPtr &record : records) {
        if (record->nodeType != QMRMarkNodeTypeLink)
            continue;
        auto link = std::make_shared<QMRMarkNodeDataLink>();
        link->title = QStringLiteral("[volutpat]");
        // Cuts the first and last character, the parentheses: 21 characters become 19.
        link->url = kSampleLinkDestination.mid(1, kSampleLinkDestination.size() - 2);
        // The destination starts right after the 10 characters of "[volutpat]" and runs for 21,
        // which together make up the 31 of the link's whole range.
        link->darkColorRange = {record->nodeRange.location + link->title.size(), kSampleLinkDestination.size()};
        record->link = link;
    }

    const QMRMarkdownHighlightStyleItemPtr destinationItem = styleItemForNodeType(kNodeTypeLinkDestination);
    for (const QMRMarkNodeDataPtr &record : records) {
        const QMRMarkdownHighlightStyleItemPtr item = styleItemForNodeType(record->nodeType);
        // An element the theme does not style keeps the base format alone. For a link this also
        // skips the destination's format, even when the theme has one.
        if (!item)
            continue;
        const QTextCharFormat format = fetchAttributeDicWithNodeType(record->nodeType, *item);
        if (!format.properties().isEmpty())
            sample.formats.append(formatRange(record->nodeRange.location, record->nodeRange.length, format));
        const bool isLinkOrImage = record->nodeType == QMRMarkNodeTypeLink || record->nodeType == QMRMarkNodeTypeImage;
        // Only link records were given a link object above, so this test must pass before the
        // range is read.
        if (!isLinkOrImage || !record->link || record->link->darkColorRange.length <= 0 || !destinationItem)
            continue;
        const QTextCharFormat destinationFormat =
            fetchAttributeDicWithNodeType(kNodeTypeLinkDestination, *destinationItem);
        // Overlaps the last 21 characters of the link's own range, so it has to be appended after
        // that range.
        if (!destinationFormat.properties().isEmpty())
            sample.formats.append(formatRange(record->link->darkColorRange.location,
                                              record->link->darkColorRange.length, destinationFormat));
    }
    return sample;
}
