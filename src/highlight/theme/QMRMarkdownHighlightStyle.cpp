// The style model: colours with their fallbacks, element formats, fonts and the editing lists.

#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include "highlight/theme/ThemeNamedColors.h"

#include "foundation/helpers/QMRCommon.h"

#include <QFontDatabase>

#include <algorithm>

using Field = QMRMarkdownHighlightStyle::ColorField;
using velto::highlight::ThemeNamedColors;

namespace {

// Row order carries meaning: the editing lists cut this table by index, so a row added to or moved
// into the wrong group ends up in the wrong list. Editor rows have a list key that differs from
// the file key, while chrome rows use one key for both.
constexpr QMRMarkdownHighlightStyle::ColorKey kColorKeys[] = {
    {Field::Color, "color", "editor-color"},
    {Field::BgColor, "bgColor", "editor-bgColor"},
    {Field::CurrentLineBgColor, "currentLineBgColor", "editor-currentLineBgColor"},
    {Field::CaretColor, "caretColor", "editor-caretColor"},
    {Field::SelectionColor, "selectionColor", "editor-selectionColor"},
    {Field::SelectionBgColor, "selectionBgColor", "editor-selectionBgColor"},
    {Field::MacOSApp2ColBgColor, "app-2col-bgColor", "app-2col-bgColor"},
    {Field::MacOSAppOutlineViewBgColor, "app-outlineView-bgColor", "app-outlineView-bgColor"},
    {Field::MacOSAppTabBgColor, "app-tab-bgColor", "app-tab-bgColor"},
    {Field::MacOSAppTabBorderColor, "app-tab-borderColor", "app-tab-borderColor"},
    {Field::IOSAppIconColor, "app-icon-color", "app-icon-color"},
    {Field::IOSAppGroupColor, "app-group-color", "app-group-color"},
    {Field::IOSAppGroupBGColor, "app-group-bgColor", "app-group-bgColor"},
    {Field::IOSAppRowBGColor, "app-row-bgColor", "app-row-bgColor"},
    {Field::IOSAppRowSelectedBGColor, "app-row-selected-bgColor", "app-row-selected-bgColor"},
    {Field::IOSAppRowSeparatorColor, "app-row-separator-color", "app-row-separator-color"},
    {Field::IOSAppRowIconColor, "app-row-icon-color", "app-row-icon-color"},
    {Field::IOSAppRowTitleColor, "app-row-title-color", "app-row-title-color"},
    {Field::IOSAppRowContentColor, "app-row-content-color", "app-row-content-color"},
    {Field::IOSAppRowInfoColor, "app-row-info-color", "app-row-info-color"},
};
// This checks only the number of rows. A field listed twice in place of another would still
// compile, and the order of the groups is not checked either.
static_assert(std::size(kColorKeys) == QMRMarkdownHighlightStyle::kColorFieldCount);
// Together with the next constant this marks the slices of kColorKeys: rows 0 to 5 for the editor,
// 6 to 9 for the desktop chrome, 10 to 19 for the rest. Both must change along with the table.
constexpr int kEditorColorCount = 6;
constexpr int kDesktopChromeColorCount = 4;

// The name is the key of an item in the editing list and the number is its key in m_dicStyles, so
// each row ties the two together. The numbers also pick the font in several-fonts mode.
constexpr QMRMarkdownHighlightStyle::StyleElement kElements[] = {
    {"h1", 10},
    {"h2", 11},
    {"h3", 12},
    {"h4", 13},
    {"h5", 14},
    {"h6", 15},
    {"emph", 26},
    {"strong", 27},
    {"underline", 25},
    {"strikethrough", 19},
    {"link", 28},
    {"linkLink", 31},
    {"image", 29},
    {"footnoteRef", 30},
    {"footnoteDef", 17},
    {"hr", 16},
    {"quote", 1},
    {"ol", 3},
    {"ul", 5},
    {"inlineHTML", 24},
    {"blockHTML", 8},
    {"table", 18},
    {"inlineCode", 23},
    {"blockCode", 7},
    {"codeblock-number", 100007},
    {"codeblock-string", 100005},
    {"codeblock-character", 100006},
    {"codeblock-keyword", 100008},
    {"codeblock-attribute", 100011},
    {"codeblock-preprocessor", 100009},
    {"codeblock-comment", 100002},
};

// Must stay equal to the number of the "link" row in kElements. The "linkLink" row, 31, is a style
// of its own.
constexpr quint64 kNodeTypeLink = 28;
constexpr double kSelectedRowAlpha = 0.25;
constexpr double kDefaultFontPointSize = 13.0;

// The named colour a field reads while unset; empty for fields that read as none.
QString namedColorOf(Field field)
{
    // Caret, selection and desktop chrome fields land in the default branch and so read as an
    // invalid colour while unset. The current-line field does not get this far, since colorOf()
    // returns earlier for it.
    switch (field) {
    case Field::BgColor: return QStringLiteral("theme-bgColor");
    case Field::Color: return QStringLiteral("theme-color");
    case Field::IOSAppIconColor: return QStringLiteral("theme-iOSAppIconColor");
    case Field::IOSAppGroupColor: return QStringLiteral("theme-iOSAppGroupColor");
    case Field::IOSAppGroupBGColor: return QStringLiteral("theme-iOSAppGroupBGColor");
    case Field::IOSAppRowBGColor: return QStringLiteral("theme-iOSAppRowBGColor");
    case Field::IOSAppRowSelectedBGColor: return QStringLiteral("theme-iOSAppRowSelectedBGColor");
    case Field::IOSAppRowSeparatorColor: return QStringLiteral("theme-iOSAppRowSeparatorColor");
    case Field::IOSAppRowIconColor: return QStringLiteral("theme-iOSAppRowIconColor");
    case Field::IOSAppRowTitleColor: return QStringLiteral("theme-iOSAppRowTitleColor");
    case Field::IOSAppRowContentColor: return QStringLiteral("theme-iOSAppRowContentColor");
    case Field::IOSAppRowInfoColor: return QStringLiteral("theme-iOSAppRowInfoColor");
    default: return {};
    }
}

// Searches the half-open range [from, to) of kColorKeys. The bounds keep one editing list from
// setting the colours of the other. The pointer refers to the static table and is null when no key
// matches.
const QMRMarkdownHighlightStyle::ColorKey *colorKeyWithListKey(const QString &key, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (key == QLatin1String(kColorKeys[i].listKey))
            return &kColorKeys[i];
    }
    return nullptr;
}

