// The submenus built in code, the validation of the items and the controller's menu actions.

#include "MainMenuTestSupport.h"

#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using velto::test::MenuFixture;

namespace {

// Checks the submenus that are built at run time, the enabling and check marks of items, and what
// triggering them does to preferences, windows and hooks. The tests put files or settings in place
// first, since a menu is filled by setupUIData, and then compare titles, with "-" for a separator.
// This helper sorts what follows the first "-" and leaves the head alone, so a folder listing can
// be compared whatever order it came in. Without a "-" the index is -1 and the whole list is
// sorted.
QStringList sortedAfterSeparator(QStringList titles)
{
    const qsizetype at = titles.indexOf(QStringLiteral("-"));
    QStringList tail = titles.mid(at + 1);
    tail.sort();
    return titles.mid(0, at + 1) + tail;
}

TEST(MainMenuDynamicTest, EditorThemeSubmenusListStyleFilesOnceEach)
{
    MenuFixture f;
    f.writeFile(f.folders.builtInEditorThemes, "Foo.style");
    // The ".veltotheme" files are there to be passed over: the expected lists hold only the
    // ".style" names, without their extension.
    f.writeFile(f.folders.builtInEditorThemes, "Shipped.veltotheme");
    f.writeFile(f.folders.userEditorThemes, "Foo.style");
    f.writeFile(f.folders.userEditorThemes, "Mine.veltotheme");
    QMRMainMenu &menu = f.make();
    menu.setupUIData();
    // A user theme named like a built-in one is not listed again, and no separator is added.
    EXPECT_EQ(MenuFixture::titles(menu.editorDarkThemesMenuItem()->menu()), QStringList({"Foo"}));
    EXPECT_EQ(MenuFixture::titles(menu.editorLightThemesMenuItem()->menu()), QStringList({"Foo"}));

    // A new user theme comes after a separator; "&" in a name shows as itself.
    f.writeFile(f.folders.userEditorThemes, "Salt & Pepper.style");
    // The themes folder has changed since the first menu was filled, so a new menu is made and set
    // up to list the added file.
    QMRMainMenu &again = f.make();
    again.setupUIData();
    EXPECT_EQ(MenuFixture::titles(again.editorLightThemesMenuItem()->menu()),
              QStringList({"Foo", "-", "Salt && Pepper"}));

    // Choosing an item stores its name and moves the check mark.
    QAction *salt = again.editorDarkThemesMenuItem()->menu()->actions().at(2);
    salt->trigger();
    EXPECT_EQ(f.prfs->editorV4DarkThemeName(), "Salt & Pepper");
    EXPECT_TRUE(salt->isChecked());
    EXPECT_FALSE(again.editorDarkThemesMenuItem()->menu()->actions().at(0)->isChecked());
    // A sender without a title changes nothing.
    QAction untitled;
    again.changeEditorLightThemesAction(&untitled);
    // This also shows that the choice made in the dark submenu above left the light theme's name
    // as it was.
    EXPECT_EQ(f.prfs->editorV4ThemeName(), "Yosemite");
}

TEST(MainMenuDynamicTest, PreviewCSSSubmenuListsFilesAndFoldersOfTheUsersFolder)
{
    MenuFixture f;
    f.writeFile(f.folders.builtInPreviewCSS, "GitHub.css");
    f.writeFile(f.folders.builtInPreviewCSS, "readme.md");
    // A folder is listed under its full name, "Paper.theme", while a file loses its extension.
    // "paper.CSS" shows that the extension is matched without regard to case, and "notes.txt" that
    // other files are left out.
    QDir(f.folders.userPreviewCSS).mkpath(QStringLiteral("Paper.theme"));
    f.writeFile(f.folders.userPreviewCSS, "paper.CSS");
    f.writeFile(f.folders.userPreviewCSS, "notes.txt");
    QMRMainMenu &menu = f.make();
    menu.setupUIData();
    // The sort is case-sensitive, so the capital "P" puts "Paper.theme" before "paper" in the
    // expected list.
    EXPECT_EQ(sortedAfterSeparator(MenuFixture::titles(menu.previewCSSMenuItem()->menu())),
              QStringList({"GitHub", "-", "Paper.theme", "paper"}));

    // Folders that cannot be listed give no items; the separator stays.
    f.folders.builtInPreviewCSS = f.path(QStringLiteral("missing"));
    f.folders.userPreviewCSS = f.path(QStringLiteral("missing-too"));
    QMRMainMenu &empty = f.make();
    empty.setupUIData();
    EXPECT_EQ(MenuFixture::titles(empty.previewCSSMenuItem()->menu()), QStringList({"-"}));
}

TEST(MainMenuDynamicTest, ADarkModeStyleSheetChoiceChangesOnlyTheDarkName)
{
    MenuFixture f;
    f.writeFile(f.folders.builtInPreviewCSS, "GitHub.css");
    f.writeFile(f.folders.userPreviewCSS, "paper.css");
    QString recorded;
    QMRMainMenu::Hooks hooks;
    // The hook keeps the last name it was given, so the test can tell that a dark choice is
    // reported as well as set.
    hooks.recordPreviewCSSName = [&recorded](const QString &name) { recorded = name; };
    QMRMainMenu &menu = f.make(hooks);
    f.prfs->setPreviewCSSName(QStringLiteral("GitHub"));
    f.prfs->setIsDarkThemes(true);
    menu.setupUIData();
    int notifications = 0;
    // Observing starts only after the two preferences above are set, so their own notifications
    // are not counted and zero below refers to the menu choice alone.
    velto::platform::ScopedObserver observer(
        f.center, f.center.addObserver(QString(kQMRPreferencesDidChangeNotification), f.prfs.get(),
                                       [&notifications](const velto::platform::Notification &) { ++notifications; }));
    // The user's files come after the built-in ones and the separator, so the last action is the
    // user's style sheet. The text is asserted before the item is used.
    QAction *paper = menu.previewCSSMenuItem()->menu()->actions().last();
    ASSERT_EQ(paper->text(), "paper");
    paper->trigger();
    EXPECT_EQ(f.prfs->previewDarkCSSName(), "paper");
    EXPECT_EQ(f.prfs->previewCSSName(), "GitHub");
    EXPECT_EQ(recorded, "paper");
    EXPECT_EQ(notifications, 0); // the dark name lives in memory only
    EXPECT_TRUE(paper->isChecked());
    EXPECT_FALSE(menu.previewCSSMenuItem()->menu()->actions().first()->isChecked());
}

TEST(MainMenuDynamicTest, ListStyleChecksTheItemOfTheSettingOrNone)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    // Reads the marks from the live menu at each call, so the same function serves before and
    // after the choice. It returns a list so that a second checked item would show up as well.
    const auto checked = [&menu] {
        QList<int> tags;
        for (QAction *item : menu.noteListDisplayTypeMenuItem()->menu()->actions()) {
            if (item->isChecked())
                tags << item->property("qmrTag").toInt();
        }
        return tags;
    };
    // The four styles have no item for 7, so a stored value out of range must leave every item
    // unchecked instead of falling back to the first.
    f.prfs->setDocumentListDisplayType(7);
    menu.setupUIData();
    EXPECT_EQ(MenuFixture::titles(menu.noteListDisplayTypeMenuItem()->menu()),
              QStringList({"Default Style", "Two Line Style", "Title Only Style", "One Line Title and Content Style"}));
    EXPECT_TRUE(checked().isEmpty());
    menu.noteListDisplayTypeMenuItem()->menu()->actions().at(2)->trigger();
    EXPECT_EQ(f.prfs->documentListDisplayType(), 2);
    // The mark is set again from the stored value, as at launch, and the check after it demands
    // exactly one marked item.
    menu.setNoteListDisplayTypeMenu(f.prfs->documentListDisplayType());
    EXPECT_EQ(checked(), QList<int>({2}));
}

