// The controller's launch order, its reaction to settings changes, the Ctrl-key rule, resigning
// active, cloud account changes and the system appearance.

#include "AppTestSupport.h"

#include "library/sync/CloudSyncEngine.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace velto::test;

QStringList stepNames(const QStringList &trace)
{
    QStringList names;
    for (const QString &line : trace) {
        if (line.startsWith(QLatin1String("willFinish.")) || line.startsWith(QLatin1String("didFinish.")))
            names << line.section(QLatin1Char(' '), 0, 0);
    }
    return names;
}

TEST(AppLaunchTest, NormalLaunchRunsTheStepsInOrderAndRestoresTheWindows)
{
    ControllerFixture f;
    QStringList calls;
    AppControllerHooks &hooks = f.helper->hooks();
    hooks.setupMainMenuLocalized = [&] { calls << "menu"; };
    hooks.setupUIData = [&] { calls << "menus filled"; };
    hooks.setupQuickSearchGlobalHotKey = [&] { calls << "hotkey"; };
    hooks.showFirstRunWindow = [&](const QUrl &) { calls << "firstRun"; return true; };
    hooks.startUpdater = [&] { calls << "updater"; };
    f.prfs->setIsEnableV4DailyQuickNote(true);
    hooks.addQuickNoteStatusItem = [&] { calls << "status item"; };

    f.helper->applicationWillFinishLaunching();
    f.helper->applicationDidFinishLaunching();
    f.settle();

    EXPECT_EQ(stepNames(f.helper->trace()),
              QStringList({"willFinish.1", "willFinish.2", "willFinish.3", "willFinish.4", "willFinish.4", "willFinish.5",
                           "willFinish.6", "willFinish.7", "willFinish.8", "willFinish.9", "willFinish.10",
                           "didFinish.4", "didFinish.5", "didFinish.6", "didFinish.7", "didFinish.8", "didFinish.9",
                           "didFinish.10", "didFinish.11", "didFinish.11", "didFinish.12", "didFinish.13",
                           "didFinish.14"}));
    EXPECT_EQ(calls, QStringList({"menu", "status item", "menus filled", "hotkey", "updater"}));
    // No saved state: the library placeholder window opens.
    EXPECT_EQ(f.windows.opened, QStringList({QMRZNHelper::kLibraryPlaceholderName}));
    EXPECT_FALSE(f.prfs->isAutoFlush());
}

TEST(AppLaunchTest, FirstLaunchShowsTheFirstRunWindowAndRestoresNothing)
{
    ControllerFixture f;
    f.prfs->setIsFirstLanchV4(false);
    int hotKeys = 0;
    QUrl previousLibrary(QStringLiteral("unset"));
    f.helper->hooks().setupQuickSearchGlobalHotKey = [&] { ++hotKeys; };
    f.helper->hooks().showFirstRunWindow = [&](const QUrl &previous) {
        previousLibrary = previous;
        return true;
    };
    f.helper->applicationWillFinishLaunching();
    f.helper->applicationDidFinishLaunching();
    f.settle();

    EXPECT_TRUE(f.helper->trace().contains("didFinish.11 firstRun"));
    EXPECT_TRUE(f.windows.opened.isEmpty());
    EXPECT_EQ(hotKeys, 0);
    EXPECT_TRUE(previousLibrary.isEmpty()); // no library of the previous version
    EXPECT_FALSE(f.prfs->isFirstLanchV4());
}

// A settings file that could not be read: the launch goes on from the defaults (here the first-run
// window) and the user is told once, with the reason and the kept copy.
TEST(AppLaunchTest, UnreadableSettingsAreReportedOnceAfterTheLaunch)
{
    ControllerFixture f(QByteArray("{\"format\": 1, \"values\": {\"isFirstLanchV4\""));
    const QString kept = f.defaults->keptCopyPath();
    ASSERT_FALSE(kept.isEmpty());
    f.prfs->setIsFirstLanchV4(false); // what the reset defaults say
    f.helper->hooks().showFirstRunWindow = [](const QUrl &) { return true; };
    f.helper->applicationWillFinishLaunching();
    f.helper->applicationDidFinishLaunching();
    f.settle(1);
    ASSERT_EQ(f.alerts.size(), 1);
    EXPECT_TRUE(f.alerts.first().contains(kept)) << f.alerts.first().toStdString();
    EXPECT_TRUE(f.alerts.first().contains(QStringLiteral("reset to their defaults")));
    EXPECT_TRUE(f.helper->trace().contains("didFinish.11 firstRun"));
    f.helper->reportUnreadableSettings();
    EXPECT_EQ(f.alerts.size(), 1);

    // A readable file: nothing to say.
    ControllerFixture clean;
    clean.helper->applicationWillFinishLaunching();
    clean.helper->applicationDidFinishLaunching();
    clean.settle(1);
    EXPECT_TRUE(clean.alerts.isEmpty());
}

