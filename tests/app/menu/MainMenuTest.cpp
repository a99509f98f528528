// The main menu: titles, shortcuts, the menu bars of the windows and the routing of the items.

#include "MainMenuTestSupport.h"

#include "app/menu/QMRmacOSHelper.h"
#include "window/QMRWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using velto::test::MenuFixture;
using velto::test::RecordingWindowController;

namespace {

// Shows the window and waits until the window system reports it as active. Qt matches window
// shortcuts against the active window, so keys sent before that point might not reach the menu's
// items.
void activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // A failed ASSERT returns from this helper only, which is why the helper returns void; the
    // calling test carries on after it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// Overwrites every title first, so that a key read afterwards can only have been set by
// setupMainMenuLocalized() and not by the layout. An item the run skipped would still read
// "placeholder".
TEST(MainMenuTest, WithoutTranslationsEveryTaggedItemShowsItsKey)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    const QMap<int, QString> table = QMRMainMenu::mainMenuTitleTable();
    EXPECT_EQ(table.size(), 143);
    for (QAction *item : menu.allItems())
        item->setText(QStringLiteral("placeholder"));
    menu.setupMainMenuLocalized();

    QStringList tops;
    for (QMenu *top : menu.topLevelMenus())
        tops << top->title();
    EXPECT_EQ(tops, QStringList({"File", "Edit", "Actions", "View", "Window", "Help"}));
    int titled = 0;
    for (QAction *item : menu.allItems()) {
        // An item without the property yields an invalid QVariant, whose toInt() is 0, so untagged
        // items fall under the same limit as the tags up to 600.
        const int tag = item->property("qmrTag").toInt();
        if (item->isSeparator() || tag <= 600)
            continue;
        // A tag above 600 that is absent from the table fails here too: value() gives an empty
        // string for it, while the item still reads "placeholder".
        EXPECT_EQ(item->text(), table.value(tag)) << tag;
        ++titled;
    }
    // Guards against a loop that skips nearly everything and so passes without having compared
    // much.
    EXPECT_GT(titled, 90);
    EXPECT_EQ(menu.itemWithTag(1028)->text(), "Preferences/Backup/tranShowInFinder");
    EXPECT_EQ(menu.itemWithTag(5006)->text(), "Quit Velto Pro");
    // Items without a tag keep the title the layout gave them.
    EXPECT_EQ(menu.itemWithTag(QMRMainMenu::kTagEdit)->menu()->actions().first()->text(), "placeholder");
}

// These entries get their titles from their place in the submenu. The place counts entries without
// separators, so the index in actions() and the index of the title can differ.
TEST(MainMenuTest, StandardTextSubmenusAreTitledByPositionAcrossSeparators)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    QMenu *find = menu.itemWithTag(QMRMainMenu::kTagFind)->menu();
    ASSERT_EQ(find->actions().size(), 4);
    // A separator between the third and the fourth entry does not count.
    QAction *separator = new QAction(find);
    separator->setSeparator(true);
    // at(3) is the fourth entry, so the separator takes index 3 and "Find Previous" moves to index
    // 4. It must still receive the fourth title; counting raw indices would leave it without its
    // own.
    find->insertAction(find->actions().at(3), separator);
    menu.setupMainMenuLocalized();
    EXPECT_EQ(MenuFixture::titles(find), QStringList({"Menu - Find…", "Menu - Find and Replace…", "Menu - Find Next", "-",
                                                      "Menu - Find Previous"}));
    EXPECT_EQ(MenuFixture::titles(menu.itemWithTag(QMRMainMenu::kTagTransformations)->menu()),
              QStringList({"Menu - Make Upper Case", "Menu - Make Lower Case", "Menu - Capitalize"}));
}

