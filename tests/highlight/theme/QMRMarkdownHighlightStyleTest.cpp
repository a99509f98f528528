/*
 * Pins down the style object by itself: how colours are shifted and fall back, how fonts and
 * traits become text formats, and how the lists for a theme editor are built and applied. An
 * element style is stored under a node type number, and the formats, link attributes and editor
 * lists are made from those entries. Editor lists share the element items with the style, while
 * the single colours go back through the setup calls, which pick them out by key name.
 */
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "highlight/theme/ThemeNamedColors.h"

#include <gtest/gtest.h>

namespace {

using Field = QMRMarkdownHighlightStyle::ColorField;
using velto::highlight::ThemeNamedColors;

// DejaVu fonts are installed by bootstrap (fonts-dejavu-core).
QFont dejaVu(const QString &family, double size)
{
    // The size is in points and may be fractional; the line height sums below are worked out from
    // it.
    QFont font(family);
    font.setPointSizeF(size);
    return font;
}

// The channels get a small tolerance because QColor stores them as 16-bit integers, so 0.97 does
// not come back exactly. Full alpha has an exact representation and is compared as such.
void expectRgb(const QColor &color, double r, double g, double b, const char *what)
{
    EXPECT_NEAR(color.redF(), r, 0.002) << what;
    EXPECT_NEAR(color.greenF(), g, 0.002) << what;
    EXPECT_NEAR(color.blueF(), b, 0.002) << what;
    EXPECT_EQ(color.alphaF(), 1.0) << what;
}

// Called without arguments it gives an item with no colour and no trait, which the format tests
// use as the empty case.
QMRMarkdownHighlightStyleItemPtr item(const QColor &color = {}, bool bold = false, bool italic = false)
{
    auto styleItem = std::make_shared<QMRMarkdownHighlightStyleItem>();
    styleItem->setColor(color);
    styleItem->setIsBoldStyle(bold);
    styleItem->setIsItalicStyle(italic);
    return styleItem;
}

TEST(QMRMarkdownHighlightStyleColors, ShiftDarkensLightColoursAndLightensDarkOnes)
{
    struct Row {
        const char *name;
        QColor input;
        double amount;
        double r, g, b;
    };
    // Red above 0.5 subtracts the amount from the three channels, otherwise it is added; a channel
    // of 0 counts as 0.06 first. So pure red at 0.03 gives 1 - 0.03 = 0.97 and 0.06 - 0.03 = 0.03
    // twice. With red 0.4, green 0.99 + 0.03 = 1.02 passes 1 and becomes 0.97. With red 0.9 and
    // amount 0.2, green 0.1 - 0.2 is negative and becomes 0.
    const Row rows[] = {
        {"white darkens", QColor::fromRgbF(1, 1, 1), 0.03, 0.97, 0.97, 0.97},
        {"black: zero reads as 0.06 and lightens", QColor::fromRgbF(0, 0, 0), 0.03, 0.09, 0.09, 0.09},
        {"red decides alone", QColor::fromRgbF(1, 0, 0), 0.03, 0.97, 0.03, 0.03},
        {"red of exactly 0.5 lightens", QColor::fromRgbF(0.5, 0.5, 0.5), 0.03, 0.53, 0.53, 0.53},
        {"above 1 becomes 0.97", QColor::fromRgbF(0.4, 0.99, 0.2), 0.03, 0.43, 0.97, 0.23},
        {"below 0 becomes 0", QColor::fromRgbF(0.9, 0.1, 0.02), 0.2, 0.7, 0.0, 0.0},
        {"alpha is dropped", QColor::fromRgbF(1, 1, 1, 0.3f), 0.024, 0.976, 0.976, 0.976},
    };
    for (const Row &row : rows)
        expectRgb(QMRMarkdownHighlightStyle::colorByColorAddFloat(row.amount, row.input), row.r, row.g, row.b,
                  row.name);
    // The current-line colour uses the same shift with the amount 0.03: white goes from 1 to 0.97.
    expectRgb(QMRMarkdownHighlightStyle::currentLineBackgroundColorByColor(Qt::white), 0.97, 0.97, 0.97, "0.03");
}

TEST(QMRMarkdownHighlightStyleColors, UnsetColoursReadTheirFallbacks)
{
    QMRMarkdownHighlightStyle style;
    // A new style starts with real white and black, which differ from unset: the named fallbacks
    // come into play once an invalid colour has been set.
    EXPECT_EQ(style.bgColor(), QColor(Qt::white));
    EXPECT_EQ(style.color(), QColor(Qt::black));
    EXPECT_FALSE(style.caretColor().isValid());
    EXPECT_FALSE(style.macOSAppTabBgColor().isValid());

    // Background and text fall back to the named colours of the appearance in use.
    style.setBgColor({});
    style.setColor({});
    EXPECT_EQ(style.bgColor(), ThemeNamedColors::color("theme-bgColor", false));
    EXPECT_EQ(style.color(), ThemeNamedColors::color("theme-color", false));
    EXPECT_EQ(style.iOSAppRowTitleColor(), ThemeNamedColors::color("theme-iOSAppRowTitleColor", false));
    // The source is shared by the whole process, so it has to be reset before this test ends or
    // later tests would read the dark colours.
    ThemeNamedColors::setDarkAppearanceSource([] { return true; });
    EXPECT_EQ(style.bgColor(), ThemeNamedColors::color("theme-bgColor", true));
    // Guards the check before it: if both appearances had the same colour, a switch that did
    // nothing would pass.
    EXPECT_NE(style.bgColor(), ThemeNamedColors::color("theme-bgColor", false));
    ThemeNamedColors::setDarkAppearanceSource({});

    // The current-line colour is derived from the background once and then kept.
    style.setBgColor(Qt::black);
    // Black reads as 0.06 per channel and is lightened by 0.03, giving 0.09. This first read also
    // stores the value, which is why the new background below does not change it.
    expectRgb(style.currentLineBgColor(), 0.09, 0.09, 0.09, "derived");
    style.setBgColor(Qt::white);
    expectRgb(style.currentLineBgColor(), 0.09, 0.09, 0.09, "kept");
    // Setting an invalid colour drops the stored value, so the next read derives it from the
    // background of that moment: 1 - 0.03 = 0.97.
    style.setCurrentLineBgColor({});
    expectRgb(style.currentLineBgColor(), 0.97, 0.97, 0.97, "derived again");
}

TEST(QMRMarkdownHighlightStyleColors, SelectedRowColourReadsAtQuarterAlpha)
{
    QMRMarkdownHighlightStyle style;
    style.setColorOf(Field::IOSAppRowSelectedBGColor, QColor(0x12, 0x34, 0x56));
    // The colour is set opaque and the quarter alpha is added on reading. rgb() leaves alpha out,
    // so the last check compares the channels alone.
    const QColor read = style.iOSAppRowSelectedBGColor();
    EXPECT_NEAR(read.alphaF(), 0.25, 0.002);
    EXPECT_EQ(read.rgb(), QColor(0x12, 0x34, 0x56).rgb());
}

TEST(QMRMarkdownHighlightStyleLayout, MinimumLineHeightFollowsFontAndLineSpace)
{
    QMRMarkdownHighlightStyle style;
    style.setDefaultFont(dejaVu("DejaVu Sans", 16));
    // The height is the point size, plus a third of it, plus the line space, with 2 standing in
    // while no line space is set: 16 + 5.333 + 2 = 23.333.
    EXPECT_NEAR(style.paragraphStyle().minimumLineHeight, 23.333, 0.001);
    EXPECT_EQ(style.paragraphStyle().lineSpacing, 0.0);

    style.setDefaultFont(dejaVu("DejaVu Sans", 13));
    style.setLineSpace(4);
    // With a line space of 4 that value takes the place of the 2: 13 + 4.333 + 4 = 21.333.
    EXPECT_NEAR(style.paragraphStyle().minimumLineHeight, 21.333, 0.001);
    EXPECT_EQ(style.paragraphStyle().lineSpacing, 4.0);

    // Unset, the font is the system font at 13 pt.
    QMRMarkdownHighlightStyle fresh;
    EXPECT_EQ(fresh.defaultFont().pointSizeF(), 13.0);
    EXPECT_NEAR(fresh.paragraphStyle().minimumLineHeight, 13 + 13 / 3.0 + 2, 0.001);
}

class QMRMarkdownHighlightStyleFormats : public ::testing::Test
{
protected:
    // The three fonts differ in family and size, so the font found in a format shows which of them
    // it was built from.
    void SetUp() override
    {
        m_style.setDefaultFont(dejaVu("DejaVu Sans", 16));
        m_style.setTitleFont(dejaVu("DejaVu Serif", 20));
        m_style.setCodeFont(dejaVu("DejaVu Sans Mono", 14));
    }

