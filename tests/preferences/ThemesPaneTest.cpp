/*
 * Drives the theme pane and the theme editor together on one settings object and one notification
 * center, then checks the settings, the files in the user theme folders and the last alert.
 * Dialogs are replaced by callbacks that return fixture members, so a test sets its answers first
 * and calls the action after. The grids are filled through the event loop, so a theme put on disk
 * can be picked by name only after a reload that has been waited for. A visible editor blocks
 * several pane actions, which is why the tests hide it between steps.
 */
#include "preferences/PreferencesTestSupport.h"

#include "foundation/data/QMRData.h"
#include "platform/Files.h"
#include "preferences/themeeditor/QMREditThemeWindowController.h"
#include "preferences/themes/QMRThemePreferencesViewController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

using velto::platform::Files;
using velto::test::PreferencesTest;

namespace {

class ThemesPaneTest : public PreferencesTest
{
protected:
    // The base set-up comes first because its settings object is passed on here. Collaborators and
    // callbacks are in place before viewWillAppear, and the wait lets each test start with both
    // grids filled.
    void SetUp() override
    {
        PreferencesTest::SetUp();
        m_editor = std::make_unique<QMREditThemeWindowController>();
        m_editor->setPrfs(m_prfs.get());
        m_editor->setNotificationCenter(&m_center);
        m_editor->setThemeYAMLDir(fixture("schemes"));
        m_pane = std::make_unique<QMRThemePreferencesViewController>();
        m_pane->setPrfs(m_prfs.get());
        m_pane->setNotificationCenter(&m_center);
        m_pane->setEditThemeWC(m_editor.get());
        // The callbacks capture the fixture and read its members when called, so a test can change
        // an answer between two actions without installing a new callback.
        m_pane->askThemeName = [this](const QString &) { return m_typedName; };
        m_pane->askConfirm = [this](const QString &, const QString &) { return m_confirm; };
        m_pane->askOverwrite = [this] { return m_overwrite; };
        m_pane->chooseImportFiles = [this](bool) { return m_importFiles; };
        m_pane->viewWillAppear();
        waitForGrids();
    }
    // The pane holds a raw pointer to the editor, and both hold raw pointers to the settings, so
    // they go in that order before the base cleans up.
    void TearDown() override
    {
        m_pane.reset();
        m_editor.reset();
        PreferencesTest::TearDown();
    }
    void waitForGrids()
    {
        QTRY_VERIFY(m_pane->model(false)->rowCount() > 0 && m_pane->model(true)->rowCount() > 0);
        QTest::qWait(1);
        const int count = m_pane->gridReadCount();
        QTRY_VERIFY(m_pane->gridReadCount() >= count);
    }
    // The count is taken before the reload, so reads that finished earlier do not satisfy the
    // wait. With a count of 4 it waits for 6, two more reads for the two grids.
    void reloadAndWait()
    {
        const int count = m_pane->gridReadCount();
        m_pane->reloadThemesData();
        QTRY_VERIFY(m_pane->gridReadCount() >= count + 2);
    }
    // Names keep the order of the model, so a position in this list is also a row number;
    // selectName relies on that.
    QStringList names(bool dark) const
    {
        QStringList list;
        for (const auto &style : m_pane->model(dark)->styles())
            list << style->styleName();
        return list;
    }
    // Picks through the view's current index instead of a mouse click. An unknown name gives row
    // -1 and ends this helper with a failure; a name listed twice picks the first row.
    void selectName(bool dark, const QString &name)
    {
        const int row = int(names(dark).indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        m_pane->collectionView(dark)->setCurrentIndex(m_pane->model(dark)->index(row));
    }

    // Holds a value without text by default; a new theme is then named after the current one, as
    // in "Writer copy".
    std::optional<QString> m_typedName = QString();
    bool m_confirm = true;
    // Decides what an import does with a taken name: false adds a suffix, true keeps the name.
    bool m_overwrite = false;
    QStringList m_importFiles;
    std::unique_ptr<QMREditThemeWindowController> m_editor;
    std::unique_ptr<QMRThemePreferencesViewController> m_pane;
};

TEST_F(ThemesPaneTest, GridsListBuiltInThemesFirstAndAPickSetsTheAppearance)
{
    // Only the leading rows are compared, 11 light and 21 dark, so user themes further down would
    // not disturb the check.
    EXPECT_EQ(names(false).mid(0, 11), QMRData::defaultThemeLightLists());
    EXPECT_EQ(names(true).mid(0, 21), QMRData::defaultThemeDarkLists());
    selectName(true, "Tomorrow");
    EXPECT_EQ(m_prfs->editorV4DarkThemeName(), "Tomorrow");
    EXPECT_TRUE(m_prfs->isDarkThemes());
    selectName(false, "Writer");
    EXPECT_EQ(m_prfs->editorV4ThemeName(), "Writer");
    EXPECT_FALSE(m_prfs->isDarkThemes());
    // The entry that already is the setting changes nothing.
    selectName(true, "Solarized Dark");
    selectName(true, "Tomorrow");
    // The appearance is switched behind the pane's back; a repeated pick that still acted would
    // turn it dark again.
    m_prfs->setIsDarkThemes(false);
    selectName(true, "Tomorrow");
    EXPECT_FALSE(m_prfs->isDarkThemes());
}

TEST_F(ThemesPaneTest, NewThemesAreCopiesWithUniqueSafeNames)
{
    m_prfs->setEditorV4ThemeName("Writer");
    m_pane->newThemeWithIsDark(false);
    EXPECT_TRUE(QFile::exists(QDir(userLightThemes()).filePath("Writer copy.veltotheme")));
    EXPECT_EQ(m_prfs->editorV4ThemeName(), "Writer copy");
    EXPECT_TRUE(m_editor->isVisible());
    EXPECT_EQ(m_editor->editThemeName(), "Writer copy");

    // While the editor is on screen new and edit show the notice.
    m_pane->newThemeWithIsDark(false);
    EXPECT_EQ(m_pane->lastAlertMessage(), "TheThemeUIStateOpening");
    m_editor->hide();

    // The previous call moved the setting to "Writer copy", so it is put back to get the same base
    // name. That name is now taken, hence the suffix in "Writer copy-1".
    m_prfs->setEditorV4ThemeName("Writer");
    m_pane->newThemeWithIsDark(false);
    EXPECT_EQ(m_prfs->editorV4ThemeName(), "Writer copy-1");
    m_editor->hide();

    // A typed name is checked against the built-in themes too: "Monokai" exists there, so the file
    // becomes "Monokai-1".
    m_typedName = QStringLiteral("Monokai");
    m_pane->newThemeWithIsDark(true);
    EXPECT_EQ(m_prfs->editorV4DarkThemeName(), "Monokai-1");
    m_editor->hide();

    // Covers a parent path, both kinds of slash, a leading dot and an embedded NUL character.
    for (const QString &hostile : QStringList{"../evil", "a/b", "a\\b", ".hidden", QString("nul") + QChar(0)}) {
        SCOPED_TRACE(hostile.toStdString());
        m_typedName = hostile;
        const QString before = m_prfs->editorV4ThemeName();
        m_pane->newThemeWithIsDark(false);
        EXPECT_EQ(m_prfs->editorV4ThemeName(), before);
        EXPECT_FALSE(m_editor->isVisible());
        EXPECT_TRUE(m_pane->lastAlertMessage().contains("cannot be used"));
    }
    // Just "Writer copy" and "Writer copy-1" are left; "Monokai-1" went to the dark folder and the
    // refused names created nothing here.
    EXPECT_EQ(QDir(userLightThemes()).entryList(QDir::Files).size(), 2);
}

TEST_F(ThemesPaneTest, EditABuiltInOffersACopyAndABrokenThemeIsRefused)
{
    m_prfs->setEditorV4ThemeName("Yosemite");
    m_confirm = false;
    m_pane->editThemeWithIsDark(false);
    EXPECT_EQ(m_pane->lastAlertMessage(), "CanotEditBuiltInThemeNote");
    EXPECT_FALSE(m_editor->isVisible());
    m_confirm = true;
    m_pane->editThemeWithIsDark(false);
    EXPECT_EQ(m_prfs->editorV4ThemeName(), "Yosemite copy");
    m_editor->hide();

    const QString broken = QDir(userLightThemes()).filePath("Broken.veltotheme");
    Files::writeAtomically(broken, "garbage");
    // The digest is taken before the edit and copy attempts, to prove that neither rewrites the
    // unreadable file.
    const auto digest = Files::sha1Hex(broken);
    m_prfs->setEditorV4ThemeName("Broken");
    m_pane->editThemeWithIsDark(false);
    EXPECT_FALSE(m_editor->isVisible());
    EXPECT_TRUE(m_pane->lastAlertMessage().contains("Broken"));
    m_pane->newThemeWithIsDark(false);
    EXPECT_FALSE(QFile::exists(QDir(userLightThemes()).filePath("Broken copy.veltotheme")));
    EXPECT_EQ(Files::sha1Hex(broken), digest);
}

TEST_F(ThemesPaneTest, RenameAndDeleteWorkOnUserThemesOnly)
{
    writeUserTheme("Mine", true);
    reloadAndWait();
    m_prfs->setEditorV4DarkThemeName("Mine");
    reloadAndWait();

    // Menu validation follows the tab's current theme.
    m_pane->tabView()->setCurrentIndex(1);
    QMenu *menu = m_pane->commandMenu(true);
    m_pane->validateMenu(menu, true);
    for (QAction *item : menu->actions())
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    m_prfs->setEditorV4DarkThemeName("Tomorrow");
    // The same menu is validated again because the enabled state comes from that call and not from
    // the change of setting.
    m_pane->validateMenu(menu, true);
    int disabled = 0;
    for (QAction *item : menu->actions())
        disabled += item->isEnabled() ? 0 : 1;
    EXPECT_EQ(disabled, 2);

    selectName(true, "Mine");
    m_typedName = QStringLiteral("  ");
    m_pane->renameThemeAction(true);
    EXPECT_TRUE(QFile::exists(QDir(userDarkThemes()).filePath("Mine.veltotheme")));
    m_typedName = QStringLiteral("Yours");
    m_pane->renameThemeAction(true);
    EXPECT_TRUE(QFile::exists(QDir(userDarkThemes()).filePath("Yours.veltotheme")));
    EXPECT_EQ(m_prfs->editorV4DarkThemeName(), "Yours");
    // The rename changed the file on disk; the grid must be read again before "Yours" can be
    // selected.
    reloadAndWait();

    // The theme open in the visible editor is neither renamed nor deleted.
    ASSERT_TRUE(m_editor->editingThemeWithName("Yours"));
    selectName(true, "Yours");
    m_pane->deleteThemeAction(true);
    EXPECT_TRUE(QFile::exists(QDir(userDarkThemes()).filePath("Yours.veltotheme")));
    m_editor->hide();

    // The same call that was refused a moment ago succeeds once the editor is hidden, and the dark
    // setting falls back to "Tomorrow".
    m_pane->deleteThemeAction(true);
    EXPECT_FALSE(QFile::exists(QDir(userDarkThemes()).filePath("Yours.veltotheme")));
    EXPECT_EQ(m_prfs->editorV4DarkThemeName(), "Tomorrow");

    // A built-in theme is never renamed.
    reloadAndWait();
    selectName(true, "Monokai");
    m_typedName = QStringLiteral("Other");
    m_pane->renameThemeAction(true);
    EXPECT_FALSE(QFile::exists(QDir(userDarkThemes()).filePath("Other.veltotheme")));
}

TEST_F(ThemesPaneTest, ImportAsksOnceAboutExistingNames)
{
    QDir().mkpath(path("in"));
    const QString css = path("in/Solarized Light.css");
    Files::writeAtomically(css, "body { color: red; }");
    const QString theme = path("in/Fresh.veltotheme");
    // The source is a dark theme, yet it lands in the light folder: the action's argument decides
    // the target, not the content.
    Files::copy(QStringLiteral(VELTO_SOURCE_DIR "/resources/assets/themes/dark/Tomorrow.veltotheme"), theme);
    // A folder is passed along with the files; the two files must still come through.
    m_importFiles = {css, theme, path("in")};

    m_overwrite = false;
    m_pane->importThemeAction(QMRThemePreferencesViewController::ImportLight);
    EXPECT_TRUE(QFile::exists(QDir(userLightThemes()).filePath("Solarized Light-1.veltotheme")));
    EXPECT_TRUE(QFile::exists(QDir(userLightThemes()).filePath("Fresh.veltotheme")));
    QMRMarkdownHighlightStyle imported;
    // Reading the theme back shows that the style sheet was stored as custom content with
    // automatic generation turned off.
    imported.readStyleDataWithName("Solarized Light-1");
    EXPECT_EQ(imported.cssCustomContent(), "body { color: red; }");
    EXPECT_FALSE(imported.isAutoGenCSS());

    m_overwrite = true;
    m_importFiles = {css};
    m_pane->importThemeAction(QMRThemePreferencesViewController::ImportLight);
    EXPECT_TRUE(QFile::exists(QDir(userLightThemes()).filePath("Solarized Light.veltotheme")));
    reloadAndWait();
    // The built-in theme stays next to the user theme of the same name, so the grid lists both.
    EXPECT_EQ(names(false).count("Solarized Light"), 2);

    // A hostile file name is refused and named.
    const QString hidden = path("in/.sneaky.css");
    Files::writeAtomically(hidden, "x");
    m_importFiles = {hidden};
    m_pane->importThemeAction(QMRThemePreferencesViewController::ImportDark);
    EXPECT_TRUE(m_pane->lastAlertMessage().contains("cannot be used"));
    // The earlier imports all went to the light folder, so a single file here would come from the
    // refused one.
    EXPECT_TRUE(QDir(userDarkThemes()).entryList(QDir::Files).isEmpty());
}

} // namespace
