// The saved application state: the state files on a real temporary profile, the restore of saved
// windows, the full save and the two modes' placeholder windows.

#include "AppTestSupport.h"

#include "window/WindowFrameGeometry.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;

// Builds the saved state of a library window, whose documents are named by number. The frame is
// text in the form "{{x, y}, {width, height}}"; an empty string stands for no frame.
QVariantMap libraryState(qint64 current, QList<qint64> tabs, const QString &rect)
{
    QVariantList opened;
    for (qint64 tab : tabs)
        opened << QVariantMap{{"artUUID", tab}, {"editorAreaState", 0}};
    return {{"type", "lib"}, {"currentDocUUID", current}, {"openedTabs", opened}, {"winRect", rect}};
}

// The external counterpart, whose documents are named by file URL. The tabs hold the URL as text
// but currentDocURL holds a QUrl, so saving has to cope with both.
QVariantMap externalState(const QString &current, QStringList tabs, const QString &rect)
{
    QVariantList opened;
    for (const QString &tab : tabs)
        opened << QVariantMap{{"fullURL", QUrl::fromLocalFile(tab).toString()}, {"editorAreaState", 0}};
    return {{"type", "ext"}, {"currentDocURL", QUrl::fromLocalFile(current)}, {"openedTabs", opened}, {"winRect", rect}};
}

// Makes an empty file, because the restore opens only documents that exist.
QString touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

TEST(AppStateTest, StateFileRoundTripMovesItToTheBackupWhenRead)
{
    ControllerFixture f;
    const QString ext = touch(f.dir.filePath("a.md"));
    const QVariantList states = {externalState(ext, {ext}, "{{1, 2}, {700, 500}}")};
    f.helper->stateFiles().saveAppStateDataWithDataArray(states);
    ASSERT_TRUE(QFile::exists(f.supportPath("AppStateData.sdata")));

    const std::optional<QVariantList> read = f.helper->fetchAppStateData();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 1);
    // URLs are kept as their text.
    EXPECT_EQ(read->front().toMap().value("currentDocURL").toString(), QUrl::fromLocalFile(ext).toString());
    EXPECT_FALSE(QFile::exists(f.supportPath("AppStateData.sdata")));
    EXPECT_TRUE(QFile::exists(f.supportPath("AppStateBackupData.sdata")));
    // Still yes after the move, although the main state file is gone.
    EXPECT_TRUE(f.helper->isAppStateDataFileExist());
    EXPECT_EQ(f.helper->stateFiles().fetchAppStateBackupData()->size(), 1);
    // Read once per process.
    EXPECT_EQ(f.helper->fetchAppStateData()->size(), 1);
}

TEST(AppStateTest, NotReopeningLeavesTheStateFileAndOpensThePlaceholderWithTheLastLayout)
{
    ControllerFixture f;
    f.prfs->setIsNotReopenWinTabsOnStart(true);
    f.helper->stateFiles().saveAppStateDataWithDataArray({libraryState(100001, {100001}, "{{0, 0}, {900, 700}}")});
    f.helper->saveLibraryLastWindowState(libraryState(100001, {100001}, "{{0, 0}, {900, 700}}"));
    f.addLibraryDocument(100001);
    f.helper->showVeltoMainWindowWithRestoreColseState(true);
    f.settle();
    // The saved document exists and could be opened, so the placeholder shows that the setting was
    // obeyed.
    EXPECT_EQ(f.windows.opened, QStringList({QMRZNHelper::kLibraryPlaceholderName}));
    EXPECT_TRUE(f.windows.windows.front()->calls.contains("layout 0"));
    EXPECT_TRUE(QFile::exists(f.supportPath("AppStateData.sdata")));
}