    QMRMarkdownHighlightStyle m_style;
};

TEST_F(QMRMarkdownHighlightStyleFormats, EmptyItemGivesEmptyFormatAndFlagsMapToAttributes)
{
    // An item with nothing set must add no property at all, since a property in the format would
    // override what the text already has.
    EXPECT_TRUE(m_style.fetchAttributeDicWithNodeType(26, QMRMarkdownHighlightStyleItem()).properties().isEmpty());

    QMRMarkdownHighlightStyleItem decorated;
    decorated.setColor(QColor(0x0595bf));
    decorated.setIsUnderlineStyle(true);
    decorated.setIsStrikethroughStyle(true);
    const QTextCharFormat format = m_style.fetchAttributeDicWithNodeType(25, decorated);
    EXPECT_EQ(format.foreground().color(), QColor(0x0595bf));
    EXPECT_EQ(format.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_TRUE(format.fontStrikeOut());
    // Without a trait the highlighter's own font stays.
    EXPECT_FALSE(format.hasProperty(QTextFormat::FontFamilies));
    EXPECT_FALSE(format.hasProperty(QTextFormat::FontWeight));

    // A trait needs a whole font to carry it, so a bold item without colour brings in the default
    // font with its family and size.
    const QTextCharFormat bold = m_style.fetchAttributeDicWithNodeType(27, *item({}, true));
    EXPECT_EQ(bold.font().family(), "DejaVu Sans");
    EXPECT_TRUE(bold.font().bold());
    EXPECT_FALSE(bold.font().italic());
    EXPECT_EQ(bold.font().pointSizeF(), 16);
}

TEST_F(QMRMarkdownHighlightStyleFormats, SeveralFontsModeGivesHeadingsAndCodeTheirFonts)
{
    // Outside the mode a heading keeps the default font.
    EXPECT_EQ(m_style.fetchAttributeDicWithNodeType(10, *item({}, true, true)).font().family(), "DejaVu Sans");

    m_style.setIsUseMutilFonts(true);
    // The traits are laid over the title font and leave its family and its 20 points alone.
    const QTextCharFormat heading = m_style.fetchAttributeDicWithNodeType(10, *item(Qt::red, true, true));
    EXPECT_EQ(heading.font().family(), "DejaVu Serif");
    EXPECT_EQ(heading.font().pointSizeF(), 20);
    EXPECT_TRUE(heading.font().bold());
    EXPECT_TRUE(heading.font().italic());
    EXPECT_EQ(heading.foreground().color(), QColor(Qt::red));

    // These types take the code font even from an empty item, and without bold. 100000 here and
    // 99999 below mark the two sides of the boundary.
    for (const quint64 codeType : {7ULL, 18ULL, 23ULL, 100000ULL, 100002ULL}) {
        const QTextCharFormat code = m_style.fetchAttributeDicWithNodeType(codeType, *item());
        EXPECT_EQ(code.font().family(), "DejaVu Sans Mono") << codeType;
        EXPECT_FALSE(code.font().bold()) << codeType;
    }
    // 99999 is no code token, and emphasis is no code: no font without a trait.
    EXPECT_FALSE(m_style.fetchAttributeDicWithNodeType(99999, *item()).hasProperty(QTextFormat::FontFamilies));
    EXPECT_TRUE(m_style.fetchAttributeDicWithNodeType(26, *item()).properties().isEmpty());
}

TEST_F(QMRMarkdownHighlightStyleFormats, LinksShowThePointingHand)
{
    // No link style is stored yet, so the format is empty, but the cursor does not depend on one.
    QMRMarkdownHighlightStyle::LinkStyleAttributes plain = m_style.linkStyleAttributes();
    EXPECT_EQ(plain.cursor, Qt::PointingHandCursor);
    EXPECT_TRUE(plain.format.properties().isEmpty());

    m_style.dicStyles().insert(28, item(QColor(0x0000ee)));
    const QMRMarkdownHighlightStyle::LinkStyleAttributes link = m_style.linkStyleAttributes();
    EXPECT_EQ(link.format.foreground().color(), QColor(0x0000ee));
    // The item has just a colour, yet the link format also carries the default font, unlike the
    // plain format lookup, which adds a font for a trait or a special type.
    EXPECT_EQ(link.format.font().family(), "DejaVu Sans");
    EXPECT_EQ(link.cursor, Qt::PointingHandCursor);
}

TEST(QMRMarkdownHighlightStyleEditing, EditorListHoldsTheStylesOwnItems)
{
    QMRMarkdownHighlightStyle style;
    const auto h1 = item(Qt::blue, true);
    style.dicStyles().insert(10, h1);
    style.setCaretColor(Qt::red);

    const auto items = style.fetchEditorThemeStyleItems();
    // Six editor colours come first, then the 31 elements: 6 + 31 = 37. Index 6 is therefore the
    // first element and index 36 the last.
    ASSERT_EQ(items.size(), 37);
    const QStringList colourKeys{"editor-color",     "editor-bgColor",        "editor-currentLineBgColor",
                                 "editor-caretColor", "editor-selectionColor", "editor-selectionBgColor"};
    for (int i = 0; i < colourKeys.size(); ++i)
        EXPECT_EQ(items.at(i)->keyName(), colourKeys.at(i));
    EXPECT_EQ(items.at(1)->color(), QColor(Qt::white));
    expectRgb(items.at(2)->color(), 0.97, 0.97, 0.97, "current line carries its derived value");
    EXPECT_EQ(items.at(3)->color(), QColor(Qt::red));
    // The selection colour has no fallback, so it is listed without a colour; the current line
    // above shows its derived one.
    EXPECT_FALSE(items.at(4)->hasColor());
    // The pointer itself is compared: the list holds the style's own item, not a copy. Its key
    // name was not set by this test, so listing the items fills it in.
    EXPECT_EQ(items.at(6).get(), h1.get());
    EXPECT_EQ(items.at(6)->keyName(), "h1");
    EXPECT_EQ(items.at(36)->keyName(), "codeblock-comment");
    EXPECT_EQ(style.fetchEditorThemeStyleItemsByAppType(0).size(), 37);

    // Editing an element item edits the style at once.
    items.at(6)->setColor(Qt::green);
    EXPECT_EQ(style.styleItemForNodeType(10)->color(), QColor(Qt::green));

    // A theme without "h3" lists an empty item; applying the list gives it an empty style.
    const auto h3 = items.at(8);
    // Index 8 is 6 colours plus two headings. The item exists in the list while the style still
    // has no entry for type 12.
    EXPECT_EQ(h3->keyName(), "h3");
    EXPECT_FALSE(style.styleItemForNodeType(12));
    items.at(1)->setColor(Qt::black);
    // An invalid colour is applied like any other value, so it clears the red caret set earlier.
    items.at(3)->setColor({});
    style.setupEditorThemeWithStyleItemsArr(items);
    // Applying the list stores the listed items themselves, so the style grows from one entry to
    // one for each of the 31 elements.
    EXPECT_EQ(style.styleItemForNodeType(12).get(), h3.get());
    EXPECT_EQ(style.dicStyles().size(), 31);
    EXPECT_TRUE(style.fetchAttributeDicWithNodeType(12, *h3).properties().isEmpty());
    EXPECT_EQ(style.bgColor(), QColor(Qt::black));
    EXPECT_FALSE(style.caretColor().isValid());

    // Unknown keys are ignored; elements not named keep their styles.
    auto stray = item(Qt::yellow);
    stray->setKeyName("app-tab-bgColor");
    // A list may hold a single item: the setup call changes what the keys name and does not reset
    // the rest.
    style.setupEditorThemeWithStyleItemsArr({stray});
    EXPECT_FALSE(style.macOSAppTabBgColor().isValid());
    EXPECT_EQ(style.dicStyles().size(), 31);
}

TEST(QMRMarkdownHighlightStyleEditing, ChromeListsAndApplyingThem)
{
    QMRMarkdownHighlightStyle style;
    const auto desktop = style.fetchAppThemeStyleItems();
    // The desktop list has 4 entries. The list for app type 0 starts with them and goes on with 10
    // more, which makes 14, so index 4 is the first one after the desktop part.
    ASSERT_EQ(desktop.size(), 4);
    EXPECT_EQ(desktop.at(0)->keyName(), "app-2col-bgColor");
    EXPECT_EQ(desktop.at(3)->keyName(), "app-tab-borderColor");
    EXPECT_FALSE(desktop.at(0)->hasColor());

    const auto all = style.fetchAppThemeStyleItemsByAppType(0);
    ASSERT_EQ(all.size(), 14);
    EXPECT_EQ(all.at(4)->keyName(), "app-icon-color");
    EXPECT_EQ(all.at(13)->keyName(), "app-row-info-color");
    // Phone chrome colours carry their named fallbacks.
    EXPECT_EQ(all.at(11)->color(), ThemeNamedColors::color("theme-iOSAppRowTitleColor", false));

    desktop.at(2)->setColor(QColor(0x223344));
    all.at(11)->setColor(QColor(0x556677));
    auto editorKey = item(Qt::red);
    editorKey->setKeyName("editor-bgColor");
    // Items from both lists can be mixed in one call because they are matched by key name, not by
    // position. The editor key does not belong to this group, so the background stays white.
    style.setupAppThemeWithStyleItemsArr({desktop.at(2), all.at(11), editorKey});
    EXPECT_EQ(style.macOSAppTabBgColor(), QColor(0x223344));
    EXPECT_EQ(style.iOSAppRowTitleColor(), QColor(0x556677));
    EXPECT_EQ(style.bgColor(), QColor(Qt::white));
}

TEST(QMRMarkdownHighlightStyleElements, ElementListIsFixed)
{
    // Names and numbers are checked together with their positions, because the editor list relies
    // on this order for its entries from index 6 on.
    const auto elements = QMRMarkdownHighlightStyle::styleElementsDataArr();
    ASSERT_EQ(elements.size(), 31u);
    EXPECT_STREQ(elements[0].name, "h1");
    EXPECT_EQ(elements[11].nodeType, 31u);
    EXPECT_STREQ(elements[17].name, "ol");
    EXPECT_EQ(elements[17].nodeType, 3u);
    EXPECT_EQ(elements[30].nodeType, 100002u);
    EXPECT_EQ(QMRMarkdownHighlightStyle::nodeTypeOfElementName("codeblock-keyword"), 100008u);
    // An unknown name gives an empty answer that tests as false, so callers must check it before
    // using the number.
    EXPECT_FALSE(QMRMarkdownHighlightStyle::nodeTypeOfElementName("h7"));
}

} // namespace
