/*
 * Checks how a theme style is parsed from text, written back, found by name and saved to disk. A
 * theme text is a JSON object, a separator line and CSS; the first tests feed such strings to the
 * reader or compare what the writer produces. The lookup tests put files in the user's light and
 * dark folders and load them by name, so they depend on a ThemeFolders object being alive before a
 * file is written or a style loaded. Files that must stay unchanged are hashed before and after a
 * save attempt. The last test follows preference changes through to the style chosen for PDF
 * export.
 */
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "highlight/theme/ThemeSelection.h"
#include "highlight/theme/ThemeTestSupport.h"

#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Field = QMRMarkdownHighlightStyle::ColorField;
using velto::test::ThemeFolders;
using velto::test::sha1Of;
using velto::test::styleNamed;

// The line of 45 equals signs that divides JSON from CSS. The reader tests and the layout test
// share it, so both sides are held to the same length.
const QString kSeparator(45, QLatin1Char('='));

// Puts one blank line on each side of the separator. The writer puts three there, so the reader
// has to accept both spacings.
QString themeText(const QByteArray &json, const QString &css)
{
    return QString::fromUtf8(json) + QStringLiteral("\n\n") + kSeparator + QStringLiteral("\n\n") + css;
}

// A failed read becomes an empty string, which the theme reader rejects, so a caller that asserts
// on the parse stops there.
QString readText(const QString &path)
{
    return QMRData::readTextDetectingEncoding(path).value_or(QString());
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(const QColor &color)
{
    // Undoes the sRGB transfer curve for one channel in 0 to 1: linear near black, a power curve
    // above. The weights below apply to linear light only and add up to 1, so white gives 1 and
    // black gives 0.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// Taking max and min makes the order of the arguments irrelevant. Results run from 1 for equal
// luminance to 21 for black on white, (1 + 0.05) / (0 + 0.05).
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList builtInThemeNames()
{
    return QMRData::defaultThemeLightLists() + QMRData::defaultThemeDarkLists();
}

// Loads each listed name through the normal lookup. A missing or broken file would still yield a
// usable style, so the fallback flag, the error and the warnings are checked before the contents.
TEST(QMRMarkdownHighlightStyleText, EveryBuiltInThemeReadsCleanlyRoundTripsAndIsReadable)
{
    ThemeFolders folders;
    for (const QString &name : builtInThemeNames()) {
        SCOPED_TRACE(name.toStdString());
        const QMRMarkdownHighlightStyle style = styleNamed(name);
        EXPECT_FALSE(style.isFallback());
        EXPECT_TRUE(style.lastLoadError().isEmpty()) << style.lastLoadError().toStdString();
        EXPECT_TRUE(style.lastLoadWarnings().isEmpty()) << style.lastLoadWarnings().join("; ").toStdString();
        EXPECT_EQ(style.dicStyles().size(), 31);
        // 4.5 is the WCAG AA minimum for normal-size text.
        EXPECT_GE(contrastRatio(style.color(), style.bgColor()), 4.5);

        QMRMarkdownHighlightStyle reread;
        // Asserted, because after a failed read the comparisons below would run against a default
        // style and only add noise.
        ASSERT_TRUE(reread.readStyleDataWithThemeContent(style.themeToStringContent()));
        EXPECT_EQ(reread.themeData(), style.themeData());
        EXPECT_EQ(reread.cssContent(), style.cssContent());
    }
    // Each list name has its file in its own folder, and nothing else is shipped.
    EXPECT_EQ(QMRData::applicationThemesFetchThemeNamesByURL(QMRData::applicationThemesLightAppAssetURL()).size(),
              QMRData::defaultThemeLightLists().size());
    EXPECT_EQ(QMRData::applicationThemesFetchThemeNamesByURL(QMRData::applicationThemesDarkAppAssetURL()).size(),
              QMRData::defaultThemeDarkLists().size());
}

TEST(QMRMarkdownHighlightStyleText, WrittenTextHasTheFileLayout)
{
    QMRMarkdownHighlightStyle style;
    style.setCssCustomContent("p { margin: 0; }");
    style.setColorOf(Field::IOSAppRowSelectedBGColor, QColor(0x102030));
    // Node type 28 is written under the key "link". The item is left at its defaults, so the
    // object below shows what an unstyled element looks like: an empty colour and four false
    // flags.
    style.dicStyles().insert(28, std::make_shared<QMRMarkdownHighlightStyleItem>());
    const QString text = style.themeToStringContent();
    EXPECT_TRUE(text.startsWith("{\n"));
    // Four line ends on each side of the separator make three blank lines.
    EXPECT_TRUE(text.contains("\n}\n\n\n\n" + kSeparator + "\n\n\n\np { margin: 0; }"));
    EXPECT_TRUE(text.endsWith("p { margin: 0; }"));

    const QJsonObject dic = style.themeData();
    const QJsonObject editor = dic.value("editor").toObject();
    // All 20 colour keys are written whether or not a colour is set; the caret colour below keeps
    // its key with an empty string.
    EXPECT_EQ(editor.size(), 20);
    EXPECT_EQ(editor.value("bgColor").toString(), "ffffff");
    EXPECT_EQ(editor.value("currentLineBgColor").toString(), "f7f7f7");
    EXPECT_EQ(editor.value("caretColor").toString(), "");
    // Alpha is not written: the selected row colour goes out opaque.
    EXPECT_EQ(editor.value("app-row-selected-bgColor").toString(), "102030");
    EXPECT_EQ(dic.value("isAutoGenCSS"), QJsonValue(false));
    EXPECT_EQ(dic.value("link").toObject(),
              (QJsonObject{{"color", ""}, {"isBold", false}, {"isItalic", false}, {"isUnderline", false},
                           {"isStrikethrough", false}}));
    // An element without an entry in dicStyles gets no key at all, unlike an unset editor colour.
    EXPECT_FALSE(dic.contains("h1"));
}

TEST(QMRMarkdownHighlightStyleText, ReadingCases)
{
    ThemeFolders folders;
    QMRMarkdownHighlightStyle style;
    // These values differ from what a fresh style holds, so the first read can show what it keeps
    // and what it drops. Node type 10 is the "h1" element and 11 is "h2".
    style.setBgColor(QColor(0x123456));
    style.setCaretColor(Qt::red);
    style.dicStyles().insert(10, std::make_shared<QMRMarkdownHighlightStyleItem>());

    // An empty object: colours kept, element styles gone, CSS taken as it stands.
    ASSERT_TRUE(style.readStyleDataWithThemeContent(themeText("{}", "  p { color: red; }\n")));
    EXPECT_TRUE(style.dicStyles().isEmpty());
    EXPECT_EQ(style.bgColor(), QColor(0x123456));
    EXPECT_FALSE(style.isAutoGenCSS());
    // White space around the CSS is trimmed: the two leading spaces and the final line end are
    // gone.
    EXPECT_EQ(style.cssCustomContent(), "p { color: red; }");
    // With the generated sheet switched off, the effective CSS is just the custom part.
    EXPECT_EQ(style.cssContent(), "p { color: red; }");

    // Only the first separator divides; a second one belongs to the CSS.
    ASSERT_TRUE(style.readStyleDataWithThemeContent(themeText("{}", "a {}\n" + kSeparator + "\nb {}")));
    EXPECT_EQ(style.cssCustomContent(), "a {}\n" + kSeparator + "\nb {}");

    // An "editor" object sets all colours: a missing caret colour clears it, a missing current
    // line colour is derived; "h1" that is no object styles nothing.
    ASSERT_TRUE(style.readStyleDataWithThemeContent(
        themeText(R"({"editor": {"bgColor": "000000", "color": "eeeeee"}, "h1": "0000ff",
                      "h2": {"color": "ff0000", "isBold": true}, "nope": {"color": "00ff00"}})",
                  "")));
    EXPECT_FALSE(style.caretColor().isValid());
    EXPECT_EQ(style.bgColor(), QColor(Qt::black));
    EXPECT_FALSE(style.styleItemForNodeType(10));
    ASSERT_TRUE(style.styleItemForNodeType(11));
    EXPECT_TRUE(style.styleItemForNodeType(11)->isBoldStyle());
    // Only "h2" remains. The unknown key "nope" is skipped, and neither it nor the string given
    // for "h1" produces a warning.
    EXPECT_EQ(style.dicStyles().size(), 1);
    EXPECT_TRUE(style.lastLoadWarnings().isEmpty());
    // Written again, the derived current-line colour is explicit.
    QMRMarkdownHighlightStyle saved;
    ASSERT_TRUE(saved.readStyleDataWithThemeContent(style.themeToStringContent()));
    // The background 000000 came without a current line colour, and 161616 is what was derived for
    // it.
    EXPECT_EQ(saved.themeData().value("editor").toObject().value("currentLineBgColor").toString(), "161616");

    // Written and read back, the selected row colour loses its alpha and reads at 0.25 again.
    style.setColorOf(Field::IOSAppRowSelectedBGColor, QColor(0x405060));
    ASSERT_TRUE(saved.readStyleDataWithThemeContent(style.themeToStringContent()));
    // QColor::rgb() reports an opaque value whatever the alpha, so this compares red, green and
    // blue only; alpha is checked next.
    EXPECT_EQ(saved.iOSAppRowSelectedBGColor().rgb(), QColor(0x405060).rgb());
    // The tolerance is about half of one 8-bit step (1/255 is about 0.0039). An alpha of 64/255,
    // about 0.2510, passes, while 63/255, about 0.2471, does not.
    EXPECT_NEAR(saved.iOSAppRowSelectedBGColor().alphaF(), 0.25, 0.002);

    // Colours that are not six hex digits read as the scanner reads them, and are listed.
    ASSERT_TRUE(style.readStyleDataWithThemeContent(
        themeText(R"({"editor": {"bgColor": "#ffffff", "color": "fff"}, "h1": {"color": "zz"}})", "")));
    // No hex digit can be read at the "#", so the value is 0, which is black. "fff" is read as the
    // number 0xfff and not as CSS shorthand for white, and "zz" gives 0 again.
    EXPECT_EQ(style.bgColor(), QColor(Qt::black));
    EXPECT_EQ(style.color(), QColor(0x000fff));
    EXPECT_EQ(style.styleItemForNodeType(10)->color(), QColor(Qt::black));
    EXPECT_EQ(style.lastLoadWarnings().size(), 3);
    EXPECT_TRUE(style.lastLoadWarnings().join("\n").contains("editor.bgColor"));
}

TEST(QMRMarkdownHighlightStyleText, EmptyCssWithGeneratedSheetEndsInOneLineEnd)
{
    ThemeFolders folders;
    QMRMarkdownHighlightStyle style;
    ASSERT_TRUE(style.readStyleDataWithThemeContent(themeText(R"({"isAutoGenCSS": true})", "")));
    QMRMarkdownHighlightStyle generated;
    generated.buildCSSContentByEditorTheme();
    // Without this check, two missing sheets could still satisfy the comparison below.
    ASSERT_FALSE(generated.cssContent().isEmpty());
    EXPECT_EQ(style.cssContent(), generated.cssContent() + "\n");
    EXPECT_TRUE(style.cssCustomContent().isEmpty());
}

TEST(QMRMarkdownHighlightStyleText, TextThatIsNoThemeLeavesTheStyleAsItWas)
{
    struct Row {
        const char *name;
        QString text;
        const char *reason;
    };
    // Each row fails on a different condition: no text, no separator between otherwise valid
    // halves, JSON cut inside a string, and JSON that parses but is an array.
    const Row rows[] = {
        {"empty", "", "empty"},
        {"no separator", "{}\n\np {}", "separator"},
        {"cut JSON", themeText(R"({"editor": {"bgColor": "000)", "p {}"), "not valid JSON"},
        {"JSON array", themeText("[1, 2]", "p {}"), "not a JSON object"},
    };
    for (const Row &row : rows) {
        QMRMarkdownHighlightStyle style;
        style.setBgColor(QColor(0x123456));
        style.setCssCustomContent("kept");
        // Snapshot taken after the distinctive values are set, so a read that changed some colours
        // before failing would show up.
        const QJsonObject before = style.themeData();
        QString error;
        EXPECT_FALSE(style.readStyleDataWithThemeContent(row.text, &error)) << row.name;
        EXPECT_TRUE(error.contains(row.reason)) << row.name << ": " << error.toStdString();
        EXPECT_EQ(style.themeData(), before) << row.name;
        EXPECT_EQ(style.cssCustomContent(), "kept") << row.name;
    }
}

class QMRMarkdownHighlightStyleLookup : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // ThemeFolders.
    ThemeFolders m_folders;
};

TEST_F(QMRMarkdownHighlightStyleLookup, BuiltInThemesComeFirstAndNeverSave)
{
    // Read straight from the file's path and not by name, which gives a reference that does not
    // depend on the lookup being tested.
    const QString builtInText = readText(ThemeFolders::builtInThemePath("Writer"));
    QMRMarkdownHighlightStyle expected;
    ASSERT_TRUE(expected.readStyleDataWithThemeContent(builtInText));

    // A user's theme named like a built-in one is never loaded, and never overwritten.
    const QString userWriter =
        m_folders.writeUserTheme("light", "Writer", themeText(R"({"editor": {"bgColor": "ff0000"}})", "").toUtf8());
    const auto userSha = sha1Of(userWriter);
    QMRMarkdownHighlightStyle writer = styleNamed("Writer");
    EXPECT_EQ(writer.styleName(), "Writer");
    EXPECT_FALSE(writer.isFallback());
    EXPECT_EQ(writer.themeData(), expected.themeData());
    EXPECT_FALSE(writer.saveToDisk().ok());
    EXPECT_EQ(sha1Of(userWriter), userSha);

    // A built-in theme without a user's file: nothing is written anywhere.
    QMRMarkdownHighlightStyle monokai = styleNamed("Monokai");
    EXPECT_FALSE(monokai.fetchCurrentCustomThemeFileURL().isValid());
    const velto::platform::Outcome saved = monokai.saveToDisk();
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().isEmpty());
    EXPECT_TRUE(QDir(m_folders.supportPath() + "/themes/dark").isEmpty());
}

// A name with no file is not an error: the style keeps the requested name, takes Yosemite's data,
// and reports only through isFallback(). The null name behaves the same way.
TEST_F(QMRMarkdownHighlightStyleLookup, UnknownNameLoadsYosemiteSilently)
{
    const QMRMarkdownHighlightStyle yosemite = styleNamed("Yosemite");
    for (const QString &name : {QStringLiteral("No Such Theme"), QString()}) {
        const QMRMarkdownHighlightStyle style = styleNamed(name);
        EXPECT_EQ(style.styleName(), name);
        EXPECT_TRUE(style.isFallback());
        EXPECT_TRUE(style.lastLoadError().isEmpty());
        EXPECT_EQ(style.themeData(), yosemite.themeData());
        EXPECT_EQ(style.cssContent(), yosemite.cssContent());
    }
}

TEST_F(QMRMarkdownHighlightStyleLookup, UserThemeLoadsEditsAndSaves)
{
    // Dark before light among the user's folders; the encoding comes from the byte-order mark.
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray utf16 = toUtf16(themeText(R"({"editor": {"bgColor": "202020"}, "h1": {"color": "ff8800"}})",
                                               "h1 { font-weight: 700; }"));
    const QString darkPath = m_folders.writeUserTheme("dark", "Mine", utf16);
    // The light copy has a white background, so picking the wrong folder would be visible in the
    // bgColor check.
    m_folders.writeUserTheme("light", "Mine", themeText(R"({"editor": {"bgColor": "ffffff"}})", "").toUtf8());

    QMRMarkdownHighlightStyle style = styleNamed("Mine");
    EXPECT_FALSE(style.isFallback());
    EXPECT_EQ(style.bgColor(), QColor(0x202020));
    EXPECT_EQ(style.cssContent(), "h1 { font-weight: 700; }");
    EXPECT_EQ(style.fetchCurrentCustomThemeFileURL(), QUrl::fromLocalFile(darkPath));

    // The returned item is shared with the style, so changing it here changes what saveToDisk()
    // writes.
    style.styleItemForNodeType(10)->setIsItalicStyle(true);
    style.setCssCustomContent("h1 { color: red; }");
    const velto::platform::Outcome saved = style.saveToDisk();
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
    const QMRMarkdownHighlightStyle reloaded = styleNamed("Mine");
    EXPECT_TRUE(reloaded.styleItemForNodeType(10)->isItalicStyle());
    EXPECT_EQ(reloaded.cssCustomContent(), "h1 { color: red; }");
    // Saved as UTF-8.
    QFile file(darkPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A UTF-16 file would begin with the bytes FF FE, so this also shows that no byte-order mark
    // is written.
    EXPECT_TRUE(file.readAll().startsWith("{\n"));
}

TEST_F(QMRMarkdownHighlightStyleLookup, SaveReportsAFailedWrite)
{
    const QString path = m_folders.writeUserTheme("light", "Mine", themeText("{}", "").toUtf8());
    QMRMarkdownHighlightStyle style = styleNamed("Mine");
    // A style that fell back refuses to save at all, so the failing write is only reached if the
    // file was really loaded.
    ASSERT_FALSE(style.isFallback());
    // A folder where the file was: the write fails (permission bits would not stop root).
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    const velto::platform::Outcome saved = style.saveToDisk();
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().contains("Mine")) << saved.error().toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(QMRMarkdownHighlightStyleLookup, BrokenFilesFallBackWithAnErrorAndStayUntouched)
{
    const QMRMarkdownHighlightStyle yosemite = styleNamed("Yosemite");
    struct Row {
        const char *name;
        QByteArray bytes;
        const char *reason;
    };
    // In the UTF-8 row, C3 opens a two-byte sequence but 28 is no continuation byte. Its JSON and
    // separator are valid, leaving the encoding as the only cause.
    const Row rows[] = {
        {"No Separator", "{\"editor\": {}}\n\np {}", "separator"},
        {"Cut JSON", themeText(R"({"editor": {"bgColor": "00)", "p {}").toUtf8(), "not valid JSON"},
        {"JSON Array", themeText("[]", "p {}").toUtf8(), "not a JSON object"},
        {"Invalid UTF-8", QByteArray("{}\n") + kSeparator.toUtf8() + "\np { content: \"\xC3\x28\"; }", "not valid text"},
        {"Empty", "", "empty"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = m_folders.writeUserTheme("light", row.name, row.bytes);
        const auto before = sha1Of(path);
        // Two empty optionals compare equal, so without this a file that could not be hashed would
        // pass as unchanged.
        ASSERT_TRUE(before.has_value());
        QMRMarkdownHighlightStyle style = styleNamed(row.name);
        EXPECT_EQ(style.styleName(), row.name);
        EXPECT_TRUE(style.isFallback());
        EXPECT_TRUE(style.lastLoadError().contains(path)) << style.lastLoadError().toStdString();
        EXPECT_TRUE(style.lastLoadError().contains(row.reason)) << style.lastLoadError().toStdString();
        EXPECT_EQ(style.themeData(), yosemite.themeData());
        EXPECT_EQ(style.cssContent(), yosemite.cssContent());
        EXPECT_EQ(sha1Of(path), before);
        // The user's file is found, but a style that fell back refuses to overwrite it.
        EXPECT_EQ(style.fetchCurrentCustomThemeFileURL(), QUrl::fromLocalFile(path));
        EXPECT_FALSE(style.saveToDisk().ok());
        EXPECT_EQ(sha1Of(path), before);
    }

    // A folder named like a theme file.
    const QString folder = m_folders.userThemePath("dark", "Folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    QMRMarkdownHighlightStyle fromFolder = styleNamed("Folder");
    EXPECT_TRUE(fromFolder.lastLoadError().contains(folder));
    EXPECT_TRUE(fromFolder.lastLoadError().contains("folder"));
    EXPECT_EQ(fromFolder.themeData(), yosemite.themeData());
    EXPECT_FALSE(fromFolder.saveToDisk().ok());
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // Names that could reach outside the theme folders name no file at all.
    const QString outside = m_folders.supportPath() + "/themes/Outside.veltotheme";
    // The name climbs out of the light folder, so the file lands directly in "themes". It is a
    // valid theme with a red background, and loading it would therefore show.
    m_folders.writeUserTheme("light", "../Outside", themeText(R"({"editor": {"bgColor": "ff0000"}})", "").toUtf8());
    ASSERT_TRUE(QFileInfo::exists(outside));
    const auto outsideSha = sha1Of(outside);
    // QStringLiteral takes its length from the literal, so the last name keeps its embedded null
    // and has five characters. Unlike an unknown name, these do set an error.
    for (const QString &name : {QStringLiteral("../Outside"), QStringLiteral("..\\Outside"), QStringLiteral(".hidden"),
                                QStringLiteral("a/b"), QStringLiteral("nul\u0000l")}) {
        QMRMarkdownHighlightStyle style = styleNamed(name);
        EXPECT_TRUE(style.isFallback()) << name.toStdString();
        EXPECT_TRUE(style.lastLoadError().contains("names no theme file")) << name.toStdString();
        EXPECT_EQ(style.themeData(), yosemite.themeData());
        EXPECT_FALSE(style.fetchCurrentCustomThemeFileURL().isValid());
        EXPECT_FALSE(style.saveToDisk().ok());
    }
    EXPECT_EQ(sha1Of(outside), outsideSha);
}

TEST(QMRMarkdownHighlightStylePdf, PdfExportLoadsTheChosenTheme)
{
    ThemeFolders folders;
    // The store and the center are declared before the preferences and the helper, so they are
    // destroyed after them.
    std::unique_ptr<velto::platform::UserDefaults> store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    MyPreferences prfs{*store, QStringLiteral("1.0"), center};
    QMRPlatformBaseHelper helper{prfs};
    folders.writeUserTheme("dark", "Night", themeText(R"({"editor": {"bgColor": "101010"}})", "").toUtf8());

    // Fresh preferences export with Writer.
    EXPECT_EQ(velto::highlight::fetchPdfExportStyle(helper, prfs).themeData(), styleNamed("Writer").themeData());
    // With type 2 the export follows the editor's theme: Night while dark themes are on, Yosemite
    // once they are off.
    prfs.setExportPDFStyleType(2);
    prfs.setIsDarkThemes(true);
    prfs.setEditorV4DarkThemeName("Night");
    const QMRMarkdownHighlightStyle night = velto::highlight::fetchPdfExportStyle(helper, prfs);
    EXPECT_EQ(night.styleName(), "Night");
    EXPECT_EQ(night.bgColor(), QColor(0x101010));
    prfs.setIsDarkThemes(false);
    EXPECT_EQ(velto::highlight::fetchPdfExportStyle(helper, prfs).styleName(), "Yosemite");
    // Choosing a theme by name takes effect at once, although the type was set to 2 above.
    prfs.setExportPDFStyleName("Monokai");
    EXPECT_EQ(velto::highlight::fetchPdfExportStyle(helper, prfs).styleName(), "Monokai");
}

} // namespace