TEST(MainMenuDynamicTest, PublishSubmenuFollowsTheServiceList)
{
    MenuFixture f;
    QMRPublishingServiceManager manager(f.path(QStringLiteral("services")));
    QDir().mkpath(f.path(QStringLiteral("services")));
    QMRMainMenu &menu = f.make();
    menu.setPublishingServiceManager(&manager);
    menu.setupUIData();
    QStringList titles = MenuFixture::titles(menu.publishMenuItem()->menu());
    // This guards the fixed positions below: the last four titles start at index 12, so at least
    // 16 are needed. The entries from 3 to 11 are not compared.
    ASSERT_GE(titles.size(), 16);
    EXPECT_EQ(titles.mid(0, 3), QStringList({"Copy HTML", "Copy as Rich Text", "-"}));
    EXPECT_EQ(titles.mid(12), QStringList({"Upload Local Images to...", "-", "Setting Publish to Wordpress, Evernote...", "-"}));
    EXPECT_EQ(menu.publishMenuItem()->menu()->actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+C")));

    // Adding a service posts the change: the submenu is rebuilt with the service's item.
    auto service = std::make_shared<QMRPublishingServiceItem>();
    service->setName(QStringLiteral("Blog & Notes"));
    ASSERT_TRUE(manager.addServiceItem(service).ok());
    titles = MenuFixture::titles(menu.publishMenuItem()->menu());
    // The service's item takes the place of the "Setting Publish to..." entry, which is shown only
    // while there are no services. The list keeps its length, so the item is again at index 14,
    // after the upload entry (12) and a separator (13).
    EXPECT_EQ(titles.mid(12), QStringList({"Upload Local Images to...", "-", "Blog && Notes", "-"}));
    QAction *item = menu.publishMenuItem()->menu()->actions().at(14);
    // The title is escaped and need not be unique, so the item is checked to carry data of its
    // own.
    EXPECT_TRUE(item->data().isValid());
}

// The holder of a built submenu is the menu action QMenu::addMenu made: building the submenus
// (at launch and again when the services change) must leave every holder in its menu.
TEST(MainMenuDynamicTest, BuiltSubmenusStayInTheirMenus)
{
    MenuFixture f;
    f.writeFile(f.folders.builtInEditorThemes, "Foo.style");
    QMRPublishingServiceManager manager(f.path(QStringLiteral("services")));
    QDir().mkpath(f.path(QStringLiteral("services")));
    QMRMainMenu &menu = f.make();
    menu.setPublishingServiceManager(&manager);
    // Collects the titles of items that still sit in a top-level menu and hold a submenu with at
    // least one entry. A holder that was removed, or whose submenu was emptied, is therefore
    // missing from the result.
    const auto submenus = [&menu] {
        QStringList titles;
        for (QMenu *top : menu.topLevelMenus()) {
            for (QAction *item : top->actions()) {
                if (item->menu() && !item->menu()->actions().isEmpty())
                    titles << item->text();
            }
        }
        return titles;
    };
    const QStringList expected = {"Publish", "Editor Dark Themes", "Editor Light Themes", "Preview CSS", "List Style"};
    menu.setupUIData();
    // Objects released with deleteLater live on until the event loop handles them, and no loop
    // runs here. Delivering those events by hand makes a holder that was wrongly scheduled for
    // deletion disappear before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString &title : expected)
        EXPECT_TRUE(submenus().contains(title)) << title.toStdString();
    QAction *holder = menu.publishMenuItem();
    auto service = std::make_shared<QMRPublishingServiceItem>();
    service->setName(QStringLiteral("Blog"));
    ASSERT_TRUE(manager.addServiceItem(service).ok());
    // The rebuild may release the old submenu in the same delayed way, so the pending deletions
    // are carried out again before the holder is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The pointer must be the one taken before the rebuild: the submenu's content changes, but its
    // holder does not. It is asserted because the holder is used further down.
    ASSERT_EQ(menu.publishMenuItem(), holder);
    EXPECT_TRUE(submenus().contains(QStringLiteral("Publish")));
    EXPECT_TRUE(MenuFixture::titles(holder->menu()).contains(QStringLiteral("Blog")));
}

TEST(MainMenuDynamicTest, ValidationWithAndWithoutADocumentWindow)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    menu.setupUIData();
    // Without any service the settings entry is at index 14 of the publish submenu. Its title is
    // asserted so that a shifted list fails here and not in the validation checks.
    QAction *settings = menu.publishMenuItem()->menu()->actions().at(14);
    ASSERT_EQ(settings->text(), "Setting Publish to Wordpress, Evernote...");
    QWidget other;
    other.show();
    // Validation goes by the active window, so each stage of this test makes one active explicitly
    // before it asks.
    QApplication::setActiveWindow(&other);
    menu.validateAllItems();
    EXPECT_FALSE(menu.validateUserInterfaceItem(settings));
    // The answer is not only returned: the action itself is disabled too, which is what the user
    // sees.
    EXPECT_FALSE(settings->isEnabled());
    EXPECT_TRUE(menu.validateUserInterfaceItem(menu.darkModeMenuItem()));
    EXPECT_TRUE(menu.validateUserInterfaceItem(menu.itemWithTag(7002)));
    // Window commands and preferences need their window.
    EXPECT_FALSE(menu.validateUserInterfaceItem(menu.itemWithTag(11008)));
    EXPECT_FALSE(menu.validateUserInterfaceItem(menu.itemWithTag(QMRMainMenu::kTagPreferences)));
    EXPECT_FALSE(menu.validateUserInterfaceItem(menu.itemWithTag(1031)));

    // Two document windows are needed because the floating mark belongs to the window, not to the
    // application: it must come on for one and go off when the other becomes active.
    velto::test::RecordingWindowController normal(*f.prfs);
    velto::test::RecordingWindowController floating(*f.prfs);
    floating.window()->show();
    floating.toggleFloating(nullptr);
    QApplication::setActiveWindow(floating.window());
    EXPECT_TRUE(menu.validateUserInterfaceItem(settings));
    EXPECT_TRUE(menu.validateUserInterfaceItem(menu.itemWithTag(11008)));
    menu.validateAllItems();
    EXPECT_TRUE(menu.toggleFloatingMenuItem()->isChecked());
    normal.window()->show();
    QApplication::setActiveWindow(normal.window());
    menu.validateAllItems();
    EXPECT_FALSE(menu.toggleFloatingMenuItem()->isChecked());
    // Another kind of window leaves the check mark alone.
    menu.toggleFloatingMenuItem()->setChecked(true);
    QApplication::setActiveWindow(&other);
    menu.validateAllItems();
    EXPECT_TRUE(menu.toggleFloatingMenuItem()->isChecked());
    normal.window()->hide();
    floating.window()->hide();
}

