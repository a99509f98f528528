/*
 * Checks the colour strip, the style row and the theme editor window by driving the widgets and
 * reading back what they painted, hold or saved. ThemeEditorTest writes a user theme named Mine
 * and replaces the confirmation and file choosers, so no dialog waits for an answer. Tests that
 * need the window filled call open() first and then compare the theme file with bytes read
 * earlier, which separates edits that live only in the rows from those that were saved. Choosing a
 * scheme saves at once, while changing a row or importing a theme does not touch the file.
 */
#include "preferences/PreferencesTestSupport.h"

#include "editor/controller/QMREditorVC.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/views/QMRDynamicControllListView.h"
#include "platform/Files.h"
#include "preferences/themeeditor/QMRColorSchemeDataItem.h"
#include "preferences/themeeditor/QMREditThemeHelperColorView.h"
#include "preferences/themeeditor/QMREditThemeItemViewController.h"
#include "preferences/themeeditor/QMREditThemeWindowController.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using velto::platform::Files;
using velto::test::PreferencesTest;

namespace {

// Returns a marker for a file that cannot be opened, so a vanished file does not compare equal to
// an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ColourStripTest, BarsAndLabelsInAnImage)
{
    struct Case
    {
        int colours;
        int barWidth;
    };
    // The bars share the full width of 480 pixels: 16 bars of 30, or 20 bars of 24.
    for (const Case &c : {Case{16, 30}, Case{20, 24}}) {
        SCOPED_TRACE(c.colours);
        QMREditThemeHelperColorView view;
        QList<QColor> colours;
        for (int i = 0; i < c.colours; ++i)
            colours << QColor::fromHsv((i * 17) % 360, 200, 200);
        // A transparent colour must leave the white background visible, which is why white is
        // expected at index 1.
        colours[1] = Qt::transparent;
        view.setColorArr(colours);
        QImage image(480, 60, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view.drawInto(painter, image.size());
        painter.end();
        for (int i = 0; i < c.colours; ++i) {
            const QColor expected = i == 1 ? QColor(Qt::white) : colours[i];
            // Samples the middle of each bar, away from its edges: with a width of 30, bar 3 is
            // read at x = 105.
            EXPECT_EQ(image.pixelColor(i * c.barWidth + c.barWidth / 2, 10).rgb(), expected.rgb()) << i;
        }
        // Labels only under the first sixteen bars.
        const auto inked = [&](int bar) {
            for (int x = bar * c.barWidth; x < (bar + 1) * c.barWidth; ++x)
                for (int y = 42; y < 60; ++y)
                    if (image.pixelColor(x, y) != Qt::white)
                        return true;
            return false;
        };
        EXPECT_TRUE(inked(15));
        // With 16 bars of 30 pixels, bar 17 would begin at x = 510, outside the image, so this is
        // checked only for the longer list.
        if (c.colours > 16) {
            EXPECT_FALSE(inked(17));
        }
    }
    // Without colours there is no bar width to work out; drawing must leave the image as it is.
    QMREditThemeHelperColorView empty;
    QImage image(480, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    empty.drawInto(painter, image.size());
    painter.end();
    EXPECT_EQ(image.pixelColor(240, 30), QColor(Qt::white));
}

// Follows a colour both ways between the row and its item: setting the well updates the hex field
// and the item, and typing in the field updates the item. It then checks the two row layouts and
// the style buttons.
TEST(ThemeStyleRowTest, HexFieldAndWell)
{
    QMREditThemeItemViewController row;
    auto item = std::make_shared<QMRMarkdownHighlightStyleItem>();
    row.setStyleItem(item);
    // An item without a colour: empty field, the item holds the clear colour.
    EXPECT_TRUE(row.tbColor()->text().isEmpty());
    EXPECT_EQ(item->color().alpha(), 0);
    row.setWellColor(QColor(0x12, 0xab, 0xef));
    EXPECT_EQ(row.tbColor()->text(), "12abef");
    EXPECT_EQ(item->color(), QColor(0x12, 0xab, 0xef));
    row.tbColor()->clear();
    QTest::keyClicks(row.tbColor(), "00ff00");
    EXPECT_EQ(item->color(), QColor(0, 255, 0));
    // An empty text takes the colour away from the item altogether, and the well turns clear along
    // with it.
    row.controlTextDidChange(QString());
    EXPECT_FALSE(item->hasColor());
    EXPECT_EQ(row.wellColor().alpha(), 0);

    row.setIsColorOnly(true);
    EXPECT_EQ(row.lineSp()->width(), 224);
    EXPECT_TRUE(row.styleButton(0)->isHidden());
    row.setIsColorOnly(false);
    EXPECT_EQ(row.lineSp()->width(), 449);
    // Button 0 stands for bold and button 3 for strikethrough; italic is checked to show that a
    // click does not spill over to another style.
    row.styleButton(0)->click();
    row.styleButton(3)->click();
    EXPECT_TRUE(item->isBoldStyle());
    EXPECT_TRUE(item->isStrikethroughStyle());
    EXPECT_FALSE(item->isItalicStyle());
}

// Prepares the theme file before the editor exists and points the editor at the test's own
// preferences, notification centre and scheme folder. The window is not opened here, so a test can
// still read the original bytes first.
class ThemeEditorTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        m_file = writeUserTheme("Mine", false);
        m_editor = std::make_unique<QMREditThemeWindowController>();
        m_editor->setPrfs(m_prfs.get());
        m_editor->setNotificationCenter(&m_center);
        m_editor->setThemeYAMLDir(fixture("schemes"));
        m_editor->confirmReset = [] { return true; };
        // Tests hand their own paths to exportThemeToFile() and importThemeFile(), so the choosers
        // only have to keep dialogs from opening.
        m_editor->chooseImportFile = [] { return QString(); };
        m_editor->chooseExportFile = [](const QString &) { return QString(); };
    }
    void open()
    {
        // Read before opening, because the schemes can arrive after the call returns. A higher
        // number or a filled list tells that they are there, and choose() depends on them.
        const int generation = m_editor->schemeListGeneration();
        QString error;
        ASSERT_TRUE(m_editor->editingThemeWithName("Mine", &error)) << error.toStdString();
        QTRY_VERIFY(m_editor->schemeListGeneration() > generation || !m_editor->colourSchemesArr().isEmpty());
    }
    void choose(const QString &scheme)
    {
        QComboBox *popUp = m_editor->puThemeList();
        const int row = popUp->findText(scheme);
        ASSERT_GE(row, 0) << scheme.toStdString();
        // Setting the index from code does not emit QComboBox::activated, so the action is called
        // by hand.
        popUp->setCurrentIndex(row);
        m_editor->changeThemeTemplateAction();
    }

    QString m_file;
    std::unique_ptr<QMREditThemeWindowController> m_editor;
};

// Pins the layout in pixels. The second column starts at x = 224, the width of a colour-only row,
// and the element rows all start at x = 0, so a changed row size has to be carried over here.
TEST_F(ThemeEditorTest, RowsArePlacedInTwoColourColumnsThenOneElementColumn)
{
    open();
    EXPECT_EQ(m_editor->dicThemeItemVC().size(), 41);
    EXPECT_EQ(m_editor->editorThemeContainerView()->size(), QSize(470, 2596));
    const auto at = [&](const char *key) { return m_editor->dicThemeItemVC().value(key)->pos(); };
    EXPECT_EQ(at("app-2col-bgColor"), QPoint(0, 16));
    EXPECT_EQ(at("app-outlineView-bgColor"), QPoint(224, 16));
    EXPECT_EQ(at("app-tab-borderColor"), QPoint(224, 86));
    EXPECT_EQ(at("editor-color"), QPoint(0, 176));
    EXPECT_EQ(at("editor-selectionBgColor"), QPoint(224, 316));
    EXPECT_EQ(at("h1"), QPoint(0, 406));
    EXPECT_EQ(at("codeblock-comment"), QPoint(0, 2506));
    EXPECT_TRUE(m_editor->windowTitle().contains("Mine"));
    EXPECT_FALSE(m_editor->btnResetColor()->isEnabled());
}

TEST_F(ThemeEditorTest, ASchemeRecoloursSavesOnceAndResetRestoresTheBytes)
{
    const QByteArray original = readAll(m_file);
    open();
    // The light filter: only light schemes are offered.
    QStringList offered;
    // Starts at 1 because row 0 is not a scheme; it is the entry the list returns to after a
    // reset.
    for (int row = 1; row < m_editor->puThemeList()->count(); ++row)
        offered << m_editor->puThemeList()->itemText(row);
    EXPECT_TRUE(offered.contains("fixture-light.yaml"));
    EXPECT_FALSE(offered.contains("fixture-dark.yaml"));

    // A scheme brings no selection colour, so the old one is noted here and must still be in the
    // file afterwards.
    const QColor selection = m_editor->oldStyle().selectionColor();
    velto::test::PostCounter saved(m_center, kQMREditingThemeDidSaveNotification);
    choose("fixture-light.yaml");
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(m_editor->btnResetColor()->isEnabled());
    QMRMarkdownHighlightStyle written;
    written.readStyleDataWithName("Mine");
    EXPECT_EQ(written.bgColor(), QColor("#f8f8f8"));
    EXPECT_EQ(written.color(), QColor("#383838"));
    EXPECT_EQ(written.styleItemForNodeType(10)->color(), QColor("#7cafc2"));
    EXPECT_EQ(written.selectionColor(), selection);
    const QColor line = QMRMarkdownHighlightStyle::colorByColorAddFloat(0.03, QColor("#f8f8f8"));
    EXPECT_LE(std::abs(written.currentLineBgColor().red() - line.red()), 1); // stored as two hex digits
    EXPECT_LE(std::abs(written.currentLineBgColor().blue() - line.blue()), 1);
    // base06 and base07 colour nothing.
    const QString text = QString::fromUtf8(readAll(m_file));
    EXPECT_FALSE(text.contains("282828"));
    EXPECT_FALSE(text.contains("181818"));

    m_prfs->setIsDarkThemes(true);
    // The list is filtered by the light or dark preference and has to be rebuilt after the switch,
    // or the dark scheme would not be found.
    m_editor->setupColourSchemesUI();
    choose("missing-key-dark.yaml");
    written.readStyleDataWithName("Mine");
    // The colour this element got from the first scheme must not survive when the second lacks its
    // key. Either no item or an item without a colour is accepted.
    EXPECT_FALSE(written.styleItemForNodeType(10) && written.styleItemForNodeType(10)->hasColor());

    ASSERT_TRUE(m_editor->resetThemeNow());
    // Two schemes have been saved by now, so this also shows that reset goes back to the file as
    // it was when opened, not to the state before the latest scheme.
    EXPECT_EQ(readAll(m_file), original);
    EXPECT_EQ(m_editor->puThemeList()->currentIndex(), 0);
}

TEST_F(ThemeEditorTest, ASchemeWithoutColoursAppliesNothing)
{
    open();
    const QByteArray before = readAll(m_file);
    // Counts from before the choice, so a save announced during it would not be missed.
    velto::test::PostCounter saved(m_center, kQMREditingThemeDidSaveNotification);
    choose("unparsable.yaml");
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(readAll(m_file), before);
    EXPECT_FALSE(m_editor->lastError().isEmpty());
}

TEST_F(ThemeEditorTest, ExportWritesTheRowsWhileTheFileKeepsItsValues)
{
    open();
    const QByteArray before = readAll(m_file);
    // Changes the row only. The export must pick the new colour up from there, while the user's
    // file keeps its old value until something saves it.
    m_editor->dicThemeItemVC().value("h1")->setWellColor(QColor(0x11, 0x22, 0x33));
    const QString target = path("export/out.veltotheme");
    QDir().mkpath(path("export"));
    ASSERT_TRUE(m_editor->exportThemeToFile(target));
    EXPECT_TRUE(QString::fromUtf8(readAll(target)).contains("112233"));
    EXPECT_EQ(readAll(m_file), before);

    // A file that is no theme leaves the rows as they are.
    const QString junk = path("export/junk.veltotheme");
    Files::writeAtomically(junk, "no separator here");
    EXPECT_FALSE(m_editor->importThemeFile(junk));
    EXPECT_EQ(m_editor->dicThemeItemVC().value("h1")->tbColor()->text(), "112233");
    // Importing a real theme and closing without Save leaves the file alone.
    EXPECT_TRUE(m_editor->importThemeFile(QStringLiteral(VELTO_SOURCE_DIR "/resources/assets/themes/dark/Tomorrow.veltotheme")));
    EXPECT_EQ(readAll(m_file), before);
}

TEST_F(ThemeEditorTest, ABrokenThemeIsNotOpenedAndItsFileStaysAsItIs)
{
    const QString broken = QDir(userLightThemes()).filePath("Broken.veltotheme");
    Files::writeAtomically(broken, "not a theme at all");
    // The digest shows that a failed opening does not rewrite the file, for instance with default
    // values.
    const std::optional<QString> digest = Files::sha1Hex(broken);
    QString error;
    EXPECT_FALSE(m_editor->editingThemeWithName("Broken", &error));
    EXPECT_TRUE(error.contains("Broken"));
    EXPECT_FALSE(m_editor->isVisible());
    EXPECT_EQ(Files::sha1Hex(broken), digest);
    // A built-in theme has no user file and is not opened either.
    EXPECT_FALSE(m_editor->editingThemeWithName("Yosemite", &error));
}

TEST(ColourSchemesTest, ShippedSchemesHaveSixteenKeys)
{
    const QDir folder(QStringLiteral(VELTO_BUILD_SCHEMES_DIR));
    const QStringList files = folder.entryList({"*.yaml"}, QDir::Files);
    // The schemes come from an npm package that may not be installed, so their absence skips the
    // test instead of failing it.
    if (files.isEmpty())
        GTEST_SKIP() << "no colour schemes in the build (npm package base16 not installed)";
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const auto mapping = QMRColorSchemeDataItem::readSchemeFile(folder.filePath(name));
        ASSERT_TRUE(mapping.has_value());
        // A key absent from the mapping yields a text that is no colour, so it fails in the same
        // way as a malformed value. EXPECT carries on, which lists all bad keys of a file in one
        // run.
        for (const QString &key : QMRColorSchemeDataItem::fetchColorNamesArr())
            EXPECT_TRUE(QMRCommon::colorWithHexColorString(mapping->value(key)).has_value()) << key.toStdString();
    }
}

} // namespace