QFont systemFontAtDefaultSize()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(kDefaultFontPointSize);
    return font;
}

double pointSizeOf(const QFont &font)
{
    // pointSizeF() is -1 for a font whose size was set in pixels, so such a font takes the
    // conversion below: 16 pixels give 12 points.
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    // A font sized in pixels: 96 pixels to the inch, 72 points.
    return font.pixelSize() > 0 ? font.pixelSize() * 0.75 : kDefaultFontPointSize;
}

} // namespace

QMRMarkdownHighlightStyle::QMRMarkdownHighlightStyle()
{
    // Both fields start out set, so their named theme colours come into play only after the field
    // has been cleared with an invalid colour.
    m_colors[int(Field::BgColor)] = QColor(Qt::white);
    m_colors[int(Field::Color)] = QColor(Qt::black);
}

QMRMarkdownHighlightStyle::~QMRMarkdownHighlightStyle() = default;
QMRMarkdownHighlightStyle::QMRMarkdownHighlightStyle(QMRMarkdownHighlightStyle &&) noexcept = default;
QMRMarkdownHighlightStyle &QMRMarkdownHighlightStyle::operator=(QMRMarkdownHighlightStyle &&) noexcept = default;

std::span<const QMRMarkdownHighlightStyle::ColorKey> QMRMarkdownHighlightStyle::colorKeys()
{
    return kColorKeys;
}

std::span<const QMRMarkdownHighlightStyle::StyleElement> QMRMarkdownHighlightStyle::styleElementsDataArr()
{
    return kElements;
}

std::optional<quint64> QMRMarkdownHighlightStyle::nodeTypeOfElementName(const QString &name)
{
    // The comparison is exact and case-sensitive. A colour key such as "editor-color" matches no
    // row and gives nothing, which lets callers pass over keys that are not elements.
    for (const StyleElement &element : kElements) {
        if (name == QLatin1String(element.name))
            return element.nodeType;
    }
    return std::nullopt;
}

// --- Colours ---

QColor QMRMarkdownHighlightStyle::colorOf(ColorField field) const
{
    // A reference into the mutable array, because the branch below stores its result even though
    // the method is const. A read can therefore write.
    QColor &stored = m_colors[int(field)];
    if (field == Field::CurrentLineBgColor) {
        if (!stored.isValid()) {
            // This calls colorOf() again, but for the background field, which cannot come back
            // into this branch. The result is kept, so a later change of background does not alter
            // it; clearing the current-line field makes the next read derive it anew.
            const QColor background = bgColor();
            stored = currentLineBackgroundColorByColor(background.isValid() ? background : QColor(Qt::white));
        }
        return stored;
    }
    if (field == Field::IOSAppRowSelectedBGColor && stored.isValid()) {
        // The alpha goes on a copy, so the stored colour keeps its own. An unset field skips this
        // branch and returns its named colour without the alpha change.
        QColor translucent = stored;
        translucent.setAlphaF(float(kSelectedRowAlpha));
        return translucent;
    }
    if (stored.isValid())
        return stored;
    const QString named = namedColorOf(field);
    return named.isEmpty() ? QColor() : ThemeNamedColors::color(named);
}

