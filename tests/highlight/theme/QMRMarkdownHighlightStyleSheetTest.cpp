/*
 * Checks how a style's colours and numbered element styles become a style sheet and a formatted
 * sample text. The tests either fill the style by hand through dicStyles() or give it a theme text
 * made of JSON, a separator line and CSS, then compare the results. The fixture redirects the
 * resource root before a test body runs, because the generated sheet starts from a base sheet
 * found there.
 */
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "highlight/theme/ThemeTestSupport.h"

#include "common/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using velto::test::ThemeFolders;

// Stands on its own line between the JSON head and the CSS of a theme text; here it is 45 equals
// signs.
const QString kSeparator(45, QLatin1Char('='));

// A file that cannot be opened gives a null string, so a missing fixture shows up as a failed
// comparison with empty text, not as an error of its own.
QString fixtureText(const QString &relative)
{
    QFile file(velto::test::fixturePath(relative));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// An invalid colour, written {} at the call, makes an item that carries just its traits.
QMRMarkdownHighlightStyleItemPtr item(const QColor &color, bool bold = false, bool italic = false)
{
    auto styleItem = std::make_shared<QMRMarkdownHighlightStyleItem>();
    styleItem->setColor(color);
    styleItem->setIsBoldStyle(bold);
    styleItem->setIsItalicStyle(italic);
    return styleItem;
}

class QMRMarkdownHighlightStyleSheet : public ::testing::Test
{
protected:
    ThemeFolders m_folders{velto::test::fixturePath("highlight/themes")};
};

TEST_F(QMRMarkdownHighlightStyleSheet, GeneratedFromTheBaseSheetAndTheThemeColours)
{
    QMRMarkdownHighlightStyle style;
    style.setBgColor(Qt::white);
    style.setColor(QColor(0x333333));
    // This item is bold but has no colour, which is why the placeholder values below hold no "h1"
    // entry.
    style.dicStyles().insert(10, item({}, true));
    style.dicStyles().insert(11, item(QColor(0x0595bf)));
    style.dicStyles().insert(100002, item(QColor(0x999999)));
    style.buildCSSContentByEditorTheme();
    EXPECT_EQ(style.cssContent(), fixtureText("highlight/themes/expected-white.css"));

    const QMap<QString, QString> values = style.cssColorPlaceholderValues();
    EXPECT_EQ(values.value("inlineCodeBG"), "f8f8f8");
    EXPECT_EQ(values.value("blockCodeBG"), "f8f8f8");
    EXPECT_EQ(values.value("h1Line"), "e8e8e8");
    EXPECT_EQ(values.value("tableTHBG"), "e8e8e8");
    EXPECT_EQ(values.value("tableBorder"), "bababa");
    EXPECT_EQ(values.value("tableBG"), "ffffff");
    EXPECT_FALSE(values.contains("h1"));
    EXPECT_EQ(values.size(), 2 + 10 + 2);
}

TEST_F(QMRMarkdownHighlightStyleSheet, ThemeTextChoosesGeneratedOrOwnCss)
{
    // The %1 is filled by arg() with the bare word true or false, so the flag arrives as a JSON
    // boolean and not as a string.
    const QString json = R"({"editor": {"bgColor": "000000", "color": "ffffff"}, "isAutoGenCSS": %1})";
    QMRMarkdownHighlightStyle style;
    // The own CSS is trimmed at both ends when it stands alone: the blank lines and the two spaces
    // around the rule are gone from the result.
    ASSERT_TRUE(style.readStyleDataWithThemeContent(json.arg("false") + "\n" + kSeparator + "\n\n  p { x: y; }  \n\n"));
    EXPECT_EQ(style.cssContent(), "p { x: y; }");

    ASSERT_TRUE(style.readStyleDataWithThemeContent(json.arg("true") + "\n" + kSeparator + "\np { x: y; }"));
    EXPECT_TRUE(style.cssContent().startsWith("body { background: #000000; color: #ffffff; }"));
    // A placeholder without a known value stays in the sheet as it was written, and the own CSS
    // follows the generated part.
    EXPECT_TRUE(style.cssContent().endsWith(".unknown { color: #$$unknownKeyColor$$; }\n\np { x: y; }"));
    EXPECT_EQ(style.cssCustomContent(), "p { x: y; }");
}

TEST_F(QMRMarkdownHighlightStyleSheet, CssOffDoesNotReadTheBaseSheet)
{
    // A resource root without base.css: the generated sheet would be empty, the own CSS is not.
    QTemporaryDir empty;
    // This second object replaces the roots set by the fixture. It is declared after the temporary
    // folder, so it is destroyed first and the folder outlives its use as a root.
    ThemeFolders noBase(empty.path());
    QMRMarkdownHighlightStyle style;
    ASSERT_TRUE(style.readStyleDataWithThemeContent("{}\n" + kSeparator + "\np {}"));
    EXPECT_EQ(style.cssContent(), "p {}");
    ASSERT_TRUE(style.readStyleDataWithThemeContent("{\"isAutoGenCSS\": true}\n" + kSeparator + "\np {}"));
    // The generated part is empty, but the newline that joins it to the own CSS remains at the
    // front.
    EXPECT_EQ(style.cssContent(), "\np {}");
}

// The format of the range starting at `start` with `length`, after the whole-text base range.
const QTextLayout::FormatRange *rangeAt(const QList<QTextLayout::FormatRange> &formats, qsizetype start,
                                        qsizetype length)
{
    // The result points into the caller's list, so that list must stay alive and unchanged while
    // the pointer is used.
    for (qsizetype i = 1; i < formats.size(); ++i) {
        if (formats.at(i).start == start && formats.at(i).length == length)
            return &formats.at(i);
    }
    return nullptr;
}

TEST_F(QMRMarkdownHighlightStyleSheet, SamplePaintsTitleStrongEmphasisAndLink)
{
    QMRMarkdownHighlightStyle style;
    // The name given here becomes the title line of the sample; the colours and element styles are
    // then replaced so that the expected ranges depend on nothing loaded.
    style.readStyleDataWithName("Sample Theme");
    style.setColor(QColor(0x222222));
    style.dicStyles().clear();
    style.dicStyles().insert(10, item(QColor(0x110000), true));
    style.dicStyles().insert(27, item(QColor(0x220000), true));
    style.dicStyles().insert(26, item(QColor(0x330000), false, true));
    style.dicStyles().insert(28, item(QColor(0x440000)));
    style.dicStyles().insert(31, item(QColor(0x550000)));

    const QMRMarkdownHighlightStyle::ThemeSample sample = style.themeSampleAttributeString();
    EXPECT_TRUE(sample.text.startsWith("# Sample Theme\nLorem **ipsum dolor** sit amet, *consectetur* adipiscing"));
    EXPECT_TRUE(sample.text.endsWith("imperdiet luctus. "));
    EXPECT_EQ(sample.paragraphStyle, style.paragraphStyle());
    // One base range over the whole text, plus title, strong, emphasis, link and link destination:
    // 1 + 5 = 6.
    ASSERT_EQ(sample.formats.size(), 6);
    EXPECT_EQ(sample.formats.at(0).start, 0);
    EXPECT_EQ(sample.formats.at(0).length, sample.text.size());
    EXPECT_EQ(sample.formats.at(0).format.foreground().color(), QColor(0x222222));

    // Looks a piece up by its first occurrence and returns its format by value. It reports a
    // missing range with ADD_FAILURE because the ASSERT macros return without a value, which a
    // lambda returning a format does not allow.
    const auto expectRange = [&](const QString &piece, const QColor &color) -> QTextCharFormat {
        const auto *range = rangeAt(sample.formats, sample.text.indexOf(piece), piece.size());
        if (!range) {
            ADD_FAILURE() << "no range over " << piece.toStdString();
            return {};
        }
        EXPECT_EQ(range->format.foreground().color(), color) << piece.toStdString();
        return range->format;
    };
    EXPECT_TRUE(expectRange("# Sample Theme", QColor(0x110000)).font().bold());
    expectRange("**ipsum dolor**", QColor(0x220000));
    EXPECT_TRUE(expectRange("*consectetur*", QColor(0x330000)).font().italic());
    const qsizetype link = sample.text.indexOf("[volutpat](");
    // One past the closing bracket, so that the length taken from link includes the bracket.
    const qsizetype destinationEnd = sample.text.indexOf(')', link) + 1;
    expectRange(sample.text.mid(link, destinationEnd - link), QColor(0x440000));
    // "[volutpat]" is 10 characters long, so the destination range starts at the opening round
    // bracket and overlaps the end of the link range.
    expectRange(sample.text.mid(link + 10, destinationEnd - link - 10), QColor(0x550000));

    // Without a destination style the whole link takes the link style; without a heading style
    // the title keeps the text colour.
    style.dicStyles().remove(31);
    style.dicStyles().remove(10);
    const QMRMarkdownHighlightStyle::ThemeSample plain = style.themeSampleAttributeString();
    // The base range, strong, emphasis and one link range are left: 6 - 2 = 4.
    ASSERT_EQ(plain.formats.size(), 4);
    EXPECT_TRUE(rangeAt(plain.formats, link, destinationEnd - link));
    // 14 is the length of "# Sample Theme", the range that had the heading style before.
    EXPECT_FALSE(rangeAt(plain.formats, 0, 14));
}

} // namespace