TEST(MainMenuDynamicTest, TogglesFlipTheirSettingAndCheckMark)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    menu.setupUIData();
    int notifications = 0;
    velto::platform::ScopedObserver observer(
        f.center, f.center.addObserver(QString(kQMRPreferencesDidChangeNotification), f.prfs.get(),
                                       [&notifications](const velto::platform::Notification &) { ++notifications; }));
    MyPreferences &p = *f.prfs;
    struct Case
    {
        QAction *item;
        std::function<bool()> value;
        // False for a setting that is worded as "disable": its item is checked while the setting
        // is off, the reverse of the others.
        bool checkedWhenOn;
        // Tells whether changing the setting posts a preferences notification. Settings marked
        // false change their value without one.
        bool stored;
    };
    const Case cases[] = {
        {menu.changeCurrentLineBGColorMenuItem(), [&p] { return p.changeCurrentLineBGColor(); }, true, true},
        {menu.darkModeMenuItem(), [&p] { return p.isDarkThemes(); }, true, true},
        {menu.isShowLocalPicInEditorMenuItem(), [&p] { return p.isShowLocalPictrueInEditor(); }, true, false},
        {menu.mathJaxEditorPreviewStateMenuItem(), [&p] { return p.isDisableEditorMathJaxPreview(); }, false, false},
        {menu.isHideEditorToolbarMenuItem(), [&p] { return p.isHideEditorToolbar(); }, true, false},
        {menu.isHideTabbarToolbarInEditorOnlyMenuItem(), [&p] { return p.isHideTabbarToolbarOnEditorOnly(); }, true, true},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.item, nullptr);
        const bool before = c.value();
        // Comparing the two booleans covers both kinds of item. For the MathJax item checkedWhenOn
        // is false, so a value of false gives false == false and the item must be checked.
        EXPECT_EQ(c.item->isChecked(), before == c.checkedWhenOn) << c.item->text().toStdString();
        // Two rounds show that the toggle works in both directions: the first reverses the
        // starting value, whatever it is, and the second brings it back.
        for (int round = 1; round <= 2; ++round) {
            // Cleared in every round so that a notification from the previous trigger cannot count
            // for this one. Only "some or none" is compared later, not how many were posted.
            notifications = 0;
            c.item->trigger();
            const bool now = c.value();
            EXPECT_EQ(now, round == 1 ? !before : before) << c.item->text().toStdString();
            EXPECT_EQ(c.item->isChecked(), now == c.checkedWhenOn) << c.item->text().toStdString();
            EXPECT_EQ(notifications > 0, c.stored) << c.item->text().toStdString();
        }
    }

    // Typewriter scrolling: any value but 0 counts as on and turns off.
    p.setTypewriterScrollingState(2);
    menu.typewriterSrollingMenuItem()->trigger();
    EXPECT_EQ(p.typewriterScrollingState(), 0);
    EXPECT_FALSE(menu.typewriterSrollingMenuItem()->isChecked());
    menu.typewriterSrollingMenuItem()->trigger();
    EXPECT_EQ(p.typewriterScrollingState(), 1);
    EXPECT_TRUE(menu.typewriterSrollingMenuItem()->isChecked());
}