void QMRMarkdownHighlightStyle::setColorOf(ColorField field, const QColor &color)
{
    m_colors[int(field)] = color.isValid() ? color : QColor();
}

QColor QMRMarkdownHighlightStyle::colorByColorAddFloat(double amount, const QColor &color)
{
    return QMRCommon::currentLineBackgroundColorByColor(color, amount);
}

QColor QMRMarkdownHighlightStyle::currentLineBackgroundColorByColor(const QColor &color)
{
    return colorByColorAddFloat(0.03, color);
}

// --- Element styles ---

QMRMarkdownHighlightStyleItemPtr QMRMarkdownHighlightStyle::styleItemForNodeType(quint64 nodeType) const
{
    // QMap::value() gives a null pointer for a missing key and adds no entry, so asking for a
    // style does not make the element count as styled.
    return m_dicStyles.value(nodeType);
}

QTextCharFormat QMRMarkdownHighlightStyle::fetchAttributeDicWithNodeType(quint64 nodeType,
                                                                          const QMRMarkdownHighlightStyleItem &item) const
{
    QTextCharFormat format;
    if (item.hasColor())
        format.setForeground(item.color());
    if (item.isStrikethroughStyle())
        format.setFontStrikeOut(true);
    if (item.isUnderlineStyle())
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);

    unsigned traits = 0;
    if (item.isItalicStyle())
        traits |= QMRCommon::FontTraitItalic;
    if (item.isBoldStyle())
        traits |= QMRCommon::FontTraitBold;

    // Stays empty for an item that is neither bold nor italic, unless several-fonts mode supplies
    // a font below. The format then carries no font at all, and the text keeps the one it has.
    std::optional<QFont> font;
    if (traits != 0)
        font = QMRCommon::fontWithSymbolicTraits(traits, defaultFont());
    // A font chosen here replaces the one built from the default font, with the traits applied
    // again. A bold h1 (10) gets the title font in bold, while strong (27) matches neither group
    // and keeps the bold default font.
    if (m_isUseMutilFonts) {
        std::optional<QFont> ownFont;
        if (nodeType >= 10 && nodeType <= 15)
            ownFont = titleFont();
        else if (nodeType == 7 || nodeType == 18 || nodeType == 23 || nodeType > 99999)
            ownFont = codeFont();
        if (ownFont)
            font = traits != 0 ? QMRCommon::fontWithSymbolicTraits(traits, *ownFont) : *ownFont;
    }
    // Italic here is the italic face; Qt slants the regular face when a family has none, which
    // is the oblique look of a slant of 0.15.
    if (font)
        format.setFont(*font, QTextCharFormat::FontPropertiesAll);
    return format;
}

QMRMarkdownHighlightStyle::LinkStyleAttributes QMRMarkdownHighlightStyle::linkStyleAttributes() const
{
    LinkStyleAttributes attributes;
    // Without a link style the format stays empty and only the pointer shape is given. With one,
    // just its colour is used, and the font is the default font even in several-fonts mode.
    if (const QMRMarkdownHighlightStyleItemPtr link = styleItemForNodeType(kNodeTypeLink)) {
        if (link->hasColor())
            attributes.format.setForeground(link->color());
        attributes.format.setFont(defaultFont(), QTextCharFormat::FontPropertiesAll);
    }
    return attributes;
}

// --- Fonts and paragraph ---

QFont QMRMarkdownHighlightStyle::defaultFont() const
{
    return m_defaultFont.value_or(systemFontAtDefaultSize());
}

void QMRMarkdownHighlightStyle::setDefaultFont(const QFont &font)
{
    // The font must be stored first, because makeParagraphStyle() reads it back through
    // defaultFont(). The title and code fonts play no part in the line height, so their setters
    // leave the paragraph style alone.
    m_defaultFont = font;
    m_paragraphStyle = makeParagraphStyle();
}

QFont QMRMarkdownHighlightStyle::titleFont() const
{
    return m_titleFont.value_or(systemFontAtDefaultSize());
}

QFont QMRMarkdownHighlightStyle::codeFont() const
{
    return m_codeFont.value_or(systemFontAtDefaultSize());
}

void QMRMarkdownHighlightStyle::setLineSpace(double points)
{
    // Stored before the rebuild, which reads m_lineSpace for both the spacing and the minimum
    // height.
    m_lineSpace = points;
    m_paragraphStyle = makeParagraphStyle();
}