// Covers three entries of one submenu: one that keeps its layout text, one with a tag from the
// title table and one with a tag at the limit.
TEST(MainMenuTest, ThirdLevelItemsOfOtherSubmenusAreTitledByTheirOwnTag)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    QMenu *recent = menu.itemWithTag(QMRMainMenu::kTagOpenRecent)->menu();
    QAction *clear = recent->actions().first();
    clear->setText(QStringLiteral("From the layout"));
    QAction *tagged = recent->addAction(QStringLiteral("tagged"));
    tagged->setProperty("qmrTag", 1000);
    QAction *low = recent->addAction(QStringLiteral("low"));
    // 600 is the highest tag that is left alone, so this entry keeps "low", whereas tag 1000 above
    // is looked up and becomes "New".
    low->setProperty("qmrTag", 600);
    menu.setupMainMenuLocalized();
    EXPECT_EQ(clear->text(), "From the layout");
    EXPECT_EQ(tagged->text(), "New");
    EXPECT_EQ(low->text(), "low");
}

// The check is static and works on a single item, so no menu is built. Both the tag and the exact
// key sequence decide whether the shortcut goes.
TEST(MainMenuTest, CtrlRIsTakenOnlyFromItemsTaggedUpTo9999)
{
    struct Case
    {
        int tag;
        QKeySequence before;
        bool kept;
    };
    // 9999 and 10000 lie on either side of the limit: with Ctrl+R the first loses its shortcut and
    // the second keeps it. The last three rows use a tag below the limit and show that an added
    // Shift, another letter or a missing Ctrl is enough to keep the shortcut.
    const Case cases[] = {
        {4011, QKeySequence(QStringLiteral("Ctrl+R")), false},
        {9999, QKeySequence(QStringLiteral("Ctrl+R")), false},
        {10000, QKeySequence(QStringLiteral("Ctrl+R")), true},
        {11031, QKeySequence(QStringLiteral("Ctrl+R")), true},
        {4011, QKeySequence(QStringLiteral("Ctrl+Shift+R")), true},
        {4011, QKeySequence(QStringLiteral("Ctrl+T")), true},
        {4011, QKeySequence(QStringLiteral("R")), true},
    };
    for (const Case &c : cases) {
        QAction item;
        item.setProperty("qmrTag", c.tag);
        item.setShortcut(c.before);
        QMRMainMenu::checkMenuItem(&item);
        // A removed shortcut reads as an empty key sequence, which is what the rows with kept ==
        // false expect.
        EXPECT_EQ(item.shortcut(), c.kept ? c.before : QKeySequence()) << c.tag << " " << c.before.toString().toStdString();
    }
}

// Runs the shortcut setup three times on one menu: directly, through the notification and after a
// change of scheme. Each run has to walk the submenus anew, since items may have been added in
// between.
TEST(MainMenuTest, TheShortcutTableReplacesAndReachesItemsAddedLater)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    QAction *bold = menu.itemWithTag(11008);
    // F5 is a shortcut the table does not give this item, so reading Ctrl+B afterwards proves that
    // an existing shortcut is replaced and not merely filled in when absent.
    bold->setShortcut(QKeySequence(QStringLiteral("F5")));
    QAction *quit = menu.itemWithTag(QMRMainMenu::kTagQuit);
    menu.setupMainMenuShortcut();
    EXPECT_EQ(bold->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));
    // Items the table does not hold keep their own.
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    // Third level: the heading submenu.
    EXPECT_EQ(menu.itemWithTag(11001)->shortcut(), QKeySequence(QStringLiteral("Meta+1")));

    // An item added to a submenu after launch gets its shortcut on the next run, which the
    // window shell's notification starts.
    QMenu *headings = menu.itemWithTag(3050)->menu();
    QAction *late = headings->addAction(QStringLiteral("late"));
    late->setProperty("qmrTag", 11012);
    // The menu was built over this same notification center, so the post reaches it. The shortcut
    // is checked right after the post, without an event loop in between, so the run has to happen
    // during the post.
    f.center.post(kQMRShortcutSettingDidChangedNotification, nullptr);
    EXPECT_EQ(late->shortcut(), QKeySequence(QStringLiteral("Meta+Shift+L")));

    // Another scheme replaces the shortcuts; where it has none the item keeps the last one.
    f.prfs->setUseShortcutConfig(QStringLiteral("bear"));
    menu.setupMainMenuShortcut();
    EXPECT_EQ(menu.itemWithTag(11012)->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_EQ(menu.itemWithTag(11029)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+7")));
}

// In the texts, cmd stands for Qt's Ctrl, ctl for Meta, opt for Alt and sft for Shift. So
// "ctl+sft+l" becomes Meta+Shift+L, and "enter" becomes the Return key.
TEST(MainMenuTest, ShortcutTextsBecomeKeySequences)
{
    struct Case
    {
        const char *text;
        QKeySequence expected;
    };
    // Starting from F9 tells two outcomes apart: "k" is a single part and leaves F9 in place,
    // while "cmd+sft" has two parts but no key and leaves an empty sequence.
    const QKeySequence before(QStringLiteral("F9"));
    const Case cases[] = {
        {"cmd+sft+7", QKeySequence(QStringLiteral("Ctrl+Shift+7"))},
        {"cmd+enter", QKeySequence(QStringLiteral("Ctrl+Return"))},
        {"ctl+sft+l", QKeySequence(QStringLiteral("Meta+Shift+L"))},
        {"cmd+[", QKeySequence(QStringLiteral("Ctrl+["))},
        {"cmd+opt+s", QKeySequence(QStringLiteral("Ctrl+Alt+S"))},
        // Fewer than two parts: the item is left as it was.
        {"k", before},
        {"", before},
        // Two parts but no key: the item ends without a shortcut.
        {"cmd+sft", QKeySequence()},
    };
    for (const Case &c : cases) {
        QAction item;
        item.setShortcut(before);
        QMRmacOSHelper::applyShortcutString(QString::fromLatin1(c.text), &item);
        EXPECT_EQ(item.shortcut(), c.expected) << c.text;
    }
    QAction shifted;
    QMRmacOSHelper::applyShortcutString(QStringLiteral("cmd+sft+7"), &shifted);
    // shortcut() returns only the first sequence of an item, so the additional one for the shifted
    // digit has to be looked for in shortcuts(). On a US layout Shift+7 produces the ampersand.
    EXPECT_TRUE(shifted.shortcuts().contains(QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Ampersand)));
}