TEST(MainMenuDynamicTest, CloseCurrentTabClosesAWindowThatIsNoDocumentWindow)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    QWidget about;
    about.show();
    // The menu item has no window passed to it and works on the active one. A plain widget is no
    // document window, so it is closed as a whole instead of losing a tab.
    QApplication::setActiveWindow(&about);
    menu.itemWithTag(1004)->trigger();
    EXPECT_FALSE(about.isVisible());
}

// Stands in for the preferences window and records what the menu asks of it: how often it was
// shown, and the last pane and category it was given. A test sets "sheet" itself to pretend that a
// sheet is open. The widget is real because the menu also works on the window's palette, and the
// const_cast is needed because window() is const but returns a pointer that can be changed.
class FakePreferencesWindow : public AppPreferencesWindow
{
public:
    QWidget widget;
    int shown = 0;
    int pane = -1;
    bool sheet = false;
    std::shared_ptr<void> cat;
    void showWindow() override { ++shown; }
    void selectPane(int index) override { pane = index; }
    bool hasSheetOnCurrentPane() const override { return sheet; }
    void setAdvancedPaneCurrentCat(const std::shared_ptr<void> &item) override { cat = item; }
    QWidget *window() const override { return const_cast<QWidget *>(&widget); }
};

TEST(MainMenuDynamicTest, PaneOpenersKeepThePaneWhileASheetIsOpen)
{
    MenuFixture f;
    QMRMainMenu &menu = f.make();
    // With no preferences window set, the question about a sheet must be answered with false.
    EXPECT_FALSE(menu.checkPreferencesCurrentViewControllerIsSheet());
    menu.openPublishingPreferences(); // no window: nothing
    FakePreferencesWindow prefs;
    menu.setPreferencesWindow(&prefs);
    EXPECT_TRUE(menu.validateUserInterfaceItem(menu.itemWithTag(QMRMainMenu::kTagPreferences)));

    struct Case
    {
        std::function<void()> open;
        int pane;
    };
    const Case cases[] = {
        {[&menu] { menu.openGeneralPreferences(); }, 0},
        {[&menu] { menu.openPublishingPreferences(); }, 2},
        {[&menu] { menu.openLibraryAndBackupPreferences(); }, 3},
        {[&menu] { menu.openExtensionPreferencesWithCatTree(nullptr); }, 4},
    };
    for (const Case &c : cases) {
        // Pane 1 is the target of none of the cases (0, 2, 3 and 4), so finding it unchanged
        // proves that no pane was selected.
        prefs.pane = 1;
        prefs.sheet = true;
        const int shown = prefs.shown;
        c.open();
        // An open sheet holds back only the change of pane; the window is still brought up.
        EXPECT_EQ(prefs.shown, shown + 1);
        EXPECT_EQ(prefs.pane, 1) << c.pane;
        prefs.sheet = false;
        c.open();
        EXPECT_EQ(prefs.pane, c.pane);
    }
    EXPECT_EQ(prefs.cat, nullptr); // nil leaves the Advanced pane's category alone
    auto cat = std::make_shared<int>(3);
    menu.openExtensionPreferencesWithCatTree(cat);
    // The pane receives the very object that was passed in; the comparison is of pointers, not of
    // the value 3.
    EXPECT_EQ(prefs.cat, cat);

    prefs.pane = 3;
    menu.itemWithTag(QMRMainMenu::kTagPreferences)->trigger();
    EXPECT_EQ(prefs.pane, 3); // "Preferences..." keeps the pane
    menu.setDarkModeMenuState(true);
    // Lightness runs from 0 to 255, so 128 splits dark from light without tying the test to exact
    // colours.
    EXPECT_LT(prefs.widget.palette().color(QPalette::Window).lightness(), 128);
    menu.setDarkModeMenuState(false);
    EXPECT_GT(prefs.widget.palette().color(QPalette::Window).lightness(), 128);
}