QMRMarkdownHighlightStyle::ParagraphStyle QMRMarkdownHighlightStyle::makeParagraphStyle() const
{
    // For a 12 point font and no line space the minimum height is 12 + 4 + 2 = 18; with a line
    // space of 5 it is 12 + 4 + 5 = 21.
    const double pointSize = pointSizeOf(defaultFont());
    return ParagraphStyle{m_lineSpace, pointSize + pointSize / 3.0 + std::max(2.0, m_lineSpace)};
}

QMRMarkdownHighlightStyle::ParagraphStyle QMRMarkdownHighlightStyle::paragraphStyle() const
{
    // Built here only when neither the default font nor the line space has been set yet; both
    // setters refresh the kept value themselves.
    if (!m_paragraphStyle)
        m_paragraphStyle = makeParagraphStyle();
    return *m_paragraphStyle;
}

// --- Editing lists ---

QMRMarkdownHighlightStyleItemPtr QMRMarkdownHighlightStyle::highlightStyleItemWithColor(const QColor &color)
{
    auto item = std::make_shared<QMRMarkdownHighlightStyleItem>();
    item->setColor(color);
    return item;
}

QList<QMRMarkdownHighlightStyleItemPtr> QMRMarkdownHighlightStyle::colorItems(int from, int to) const
{
    // These items are new objects holding the colours as read, fallbacks included. Editing one
    // changes nothing in the style until the list is handed to the matching setup method.
    QList<QMRMarkdownHighlightStyleItemPtr> items;
    for (int i = from; i < to; ++i) {
        auto item = highlightStyleItemWithColor(colorOf(kColorKeys[i].field));
        item->setKeyName(QLatin1String(kColorKeys[i].listKey));
        items.append(item);
    }
    return items;
}

QList<QMRMarkdownHighlightStyleItemPtr> QMRMarkdownHighlightStyle::fetchEditorThemeStyleItemsByAppType(quint64) const
{
    QList<QMRMarkdownHighlightStyleItemPtr> items = colorItems(0, kEditorColorCount);
    for (const StyleElement &element : kElements) {
        // An item found here is shared with m_dicStyles, so the key name set below is written into
        // the style's own item. A new empty item is not entered in the map, and its element stays
        // unstyled until the list is passed to setupEditorThemeWithStyleItemsArr().
        QMRMarkdownHighlightStyleItemPtr item = styleItemForNodeType(element.nodeType);
        if (!item)
            item = std::make_shared<QMRMarkdownHighlightStyleItem>();
        item->setKeyName(QLatin1String(element.name));
        items.append(item);
    }
    return items;
}

void QMRMarkdownHighlightStyle::setupEditorThemeWithStyleItemsArr(const QList<QMRMarkdownHighlightStyleItemPtr> &items)
{
    for (const QMRMarkdownHighlightStyleItemPtr &item : items) {
        if (!item)
            continue;
        // Colour keys are tried first, and only the editor rows. A chrome key falls through to the
        // element lookup, finds nothing and is ignored. An element's item replaces the existing
        // entry and is shared with the caller, so for a repeated name the last one stays. Empty
        // items are entered too.
        if (const ColorKey *key = colorKeyWithListKey(item->keyName(), 0, kEditorColorCount))
            setColorOf(key->field, item->color());
        else if (const auto nodeType = nodeTypeOfElementName(item->keyName()))
            m_dicStyles.insert(*nodeType, item);
    }
}

QList<QMRMarkdownHighlightStyleItemPtr> QMRMarkdownHighlightStyle::fetchAppThemeStyleItemsByAppType(quint64 appType) const
{
    // App type 0 takes 20 - 6 = 14 colours, rows 6 to 19. Every other value, not just 1, takes the
    // four desktop rows 6 to 9.
    const int count = appType == 0 ? kColorFieldCount - kEditorColorCount : kDesktopChromeColorCount;
    return colorItems(kEditorColorCount, kEditorColorCount + count);
}

void QMRMarkdownHighlightStyle::setupAppThemeWithStyleItemsArr(const QList<QMRMarkdownHighlightStyleItemPtr> &items)
{
    for (const QMRMarkdownHighlightStyleItemPtr &item : items) {
        if (!item)
            continue;
        // The whole chrome range is accepted whatever app type the list was fetched for. Fields
        // without an item keep their colour, so a desktop list of four leaves the other ten
        // untouched.
        if (const ColorKey *key = colorKeyWithListKey(item->keyName(), kEditorColorCount, kColorFieldCount))
            setColorOf(key->field, item->color());
    }
}