// Each of the nine settings the controller mirrors: changing it calls its follow-up once; a change
// of a setting none of them watches calls nothing.
TEST(AppLaunchTest, PreferencesChangeNotificationFollowsTheNineSettings)
{
    struct Case
    {
        const char *name;
        std::function<void(MyPreferences &)> change;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"preview css", [](MyPreferences &p) { p.setPreviewCSSName(QStringLiteral("Other")); }, "css"},
        {"list display", [](MyPreferences &p) { p.setDocumentListDisplayType(2); }, "list 2"},
        {"light theme", [](MyPreferences &p) { p.setEditorV4ThemeName(QStringLiteral("Light2")); }, "light"},
        {"dark theme", [](MyPreferences &p) { p.setEditorV4DarkThemeName(QStringLiteral("Dark2")); }, "dark"},
        {"typewriter", [](MyPreferences &p) { p.setTypewriterScrollingState(1); }, "typewriter 1"},
        {"quick note", [](MyPreferences &p) { p.setIsEnableV4DailyQuickNote(true); }, "status item"},
        {"dark mode", [](MyPreferences &p) { p.setIsDarkThemes(true); }, "darkMenu 1"},
        {"fixed appearance", [](MyPreferences &p) { p.setIsThemeNotMatchMacOSSystem(true); }, ""},
        {"quick note window", [](MyPreferences &p) { p.setIsQuickNoteShowWinMode(true); }, "quickNoteMode"},
        {"unwatched font set", [](MyPreferences &p) { p.setIsEditorUseMutilFont(true); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f;
        QStringList calls;
        AppControllerHooks &hooks = f.helper->hooks();
        hooks.setupPreviewCSSMenu = [&] { calls << "css"; };
        hooks.setNoteListDisplayTypeMenu = [&](qint64 t) { calls << QStringLiteral("list %1").arg(t); };
        hooks.setupLightThemeMenu = [&] { calls << "light"; };
        hooks.setupDarkThemeMenu = [&] { calls << "dark"; };
        hooks.setTypewriterMenuState = [&](qint64 s) { calls << QStringLiteral("typewriter %1").arg(s); };
        hooks.addQuickNoteStatusItem = [&] { calls << "status item"; };
        hooks.setDarkModeMenuState = [&](bool d) { calls << QStringLiteral("darkMenu %1").arg(d); };
        hooks.quickNoteShowModeChanged = [&] { calls << "quickNoteMode"; };
        f.helper->recordPreferenceValues();
        c.change(*f.prfs);
        f.helper->preferencesChangeNotification();
        EXPECT_EQ(calls, c.expected.isEmpty() ? QStringList() : QStringList({c.expected}));
    }
}

TEST(AppLaunchTest, FollowingTheSystemAgainAppliesItsDarkAppearanceAtOnce)
{
    ControllerFixture f;
    f.prfs->setIsThemeNotMatchMacOSSystem(true);
    f.helper->hooks().checkSystemIsDarkMode = [] { return true; };
    f.helper->recordPreferenceValues();
    f.prfs->setIsThemeNotMatchMacOSSystem(false);
    f.helper->preferencesChangeNotification();
    EXPECT_TRUE(f.prfs->isDarkThemes());
}

// Ctrl alone makes editor links clickable: every press or modifier change with Ctrl alone posts
// the enable notification; releasing posts the disable notification once.
TEST(AppLaunchTest, CtrlAloneEnablesLinksAndReleasingDisablesThemOnce)
{
    ControllerFixture f;
    QStringList posts;
    auto enable = f.center.addObserver(kQMRTheEditorLinkEnableClickableNotificationName, nullptr,
                                       [&](const velto::platform::Notification &) { posts << "enable"; });
    auto disable = f.center.addObserver(kQMRTheEditorLinkDisableClickableNotificationName, nullptr,
                                        [&](const velto::platform::Notification &) { posts << "disable"; });
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Key events as the application's filter hands them over: a key down, a change of the held
    // modifiers (a modifier key pressed or released), a key up.
    enum Kind { Down, FlagsChanged, Up };
    struct Step
    {
        Kind kind;
        Qt::KeyboardModifiers mods;
        QStringList expected;
    };
    const std::vector<Step> steps = {
        {FlagsChanged, ctrlShift, {}},       // Ctrl with Shift never counts
        {Down, ctrlShift, {}},
        {FlagsChanged, ctrl, {"enable"}},    // releasing Shift while Ctrl stays held
        {Down, ctrl, {"enable"}},            // every event with Ctrl alone posts again
        {Down, ctrl, {"enable"}},
        {Up, ctrl, {}},                      // a key up with Ctrl still held
        {FlagsChanged, Qt::NoModifier, {"disable"}}, // releasing Ctrl
        {Up, Qt::NoModifier, {}},                    // once only
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        posts.clear();
        if (steps[i].kind != Up)
            f.helper->commandKeyPressed(steps[i].mods);
        if (steps[i].kind != Down)
            f.helper->commandKeyReleased(steps[i].mods);
        EXPECT_EQ(posts, steps[i].expected);
    }
    // Focus lost while held: cleared, with the disable notification.
    f.helper->commandKeyPressed(ctrl);
    posts.clear();
    f.helper->clearCommandKeyDown();
    EXPECT_EQ(posts, QStringList({"disable"}));
    EXPECT_FALSE(f.helper->isCommadKeyDown());
    f.center.removeObserver(enable);
    f.center.removeObserver(disable);
}

TEST(AppLaunchTest, ResigningActiveSavesTheStateOnlyAfterMoreThanSixtySeconds)
{
    ControllerFixture f;
    int listSaves = 0;
    f.helper->hooks().saveRecentDocumentLists = [&] { ++listSaves; };
    FakeDocumentWindow *window = f.windows.add(false, QUrl::fromLocalFile("/tmp/a.md"));
    auto fullSaves = [&] { return window->calls.count("toolbar"); };

    f.helper->applicationDidResignActive(); // the first resignation always saves
    EXPECT_EQ(fullSaves(), 1);
    f.driver.advance(30 * 1000);
    f.helper->applicationDidResignActive();
    EXPECT_EQ(fullSaves(), 1);
    f.driver.advance(31 * 1000); // 61 s after the save
    f.helper->applicationDidResignActive();
    EXPECT_EQ(fullSaves(), 2);
    EXPECT_EQ(listSaves, 3);
}

TEST(AppLaunchTest, QuittingSavesTheRecentListsAndSourcesOnce)
{
    // A quit by signal or logout need not resign first: the lists are written at quit too, once
    // however many quit events arrive.
    ControllerFixture f;
    int listSaves = 0;
    int sourceSaves = 0;
    f.helper->hooks().saveRecentDocumentLists = [&] { ++listSaves; };
    f.helper->hooks().saveExternalSources = [&] { ++sourceSaves; };
    f.helper->applicationWillTerminate();
    f.helper->applicationWillTerminate();
    EXPECT_EQ(listSaves, 1);
    EXPECT_EQ(sourceSaves, 1);
}

TEST(AppLaunchTest, AccountChangeClosesLibraryTabsOrShowsTheLibraryWindow)
{
    {
        ControllerFixture f;
        FakeDocumentWindow *lib = f.windows.add(true, f.addLibraryDocument(123456));
        lib->holdsLibrary = true;
        FakeDocumentWindow *ext = f.windows.add(false, QUrl::fromLocalFile("/tmp/a.md"));
        f.helper->applicationWillFinishLaunching(); // observes the account notification
        f.center.post(kQMRCloudKitAccountDidChangedNotification);
        f.settle(499);
        EXPECT_FALSE(lib->calls.contains("closeAllTabs"));
        f.settle(1);
        EXPECT_TRUE(lib->calls.contains("closeAllTabs"));
        EXPECT_FALSE(ext->calls.contains("closeAllTabs"));
        EXPECT_TRUE(f.windows.opened.isEmpty());
    }
    {
        ControllerFixture f;
        f.windows.add(false, QUrl::fromLocalFile("/tmp/a.md"));
        f.helper->cloudKitDoPogressAccountDidChange();
        EXPECT_EQ(f.windows.opened, QStringList({QMRZNHelper::kLibraryPlaceholderName}));
    }
}

TEST(AppLaunchTest, AppearanceChangeTheSettingsAlreadyMatchIsCheckedAgainLater)
{
    ControllerFixture f;
    f.helper->recordPreferenceValues();
    bool systemDark = false;
    f.helper->hooks().checkSystemIsDarkMode = [&] { return systemDark; };
    f.helper->globalDarkModeDidChangeNotification(); // agrees (light): look again in 1.1 s
    systemDark = true;
    f.settle(1099);
    EXPECT_FALSE(f.prfs->isDarkThemes());
    f.settle(1);
    EXPECT_TRUE(f.prfs->isDarkThemes());

    // A fixed appearance ignores the system.
    ControllerFixture g;
    g.prfs->setIsThemeNotMatchMacOSSystem(true);
    g.helper->recordPreferenceValues();
    g.helper->hooks().checkSystemIsDarkMode = [] { return true; };
    g.helper->globalDarkModeDidChangeNotification();
    g.settle(2000);
    EXPECT_FALSE(g.prfs->isDarkThemes());
}

TEST(AppLaunchTest, ServicesAreMadeOnceOnFirstRead)
{
    ControllerFixture f;
    EXPECT_EQ(f.helper->publishingServiceManager(), f.helper->publishingServiceManager());
    EXPECT_EQ(f.helper->imagesUploadServiceManager(), f.helper->imagesUploadServiceManager());
}

} // namespace