// Receives the addresses that would otherwise be opened outside the test. QDesktopServices calls
// the handler by the name of its slot, so the class needs Q_OBJECT and "open" must remain a slot
// taking one QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

TEST(MainMenuDynamicTest, HelpAndFeedbackItems)
{
    MenuFixture f;
    QStringList documents;
    QMRMainMenu::Hooks hooks;
    hooks.showHelpDocument = [&documents](const QString &name) { documents << name; };
    QMRMainMenu &menu = f.make(hooks);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    menu.itemWithTag(7000)->trigger();
    menu.itemWithTag(7001)->trigger();
    // No translation is loaded, so the hook gets the lookup keys themselves in place of real
    // document names.
    EXPECT_EQ(documents, QStringList({"helpFileNameWithExt", "helpFileNameMarkdownSyntax"}));
    menu.itemWithTag(7002)->trigger();
    // Asserted because first() on an empty list is not allowed.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.first(), QUrl(QMRMainMenu::kDefaultIssueTrackerURL));
    // The address in the store takes precedence over the default. It is looked up at each call, as
    // the menu already made picks it up.
    f.prfs->store().setValue(QMRMainMenu::kIssueTrackerURLKey, QStringLiteral("https://tracker.example/issues"));
    menu.githubIssues();
    EXPECT_EQ(catcher.urls.last(), QUrl(QStringLiteral("https://tracker.example/issues")));
    // Without a translation "sendFeedbackURL" is no address: nothing opens.
    menu.itemWithTag(7003)->trigger();
    EXPECT_EQ(catcher.urls.size(), 2);
    // The handler is registered for the whole process while the catcher is local to this test, so
    // it has to be removed before the catcher is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

} // namespace

#include "MainMenuDynamicTest.moc"