// Both menu bars hold the same QAction objects, so a key press has to be routed by which window is
// active and not by which bar the item sits in.
TEST(MainMenuTest, TwoWindowsShareTheMenusAndShortcutsActOnTheActiveWindow)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    // This scheme gives item 11029 the Ctrl+Shift+7 that the last key press of the test relies on.
    f.prfs->setUseShortcutConfig(QStringLiteral("bear"));
    menu.setupMainMenuShortcut();
    RecordingWindowController first(*f.prfs);
    RecordingWindowController second(*f.prfs);
    QMenuBar *barA = menu.attachToWindow(first.window());
    QMenuBar *barB = menu.attachToWindow(second.window());
    // Attaching a window a second time returns the bar it already has instead of adding another.
    EXPECT_EQ(menu.attachToWindow(first.window()), barA);
    // The lists compare QAction pointers, so equality means shared items and not just equal
    // titles. That is why the renamed File menu shows up in the other window's bar as well.
    ASSERT_EQ(barA->actions(), barB->actions());
    menu.itemWithTag(QMRMainMenu::kTagFile)->menu()->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(barB->actions().first()->text(), "Renamed");

    activate(second.window());
    QTest::keyClick(second.window(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(second.calls, QStringList({"newDocument"}));
    EXPECT_TRUE(first.calls.isEmpty());
    // The desktop's Save key saves the active window's document.
    QTest::keyClick(second.window(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(second.calls, QStringList({"newDocument", "saveDocument"}));
    EXPECT_TRUE(first.calls.isEmpty());

    // Shift with a digit arrives as the shifted character: the table's Ctrl+Shift+7 still fires.
    QAction *dateTime = menu.itemWithTag(11029);
    QSignalSpy fired(dateTime, &QAction::triggered);
    QTest::keyClick(second.window(), Qt::Key_Ampersand, Qt::ControlModifier | Qt::ShiftModifier);
    // The item carries two sequences for this key, and one press must still trigger it exactly
    // once.
    EXPECT_EQ(fired.count(), 1);
    first.window()->hide();
    second.window()->hide();
}

// The edit items are checked on a plain QLineEdit, which shows that they act on whichever widget
// has the focus and need no document window.
TEST(MainMenuTest, QuitRunsTheQuitHookAndEditItemsHandTheKeyToTheFocusWidget)
{
    MenuFixture f;
    int quits = 0;
    QMRMainMenu::Hooks hooks;
    // The hook only counts, so the test process keeps running when the Quit shortcut fires.
    hooks.quit = [&quits] { ++quits; };
    QMRMainMenu &menu = f.make(hooks);
    QMainWindow window;
    auto *edit = new QLineEdit(&window);
    window.setCentralWidget(edit);
    menu.attachToWindow(&window);
    activate(&window);
    // The focus has to be in the line edit before the items are validated and triggered, because
    // both depend on the focus widget and its selection.
    edit->setFocus();
    edit->setText(QStringLiteral("hello world"));
    // Selects the five characters of "hello", so the upper-case item must leave " world"
    // untouched.
    edit->setSelection(0, 5);

    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    // Opening the menu validates its items: a selection enables the case changes.
    menu.validateAllItems();
    menu.itemWithTag(QMRMainMenu::kTagTransformations)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(edit->text(), "HELLO world");
    edit->selectAll();
    menu.validateAllItems();
    // Index 2 is "Capitalize", after upper case at 0 and lower case at 1. With everything
    // selected, "HELLO world" becomes "Hello World", so letters after the first are lowered as
    // well.
    menu.itemWithTag(QMRMainMenu::kTagTransformations)->menu()->actions().at(2)->trigger();
    EXPECT_EQ(edit->text(), "Hello World");
    edit->setSelection(0, 5);
    // Validation is repeated after each change of selection because QAction::trigger() does
    // nothing on a disabled item.
    menu.validateAllItems();
    menu.itemWithTag(2010)->trigger(); // Delete
    EXPECT_EQ(edit->text(), " World");
    // Without a selection there is nothing to change.
    edit->deselect();
    menu.validateAllItems();
    EXPECT_FALSE(menu.itemWithTag(QMRMainMenu::kTagTransformations)->menu()->actions().at(0)->isEnabled());
    window.hide();
}

TEST(MainMenuTest, CheckForUpdatesEndsTheHelpMenuAndStaysEnabled)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    int checks = 0;
    QAction *item = menu.addCheckForUpdatesMenuItem([&checks] { ++checks; });
    QMenu *help = menu.itemWithTag(QMRMainMenu::kTagHelp)->menu();
    // Takes the last four entries: the new item has to come at the very end, behind a separator of
    // its own.
    EXPECT_EQ(MenuFixture::titles(help).mid(help->actions().size() - 4),
              QStringList({"-", "About Velto Pro", "-", "Check for Updates..."}));
    // Validation sets the enabled state of items, so the test runs it before checking that this
    // one stays enabled. The trigger below would otherwise not reach the callback.
    menu.validateAllItems();
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(checks, 1);
}

TEST(MainMenuTest, QuickNoteSitsBeforeBringAllToFrontAndFollowsTheSetting)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    // The action belongs to the test, not to the menu. Being declared after the fixture it is
    // destroyed first, and a QAction removes itself from the menus that show it.
    QAction quickNote(QStringLiteral("Quick Note"));
    int shown = 0;
    QObject::connect(&quickNote, &QAction::triggered, [&shown] { ++shown; });
    // Captured by reference, so a later change of the flag is seen the next time the callback
    // runs.
    bool available = false;
    menu.addQuickNoteMenuItem(&quickNote, [&available] { return available; });
    QMenu *window = menu.itemWithTag(QMRMainMenu::kTagWindow)->menu();
    const QStringList titles = MenuFixture::titles(window);
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles.mid(titles.size() - 2), QStringList({"Quick Note", "Bring All to Front"}));

    // Emitting aboutToShow() stands in for opening the menu, which is when the setting is read.
    // Changing the flag alone does not enable the item; the second emission does.
    Q_EMIT window->aboutToShow();
    EXPECT_FALSE(quickNote.isEnabled());
    available = true;
    Q_EMIT window->aboutToShow();
    EXPECT_TRUE(quickNote.isEnabled());
    quickNote.trigger();
    EXPECT_EQ(shown, 1);
}

} // namespace
