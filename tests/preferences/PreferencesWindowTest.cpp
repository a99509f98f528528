/*
 * Checks the preferences window by itself, with recording panes in place of the real ones. The
 * window takes its panes from a static table of factories, one per slot, so the fixture fills that
 * table before a test creates a window and restores it afterwards. The panes write what they are
 * told into one shared log, and the tests compare it with the window's current pane and the state
 * of its toolbar. They cover the toolbar items, an empty slot, an open sheet and the closing keys.
 */
#include "preferences/PreferencesTestSupport.h"

#include "preferences/window/PreferencesWindow.h"
#include "window/preferences/QMRBasePreferencesViewController.h"

#include <QAction>
#include <QToolButton>
#include <QMessageBox>
#include <QTest>
#include <QToolBar>

using velto::test::PreferencesTest;

namespace {

// A pane of a higher subsystem as it registers itself: it records what the window told it.
class FakePane : public QMRBasePreferencesViewController
{
public:
    FakePane(QString identifier, QString label, QStringList *log) : m_identifier(std::move(identifier)), m_label(std::move(label)), m_log(log) {}
    QString viewIdentifier() const override { return m_identifier; }
    QString toolbarItemLabel() const override { return m_label; }
    // Records whether the pane was already visible at the moment of the call, so the log shows the
    // order: "hidden" means it was told before being shown.
    void viewWillAppear() override { m_log->append(m_identifier + ":willAppear:" + (isVisible() ? "shown" : "hidden")); }
    void setCurrentCat(const std::shared_ptr<void> &cat) override
    {
        // The category arrives untyped and is read as an int, so a test has to pass a non-null
        // pointer made from an int.
        m_log->append(m_identifier + ":cat:" + QString::number(*static_cast<int *>(cat.get())));
    }

private:
    QString m_identifier;
    QString m_label;
    // Not owned; it points to the fixture's log, which outlives the windows the tests create
    // locally.
    QStringList *m_log;
};

class PreferencesWindowTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        // The factories are static and shared by the whole process, so keep all of them before the
        // first is replaced.
        for (int index = 0; index < PreferencesWindow::kPaneCount; ++index)
            m_saved[index] = PreferencesWindow::paneFactory(index);
        // The subsystem's own panes are replaced too, so the test sees only what it set up.
        PreferencesWindow::setPaneFactory(0, [this] { return new FakePane("GeneralPreferences", "General", &m_log); });
        PreferencesWindow::setPaneFactory(1, [this] { return new FakePane("ThemesPreferences", "Themes", &m_log); });
        PreferencesWindow::setPaneFactory(2, [this] { return new FakePane("PublishPreferences", "Publish", &m_log); });
        PreferencesWindow::setPaneFactory(3, [this] { return new FakePane("BackupPreferences", "Library & Backup", &m_log); });
        PreferencesWindow::setPaneFactory(4, [this] { return new FakePane("AdvancedPreferences", "Advanced", &m_log); });
    }
    void TearDown() override
    {
        // Put the old factories back, since those set here capture this fixture and would refer to
        // a destroyed log in a later test.
        for (int index = 0; index < PreferencesWindow::kPaneCount; ++index)
            PreferencesWindow::setPaneFactory(index, m_saved[index]);
        PreferencesTest::TearDown();
    }

    QStringList m_log;
    PreferencesWindow::PaneFactory m_saved[PreferencesWindow::kPaneCount];
};

TEST_F(PreferencesWindowTest, ItemsFollowTheSlotsAndPanesHearTheyAppearBeforeShowing)
{
    PreferencesWindow window;
    QStringList labels;
    QStringList identifiers;
    for (QAction *item : window.toolbar()->actions()) {
        labels << item->text();
        identifiers << item->objectName();
    }
    EXPECT_EQ(labels, (QStringList{"General", "Themes", "Publish", "Library & Backup", "Advanced"}));
    EXPECT_EQ(identifiers, (QStringList{"GeneralPreferences", "ThemesPreferences", "PublishPreferences",
                                        "BackupPreferences", "AdvancedPreferences"}));
    // A tool button shows "&&" as one "&"; a single "&" would vanish as a mnemonic marker.
    auto *backup = qobject_cast<QToolButton *>(window.toolbar()->widgetForAction(window.toolbarItem(PreferencesWindow::LibraryAndBackup)));
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->text(), "Library && Backup");

    window.showWindow();
    // The whole log is compared, not just its last entry: showing the window must tell the first
    // pane and none of the others.
    ASSERT_EQ(m_log, QStringList{"GeneralPreferences:willAppear:hidden"});
    window.toolbarItem(PreferencesWindow::Publish)->trigger();
    EXPECT_EQ(window.currentPaneIndex(), int(PreferencesWindow::Publish));
    EXPECT_EQ(m_log.last(), "PublishPreferences:willAppear:hidden");
    EXPECT_TRUE(window.toolbarItem(PreferencesWindow::Publish)->isChecked());
    EXPECT_FALSE(window.toolbarItem(PreferencesWindow::General)->isChecked());
}

TEST_F(PreferencesWindowTest, AdvancedPaneTakesTheCategoryAndAnEmptySlotShowsNoItem)
{
    // Cleared before the window is created, because the toolbar items are checked right after
    // construction.
    PreferencesWindow::setPaneFactory(PreferencesWindow::Publish, {});
    PreferencesWindow window;
    EXPECT_EQ(window.toolbar()->actions().size(), 4);
    EXPECT_EQ(window.toolbarItem(PreferencesWindow::Publish), nullptr);
    window.selectPane(PreferencesWindow::Publish);
    // The window has not been shown and no pane was selected before, so -1 means that selecting
    // the empty slot was ignored.
    EXPECT_EQ(window.currentPaneIndex(), -1);

    // No pane is selected beforehand; handing over the category must itself switch to the Advanced
    // pane.
    window.setAdvancedPaneCurrentCat(std::make_shared<int>(42));
    EXPECT_EQ(window.currentPaneIndex(), int(PreferencesWindow::Advanced));
    EXPECT_EQ(m_log.last(), "AdvancedPreferences:cat:42");
}

TEST_F(PreferencesWindowTest, ASheetKeepsThePane)
{
    PreferencesWindow window;
    window.showWindow();
    // The sheet is a child of the current pane and window-modal, which is what makes it count as a
    // sheet on that pane.
    auto *sheet = new QMessageBox(QMessageBox::Information, "Sheet", "Sheet", QMessageBox::Ok, window.pane(0));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    EXPECT_TRUE(window.hasSheetOnCurrentPane());
    window.toolbarItem(PreferencesWindow::Themes)->trigger();
    EXPECT_EQ(window.currentPaneIndex(), int(PreferencesWindow::General));
    // Triggering a checkable item checks it, so the window has to set the mark back to General as
    // well as keep the pane.
    EXPECT_TRUE(window.toolbarItem(PreferencesWindow::General)->isChecked());
    // Once the sheet is finished the same switch must work, which shows that the sheet was what
    // held it back.
    sheet->done(0);
    window.selectPane(PreferencesWindow::Themes);
    EXPECT_EQ(window.currentPaneIndex(), int(PreferencesWindow::Themes));
    delete sheet;
}

TEST_F(PreferencesWindowTest, EscapeAndTheCloseKeyCloseTheWindow)
{
    PreferencesWindow window;
    // Both keys run on one window, so the second round also shows that a closed window can be
    // opened again.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        window.showWindow();
        window.activateWindow();
        // Focus takes effect only in an active window, so wait for activation before giving it to
        // the pane.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.pane(0)->setFocus();
        QTest::keyClick(&window, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}

} // namespace