TEST(AppStateTest, ThreeWindowsAreRestoredInSavedOrderWithTheirFrames)
{
    ControllerFixture f;
    f.addLibraryDocument(100001);
    f.addLibraryDocument(100003);
    const QString ext = touch(f.dir.filePath("b.md"));
    const QVariantList states = {libraryState(100001, {100001}, "{{10, 10}, {800, 600}}"),
                                 externalState(ext, {ext}, "{{20, 20}, {700, 500}}"),
                                 libraryState(100003, {100003}, "{{30, 30}, {600, 400}}")};
    bool answer = false;
    f.helper->launchWithAppStateData(states, [&](bool opened) { answer = opened; });
    // Windows open after the call has returned, so events have to run before the answer and the
    // list are checked.
    f.settle();
    EXPECT_TRUE(answer);
    EXPECT_EQ(f.windows.opened, QStringList({"100001.md", "b.md", "100003.md"}));
    // Front to back: the last opened is in front.
    ASSERT_EQ(f.windows.windows.size(), 3u);
    // The fake lists windows front to back while they open in saved order, so the first saved
    // state is at index 2. Saving back-most first and reopening in that order is what brings back
    // the stacking.
    EXPECT_EQ(f.windows.windows[2]->rect, QRect(10, 10, 800, 600));
    EXPECT_EQ(f.windows.windows[1]->rect, QRect(20, 20, 700, 500));
    EXPECT_EQ(f.windows.windows[0]->rect, QRect(30, 30, 600, 400));
    EXPECT_TRUE(f.windows.windows[0]->calls.contains("applyState"));
    EXPECT_EQ(f.windows.windows[2]->statesData.value("currentDocUUID").toLongLong(), 100001);
}

TEST(AppStateTest, ADeletedCurrentDocumentFallsBackToTheFirstExistingTab)
{
    ControllerFixture f;
    f.addLibraryDocument(100005);
    const QString tab = touch(f.dir.filePath("tab.md"));
    bool answer = false;
    f.helper->launchWithAppStateData(
        {libraryState(100004, {100004, 100005}, ""), externalState(f.dir.filePath("gone.md"), {f.dir.filePath("gone2.md"), tab}, "")},
        [&](bool opened) { answer = opened; });
    f.settle();
    EXPECT_TRUE(answer);
    EXPECT_EQ(f.windows.opened, QStringList({"100005.md", "tab.md"}));
    // The state handed to the window names the document that was really opened, not the deleted
    // one. The library window opened first and is therefore behind, at index 1.
    EXPECT_EQ(f.windows.windows[1]->statesData.value("currentDocUUID").toLongLong(), 100005);
    EXPECT_EQ(f.windows.windows[0]->statesData.value("currentDocURL").toString(), QUrl::fromLocalFile(tab).toString());
}

TEST(AppStateTest, RestoreAnswersWhetherAnyWindowOpened)
{
    ControllerFixture f;
    // Nothing to open: NO at once, before returning.
    bool called = false;
    f.helper->launchWithAppStateData({}, [&](bool opened) {
        called = true;
        EXPECT_FALSE(opened);
    });
    // Checked without settling: with nothing to open the answer must come during the call itself.
    EXPECT_TRUE(called);

    // A window that opened and one that failed: the restore still counts the first.
    f.addLibraryDocument(100001);
    const QString ext = touch(f.dir.filePath("fails.md"));
    // The fake refuses to open a file of this name, although it exists on disk.
    f.windows.failing << "fails.md";
    bool answer = false;
    f.helper->launchWithAppStateData({libraryState(100001, {}, ""), externalState(ext, {}, "")},
                                     [&](bool opened) { answer = opened; });
    f.settle();
    EXPECT_TRUE(answer);

    // No existing document at all: no window.
    answer = true;
    f.helper->launchWithAppStateData({libraryState(100009, {100010}, "")}, [&](bool opened) { answer = opened; });
    f.settle();
    EXPECT_FALSE(answer);
}

TEST(AppStateTest, FullSaveKeepsTheBackMostToolbarAndTheFrontMostLastStates)
{
    ControllerFixture f;
    // Windows are added front to back, so the external window lies behind both library windows.
    FakeDocumentWindow *front = f.windows.add(true, f.addLibraryDocument(100001));
    FakeDocumentWindow *back = f.windows.add(true, f.addLibraryDocument(100002));
    FakeDocumentWindow *ext = f.windows.add(false, QUrl::fromLocalFile("/x/e.md"));
    front->state = libraryState(100001, {100001}, "");
    back->state = libraryState(100002, {100002}, "");
    ext->state = {{"type", "ext"}, {"currentDocURL", QUrl::fromLocalFile("/x/e.md")}};
    f.helper->saveAllAppStateToDisk();

    // Each mode takes its toolbar from its own back-most window: 100002 for the library, and the
    // single external window for the other mode. The last states below come from the front-most
    // one instead.
    EXPECT_TRUE(back->calls.contains("toolbar"));
    EXPECT_FALSE(front->calls.contains("toolbar"));
    EXPECT_TRUE(ext->calls.contains("toolbar"));
    EXPECT_TRUE(front->calls.contains("saveDocs"));
    EXPECT_EQ(f.helper->fetchLibraryLastWindowState()->value("currentDocUUID").toLongLong(), 100001);
    EXPECT_EQ(f.helper->fetchExternalLastWindowState()->value("currentDocURL").toString(), "file:///x/e.md");
    // Back-most first.
    const std::optional<QVariantList> saved = f.helper->stateFiles().readAndMoveAppStateData();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 3);
    // The reverse of the window list: the external window, then 100002, then 100001.
    EXPECT_EQ(saved->at(0).toMap().value("type").toString(), "ext");
    EXPECT_EQ(saved->at(2).toMap().value("currentDocUUID").toLongLong(), 100001);
}

TEST(AppStateTest, TheStateSavedAsTheLastWindowClosedSurvivesTheQuit)
{
    ControllerFixture f;
    FakeDocumentWindow *window = f.windows.add(false, QUrl::fromLocalFile("/x/e.md"));
    window->state = {{"type", "ext"}};
    f.helper->saveStateBeforeLastWindowCloses();
    // From here on no window is left, and neither losing focus nor quitting may replace the saved
    // state with an empty list.
    f.windows.windows.clear();
    f.helper->applicationDidResignActive();
    f.helper->applicationWillTerminate();
    EXPECT_EQ(f.helper->stateFiles().readAndMoveAppStateData()->size(), 1);
    EXPECT_EQ(f.windows.savedAndWaited, 1);
}

TEST(AppStateTest, CorruptOrForeignStateFilesReadAsNothing)
{
    ControllerFixture f;
    for (const QString &name : {QStringLiteral("AppStateData.sdata"), QStringLiteral("libraryLastWindowStateV4.sdata")}) {
        QFile file(f.supportPath(name));
        file.open(QIODevice::WriteOnly);
        file.write("not an archive at all");
    }
    // Content that is not an archive gives no value, the same answer as for a missing file, so the
    // launch below can carry on.
    EXPECT_FALSE(f.helper->fetchAppStateData());
    EXPECT_FALSE(f.helper->fetchLibraryLastWindowState());
    // Saving nothing writes an empty dictionary, which reads as no state.
    f.helper->saveExternalLastWindowState({});
    EXPECT_FALSE(f.helper->fetchExternalLastWindowState());
    // The launch shows the main mode's placeholder.
    f.helper->showVeltoMainWindowWithRestoreColseState(true);
    f.settle();
    EXPECT_EQ(f.windows.opened, QStringList({QMRZNHelper::kLibraryPlaceholderName}));
}

TEST(AppStateTest, LibraryModeWithAnUnusableFolderOpensNoWindow)
{
    ControllerFixture f;
    // The fixture comes with a usable library; without its database file the folder no longer
    // counts as one.
    QFile::remove(f.dir.filePath("library/mainlib.db"));
    int preferences = 0;
    f.helper->hooks().openLibraryAndBackupPreferences = [&] { ++preferences; };
    f.helper->showLibraryModeAction();
    // The preferences are opened in place of a window, so that the user can choose another folder.
    EXPECT_EQ(preferences, 1);
    EXPECT_TRUE(f.windows.opened.isEmpty());

    // Without a preferences window, an alert says what the folder lacks.
    f.helper->hooks().openLibraryAndBackupPreferences = nullptr;
    f.helper->showLibraryModeAction();
    ASSERT_EQ(f.alerts.size(), 1);
    EXPECT_TRUE(f.alerts.front().contains("mainlib.db"));
}

TEST(AppStateTest, ExternalModeWithoutALastStateOpensThreePanes845By560)
{
    ControllerFixture f;
    f.helper->showExternalModeAction();
    ASSERT_EQ(f.windows.windows.size(), 1u);
    FakeDocumentWindow *window = f.windows.windows.front().get();
    EXPECT_EQ(window->rect.size(), QSize(845, 560));
    EXPECT_TRUE(window->calls.contains("threePane"));
    // The placeholder is a real file in the support folder, made when the mode needs a document to
    // show.
    EXPECT_TRUE(QFile::exists(f.supportPath(QMRZNHelper::kExternalPlaceholderName)));

    // With one window there, the mode only brings it forward.
    f.helper->showExternalModeAction();
    EXPECT_EQ(f.windows.windows.size(), 1u);
}

// A first window without a saved frame gets 845 × 560 centred on its screen, whichever way it
// opens; a saved frame is left to the window's own state.
TEST(AppStateTest, FirstWindowsWithoutASavedFrameOpenAtTheDefaultSizeCentred)
{
    using Open = std::function<void(ControllerFixture &)>;
    const Open library = [](ControllerFixture &f) { f.helper->showLibraryModeAction(); };
    const Open external = [](ControllerFixture &f) { f.helper->showExternalModeAction(); };
    const Open untitled = [](ControllerFixture &f) { f.helper->newUntitledDocument(); };
    // One way of opening a first window, with the saved state and the screen it meets.
    struct Case
    {
        const char *name;
        Open open;
        // The last window state of the mode, none when empty.
        QVariantMap last;
        QRect screen;
        QRect expected;
    };
    // A state that exists but has no winRect, which must be treated like no state as far as the
    // frame goes.
    const QVariantMap libraryNoFrame{{"type", "lib"}, {"paneState", 1}};
    const QVariantMap externalNoFrame{{"type", "ext"}, {"paneState", 1}};
    const QRect screen(0, 0, 1920, 1080);
    // Centred on 1920 × 1080: (1920 - 845) / 2 is 537.5, cut to 537, and (1080 - 560) / 2 is 260.
    const QRect centred(537, 260, 845, 560);
    // A screen smaller than the default is filled exactly, from its own origin. With an unknown
    // screen the size is set but the window stays at 10, 20. With a saved frame the library window
    // keeps the rect 10, 20, 600 × 400, because its own state applies the frame later; an untitled
    // window is given the saved frame directly.
    const Case cases[] = {
        {"library, no state", library, {}, screen, centred},
        {"library, state without frame", library, libraryNoFrame, screen, centred},
        {"library, small screen", library, {}, QRect(100, 0, 800, 500), QRect(100, 0, 800, 500)},
        {"library, screen unknown", library, {}, QRect(), QRect(10, 20, 845, 560)},
        {"library, saved frame", library, libraryState(1, {}, "{{5, 6}, {900, 700}}"), screen, QRect(10, 20, 600, 400)},
        {"external, no state", external, {}, screen, centred},
        {"external, state without frame", external, externalNoFrame, screen, centred},
        {"untitled, no state", untitled, {}, screen, centred},
        {"untitled, state without frame", untitled, externalNoFrame, screen, centred},
        {"untitled, saved frame", untitled, externalState("/x.md", {}, "{{5, 6}, {900, 700}}"), screen, QRect(5, 6, 900, 700)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f;
        f.windows.screen = c.screen;
        if (!c.last.isEmpty()) {
            // The two modes keep their last states apart. Untitled documents open as external
            // windows, so their rows fill the external one.
            if (c.last.value("type") == "lib")
                f.helper->saveLibraryLastWindowState(c.last);
            else
                f.helper->saveExternalLastWindowState(c.last);
        }
        c.open(f);
        // Waits the long interval so that a frame set by a late step is still seen by the check.
        f.settle(QMRZNHelper::kLongWaitMs);
        ASSERT_EQ(f.windows.windows.size(), 1u);
        EXPECT_EQ(f.windows.windows.front()->rect, c.expected);
    }
}

} // namespace
