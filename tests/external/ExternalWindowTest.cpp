// The external-folders window offscreen: saved states, restoring them, frames, Open in New Window
// and the titles of untitled documents.
#include "external/ExternalFolders.h"
#include "external/QMRDirWatchingController.h"
#include "external/QMRExternalSourceItemManager.h"
#include "external/QMRExternalWindowController.h"
#include "external/cleaner/QMRClearUnReferenceImagesWindowController.h"
#include "external/tree/ExternalTreeOutlineView.h"
#include "external/tree/QMRExternalTopCatFloderViewController.h"
#include "editor/controller/QMREditorVC.h"
#include "foundation/views/QMRCustomOutlineView.h"
#include "foundation/views/QMRMySplitView.h"
#include "window/EditorAreaTestSupport.h"
#include "window/WindowFrameGeometry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>

namespace velto::test {
namespace {

// Runs the external-folders window offscreen against real files in a test directory and checks its
// saved state, frame, tabs, tree and document handling. The setup builds a source folder S with
// three Markdown files, registers it with a shared folders object, and each window made by the
// helpers reads its tree from that object while fake editors stand in for real ones. Showing a
// document finishes later than the call that asks for it, so tests wait for a condition and then
// assert it. Windows hold on to the folders object, so they must be destroyed before it. The
// derived fixture further down adds a private trash and tree lookups for tests that delete, rename
// and create files.
class ExternalWindowTest : public EditorAreaTest
{
protected:
    // The base setup runs first because path() and write() depend on it. The shared window
    // services are reset before the fake app services go in, so nothing set by an earlier test is
    // carried over.
    void SetUp() override
    {
        EditorAreaTest::SetUp();
        WindowServices::shared().reset();
        WindowServices::shared().setAppServices(m_app);
        m_source = path("S");
        write("S/a.md", "# A\n");
        write("S/notes/b.md", "# B\n");
        write("S/other/c.md", "# C\n");
        QDir().mkpath(path("cloud/Shared"));
        // The factory hands back a null watcher, so these tests get no change reports from a path
        // watcher. A test that writes to disk behind the tree has to reload the node itself.
        m_folders = std::make_unique<ExternalFolders>(path("support"), m_timers,
                                                      [] { return std::unique_ptr<PathWatcher>(); }, m_center);
        // Points the iCloud location at a folder inside the test directory, so the tree's "iCloud
        // Drive" entry does not depend on the machine running the test.
        m_folders->setICloudDocumentsURL(QUrl::fromLocalFile(path("cloud")));
        m_folders->externalSourceItemManager().addItem(
            std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(m_source)));
    }
    // Tears down in the reverse order of use: the windows were constructed with a reference to
    // *m_folders, so they go first, then the folders, then the shared services, and the base
    // fixture last.
    void TearDown() override
    {
        m_windows.clear();
        m_folders.reset();
        WindowServices::shared().reset();
        EditorAreaTest::TearDown();
    }

    // Builds, loads and shows a window, optionally from saved states. The window stays owned by
    // m_windows, and the returned reference remains good when more windows are added, because the
    // vector moves only the owning pointers. It ends when m_windows is cleared.
    QMRExternalWindowController &makeWindow(const QVariantMap &states = {})
    {
        auto controller = std::make_unique<QMRExternalWindowController>(m_prfs, *m_folders, m_center);
        // The editor factory and the states must both be in place before windowDidLoad(), since
        // restored tabs need editors from the fake factory.
        configure(*controller);
        // A fixed 1440 by 875 screen makes the frame arithmetic in the tests independent of the
        // real display.
        controller->setScreenGeometryOverride(QRect(0, 0, 1440, 875));
        if (!states.isEmpty())
            controller->setWindowStatesData(states);
        controller->windowDidLoad();
        controller->window()->resize(1100, 700);
        controller->window()->show();
        m_windows.push_back(std::move(controller));
        return *m_windows.back();
    }
    // Installs a callback that prepares the window's editor area: it makes FakeTabEditor objects
    // and records each raw pointer in m_made, while the returned shared pointer carries the
    // ownership. Tests that build a controller without makeWindow() call this themselves.
    void configure(QMRExternalWindowController &controller)
    {
        controller.setEditorAreaConfigurator([this](QMREditorWrapViewController &area) {
            area.setEditorFactory([this](const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID) {
                auto editor = std::make_shared<FakeTabEditor>(document, wkIID);
                m_made.append(editor.get());
                return editor;
            });
            area.setSupportFolder(supportFolder());
        });
    }
    // Answers the local path of the current tab's document, or an empty string while there is no
    // editor or no document yet. That makes it usable as a wait condition before the first tab has
    // loaded.
    static QString shownIn(QMRExternalWindowController &controller)
    {
        TabEditor *editor = controller.editorArea()->currentTabEditor();
        return editor && editor->document() ? editor->document()->fileURL().toLocalFile() : QString();
    }
    // A path without a row in the tree answers false, the same as a collapsed row.
    bool isExpanded(QMRExternalWindowController &controller, const QString &fullPath)
    {
        const QModelIndex index = controller.treePane()->viewIndexForPath(fullPath);
        return index.isValid() && controller.treePane()->outline()->isExpanded(index);
    }
    // Returns void because a fatal gtest assertion needs that. When the row is missing, the
    // assertion leaves only this helper and the calling test carries on.
    void setExpanded(QMRExternalWindowController &controller, const QString &fullPath, bool on)
    {
        const QModelIndex index = controller.treePane()->viewIndexForPath(fullPath);
        ASSERT_TRUE(index.isValid()) << fullPath.toStdString();
        controller.treePane()->outline()->setExpanded(index, on);
    }

    std::shared_ptr<FakeAppServices> m_app = std::make_shared<FakeAppServices>();
    std::unique_ptr<ExternalFolders> m_folders;
    // Declared after m_folders, so that even plain member destruction, which runs in reverse
    // order, removes the windows before the folders they refer to.
    std::vector<std::unique_ptr<QMRExternalWindowController>> m_windows;
    QString m_source;
};

// Saves a window's state, destroys that window and rebuilds a second one from the state alone, so
// whatever the second window shows must have come through the map.
TEST_F(ExternalWindowTest, TheStateSavesTabsCurrentDocumentAndExpandedFoldersAndRestoresThem)
{
    QVariantMap states;
    {
        QMRExternalWindowController &window = makeWindow();
        ASSERT_TRUE(window.treePane()->isTreeViewReady());
        window.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path("S/a.md")), false, true);
        window.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path("S/notes/b.md")), false, true);
        // The result of waitFor is not used here, so the assertion after it repeats the condition
        // and turns a timeout into a failure. The other tests follow the same pattern.
        waitFor([&] { return shownIn(window) == path("S/notes/b.md"); });
        ASSERT_EQ(shownIn(window), path("S/notes/b.md"));
        setExpanded(window, m_source, true);
        setExpanded(window, path("S/notes"), true);
        setExpanded(window, "iCloud Drive", false);
        // This list begins with b.md, the document on show, whereas the saved openedTabs below
        // keep the tab order, a.md and then b.md.
        EXPECT_EQ(window.tabsOpenedDocumentData(), (QStringList{path("S/notes/b.md"), path("S/a.md")}));

        states = window.theWindowStates();
        EXPECT_EQ(states.value("type").toString(), "ext");
        EXPECT_EQ(states.value("currentDocURL").toUrl(), QUrl::fromLocalFile(path("S/notes/b.md")));
        const QVariantList tabs = states.value("openedTabs").toList();
        ASSERT_EQ(tabs.size(), 2);
        EXPECT_EQ(tabs[0].toMap().value("fullURL").toUrl(), QUrl::fromLocalFile(path("S/a.md")));
        EXPECT_EQ(tabs[1].toMap().value("fullURL").toUrl(), QUrl::fromLocalFile(path("S/notes/b.md")));
        EXPECT_TRUE(tabs[0].toMap().contains("editorAreaState"));
        // Only expanded rows are saved, so the collapsed "iCloud Drive" has no key. The map
        // returns its keys sorted, and a path starting with a slash comes before the F of
        // "Folders".
        EXPECT_EQ(states.value("categoriesState").toMap().keys(),
                  (QStringList{path("S"), path("S/notes"), "Folders"}));
        EXPECT_TRUE(velto::window::parseRectString(states.value("winRect").toString()).has_value());
        for (const char *key : {"paneState", "pw1", "isShowInfoSide"})
            EXPECT_TRUE(states.contains(key)) << key;
        // Ends the first window before the second is made, and with it the reference named window.
        // The states map is a separate value declared outside the block, so it survives.
        m_windows.clear();
    }

    QMRExternalWindowController &restored = makeWindow(states);
    EXPECT_TRUE(restored.isWindowStateIsInited());
    waitFor([&] { return shownIn(restored) == path("S/notes/b.md"); });
    EXPECT_EQ(shownIn(restored), path("S/notes/b.md"));
    ASSERT_EQ(restored.editorArea()->editorViewsArr().size(), 2);
    EXPECT_EQ(restored.editorArea()->editorViewsArr().at(0)->path, path("S/a.md"));
    EXPECT_TRUE(isExpanded(restored, "Folders"));
    EXPECT_TRUE(isExpanded(restored, m_source));
    EXPECT_TRUE(isExpanded(restored, path("S/notes")));
    // S/other was never expanded in the first window, so it must stay closed here; restoring must
    // not simply open the whole tree.
    EXPECT_FALSE(isExpanded(restored, path("S/other")));
    EXPECT_FALSE(isExpanded(restored, "iCloud Drive"));
    // Applied once only.
    restored.setupTheWindowTabsAndTreeState();
    EXPECT_EQ(restored.editorArea()->editorViewsArr().size(), 2);
}

// Feeds a handwritten state with the path keys currentDocPath and fullPath instead of the URL
// keys, and with entries that cannot be reopened.
TEST_F(ExternalWindowTest, UntitledTabsAreSkippedAndOlderPathKeysStillRestore)
{
    // Produces the text form these keys use: the prefix "base64:" followed by the Base64 of the
    // path's UTF-8 bytes.
    const auto base64 = [](const QString &p) { return QStringLiteral("base64:") + QString::fromLatin1(p.toUtf8().toBase64()); };
    const QVariantMap states{
        {"currentDocPath", base64(path("S/other/c.md"))},
        {"openedTabs", QVariantList{QVariantMap{{"fullURL", QUrl("newtab:///:12")}, {"editorAreaState", 0}},
                                    QVariantMap{{"fullPath", base64(path("S/a.md"))}, {"editorAreaState", 2}},
                                    QVariantMap{{"fullPath", base64(path("S/other/c.md"))}}, QVariantMap{}}},
    };
    QMRExternalWindowController &window = makeWindow(states);
    waitFor([&] { return shownIn(window) == path("S/other/c.md"); });
    EXPECT_EQ(shownIn(window), path("S/other/c.md"));
    ASSERT_EQ(window.editorArea()->editorViewsArr().size(), 2);
    EXPECT_EQ(window.editorArea()->editorViewsArr().at(0)->path, path("S/a.md"));
    // The editor area state is kept per path, so the 2 stored beside a.md must be found under that
    // file although c.md is the current tab.
    EXPECT_EQ(window.editorArea()->dicEditorAreaViewState().value(path("S/a.md")), 2);
    // The map has no categoriesState, so this folder's expansion does not come from a saved list
    // of open folders.
    EXPECT_TRUE(isExpanded(window, path("S/other")));
}

// Checks how a stored rectangle becomes a window frame: when it is shifted, when it is pulled back
// on screen and when it is ignored.
TEST_F(ExternalWindowTest, ACopiedFrameIsPlacedOnTheScreen)
{
    struct Case
    {
        QString stored;
        bool newWindow;
        QRect expected;
    };
    const QRect start(10, 10, 1100, 700);
    // A new window is shifted by 20 both ways, so 100, 100 becomes 120, 120. In the second case
    // 700 + 900 passes the screen width of 1440, so x becomes 0. In the third 325 + 600 = 925
    // passes the height of 875, so y becomes 0. A width of 400 or a height of 300 is refused and
    // the frame stays at start.
    const QList<Case> cases = {
        {"{{100, 100}, {900, 600}}", true, QRect(120, 120, 900, 600)},
        {"{{700, 100}, {900, 600}}", true, QRect(0, 120, 900, 600)},
        {"{{0, 325}, {900, 600}}", false, QRect(0, 0, 900, 600)},
        {"{{50, 60}, {400, 600}}", false, start},
        {"{{50, 60}, {900, 300}}", false, start},
    };
    QMRExternalWindowController &window = makeWindow();
    for (const Case &c : cases) {
        // Every case begins from the same frame, so a refused rectangle shows up as start and not
        // as the result of the case before.
        window.window()->setGeometry(start);
        window.setIsOpenInNewWindowAction(c.newWindow);
        window.setupWindowStates({{"winRect", c.stored}}, false);
        EXPECT_EQ(window.window()->geometry(), c.expected) << c.stored.toStdString();
        // The call uses up the flag, so a single request for a new window shifts a frame once and
        // later calls are not affected.
        EXPECT_FALSE(window.isOpenInNewWindowAction());
        window.setIsOpenInNewWindowAction(false);
    }
    // A restored window keeps the frame the application controller gave it.
    window.window()->setGeometry(start);
    // This rectangle is large enough and lies on the screen, so it is the true argument that keeps
    // the frame at start.
    window.setupWindowStates({{"winRect", "{{100, 100}, {900, 600}}"}}, true);
    EXPECT_EQ(window.window()->geometry(), start);
}

// The new window takes over the frame and the expanded folders of the first, but not its tabs.
TEST_F(ExternalWindowTest, OpenInNewWindowCopiesTheLayoutAndOpensOnlyThatFile)
{
    QMRExternalWindowController &window = makeWindow();
    window.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path("S/a.md")), false, true);
    waitFor([&] { return shownIn(window) == path("S/a.md"); });
    setExpanded(window, m_source, true);
    setExpanded(window, path("S/other"), true);
    window.window()->setGeometry(QRect(100, 100, 900, 600));
    QMRExternalWindowController *made = nullptr;
    // Stands in for whoever creates windows. It gives back a raw pointer while m_windows keeps the
    // ownership, and unlike makeWindow() it neither loads nor shows the window.
    window.setWindowMaker([&](QMRExternalWindowController &) {
        auto controller = std::make_unique<QMRExternalWindowController>(m_prfs, *m_folders, m_center);
        configure(*controller);
        controller->setScreenGeometryOverride(QRect(0, 0, 1440, 875));
        made = controller.get();
        m_windows.push_back(std::move(controller));
        return made;
    });
    // A file that does not exist must be turned down before the maker is called, which is why made
    // is still null.
    window.openInNewWindowWithURL(QUrl::fromLocalFile(path("nowhere.md")));
    EXPECT_EQ(made, nullptr);
    window.openInNewWindowWithURL(QUrl::fromLocalFile(path("S/notes/b.md")));
    ASSERT_NE(made, nullptr);
    // The source frame at 100, 100 is shifted by 20. The result ends at 1020 across and 720 down,
    // inside 1440 by 875, so nothing is pulled back.
    EXPECT_EQ(made->window()->geometry(), QRect(120, 120, 900, 600));
    waitFor([&] { return shownIn(*made) == path("S/notes/b.md"); });
    EXPECT_EQ(shownIn(*made), path("S/notes/b.md"));
    // One tab only: a.md, open in the first window, must not come along with the copied layout.
    EXPECT_EQ(made->editorArea()->editorViewsArr().size(), 1);
    // S/other is open because the layout was copied; S/notes was not expanded in the first window
    // and opens for the new file.
    EXPECT_TRUE(isExpanded(*made, path("S/other")));
    EXPECT_TRUE(isExpanded(*made, path("S/notes"))); // revealed
}

// Posts the head-text notification by hand, first for a saved file and then with an untitled tab
// present, and compares the tab titles.
TEST_F(ExternalWindowTest, AHeadTextChangeRetitlesOnlyAnUntitledTab)
{
    QMRExternalWindowController &window = makeWindow();
    window.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path("S/a.md")), false, true);
    waitFor([&] { return shownIn(window) == path("S/a.md"); });
    const QString fileTitle = window.editorArea()->editorViewsArr().at(0)->title;
    m_center.post(kQMRDocumentHeadTextDidChangedNotification, nullptr,
                  {{"url", QUrl::fromLocalFile(path("S/a.md"))}});
    EXPECT_EQ(window.editorArea()->editorViewsArr().at(0)->title, fileTitle);

    const auto untitled = m_documents.openUntitledDocumentAndDisplay(false);
    ASSERT_TRUE(untitled);
    window.editorArea()->addAndDisplayExternalDoc(untitled);
    const QMRTabRecordPtr record = window.editorArea()->editorViewsArr().last();
    // The window title is checked below and follows the current tab, so the untitled tab has to be
    // selected first.
    waitFor([&] { return window.editorArea()->tabControl()->selectedItem() == record; });
    setText(*untitled, QStringLiteral("# Trip notes\nday one"));
    m_center.post(kQMRDocumentHeadTextDidChangedNotification, nullptr);
    // The title comes from the first line without its heading mark: "# Trip notes" gives "Trip
    // notes", and "day one" is left out.
    EXPECT_EQ(record->title, "Trip notes");
    EXPECT_EQ(window.window()->windowTitle(), "Trip notes");
    EXPECT_EQ(window.editorArea()->editorViewsArr().at(0)->title, fileTitle);
}

// Checks both the calls the window makes on its editor and that they are made later, not inside
// focusTheEditorForEdit().
TEST_F(ExternalWindowTest, FocusingANewDocumentLeavesPreviewOnlyMode)
{
    QMRExternalWindowController &window = makeWindow();
    window.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path("S/a.md")), false, true);
    waitFor([&] { return shownIn(window) == path("S/a.md"); });
    // The static casts hold because configure() installed a factory that makes only FakeTabEditor
    // objects.
    auto *editor = static_cast<FakeTabEditor *>(window.editorArea()->currentTabEditor());
    ASSERT_NE(editor, nullptr);
    editor->viewMode = 2;
    auto *windowEditor = static_cast<FakeEditor *>(editor->windowEditor());
    window.focusTheEditorForEdit();
    // Nothing may have reached the editor yet when the call returns; the focus request arrives
    // once events are processed.
    EXPECT_FALSE(windowEditor->calls.contains("focusTextView"));
    // Waits for the mode switch alone, so the focus call must have been recorded by the time the
    // switch is seen.
    waitFor([&] { return windowEditor->calls.contains("toggleEditorOnlyORPreviewOnlyMode"); });
    EXPECT_TRUE(windowEditor->calls.contains("focusTextView"));
    EXPECT_TRUE(windowEditor->calls.contains("toggleEditorOnlyORPreviewOnlyMode"));
}

// The window listens on the same notification center the test posts to, and the sidebar shows the
// message value word for word.
TEST_F(ExternalWindowTest, ThePollingMessageShowsInTheSidebar)
{
    QMRExternalWindowController &window = makeWindow();
    m_center.post(kQMRDirWatchingControllerPollingNotification, nullptr,
                  {{"count", 3}, {"message", "3 folders are checked every 5 seconds"}});
    EXPECT_EQ(window.treePane()->messageText(), "3 folders are checked every 5 seconds");
}

// Uses the static factory instead of makeWindow(), so the window is not in m_windows and the test
// owns it.
TEST_F(ExternalWindowTest, ADocumentGetsAnExternalWindowThatOpensIt)
{
    auto document = open(path("S/a.md"));
    ASSERT_TRUE(document);
    std::unique_ptr<DocumentWindowController> holder;
    {
        auto made = QMRExternalWindowController::documentWindowController(m_prfs, *m_folders, document, m_center);
        ASSERT_TRUE(made && made->window());
        made->showWindow();
        EXPECT_TRUE(made->window()->isVisible());
        // Ownership moves to a base class pointer, so the reset below destroys the window through
        // DocumentWindowController.
        holder = std::move(made);
    }
    holder.reset();
}

TEST_F(ExternalWindowTest, TheToolbarDefaultsAndTheSplitViewName)
{
    QMRExternalWindowController &window = makeWindow();
    EXPECT_EQ(window.toolbarDefaultItemIdentifiers().first(), "ToolbarNavigator");
    EXPECT_EQ(window.toolbarDefaultItemIdentifiers().size(), 10);
    EXPECT_EQ(window.splitViewController()->splitView()->objectName(), "extSplitView");
    // An empty stored list means no choice was made, so rebuilding the toolbar must fall back to
    // the defaults and not leave it empty.
    m_prfs.setExternalToolbarItemIdentifiers({});
    window.setupToolbarButtons();
    EXPECT_EQ(window.toolbarItemIdentifiers(), window.toolbarDefaultItemIdentifiers());
}


// The tree's file operations keep the open documents in step through the window's hooks.
class ExternalWindowDocumentsTest : public ExternalWindowTest
{
protected:
    // Moves the user's data directory into the test directory. The desktop trash lives under
    // XDG_DATA_HOME, so deleted files land in data-home/Trash, where tests can inspect them, and
    // the real trash is left alone.
    void SetUp() override
    {
        ExternalWindowTest::SetUp();
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", path("data-home").toLocal8Bit());
    }
    void TearDown() override
    {
        // An empty saved value is treated as a variable that was not set, so it is removed again.
        // This happens before the base teardown, while the fixture is still intact.
        if (m_savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_savedDataHome);
        ExternalWindowTest::TearDown();
    }
    // Finds the tree node for a path by walking down from the top nodes, or answers null. The
    // search function is a std::function so that it can call itself.
    std::shared_ptr<QMRExternalCategoryItem> node(const QString &fullPath) const
    {
        std::function<std::shared_ptr<QMRExternalCategoryItem>(const std::shared_ptr<QMRExternalCategoryItem> &)> find =
            [&](const std::shared_ptr<QMRExternalCategoryItem> &from) -> std::shared_ptr<QMRExternalCategoryItem> {
            if (from->fullPath() == fullPath)
                return from;
            // Skips branches that cannot hold the path. The added slash matters: a folder S/no
            // must not count as a parent of S/notes/b.md. Group nodes are always searched, because
            // their own path need not be the start of their children's paths.
            if (from->catType == QMRBaseTreeItem::CatTypeExternalFile
                || (from->catType != QMRBaseTreeItem::CatTypeGroup && !fullPath.startsWith(from->fullPath() + u'/')))
                return nullptr;
            for (const auto &child : from->children())
                if (auto found = find(child))
                    return found;
            return nullptr;
        };
        for (const auto &top : m_folders->externalTreeData())
            if (auto found = find(top))
                return found;
        return nullptr;
    }
    // Opens the file in a tab of the window and answers its document.
    std::shared_ptr<QMRZNDocument> openInTab(QMRExternalWindowController &window, const QString &file)
    {
        window.addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(file), false, true);
        waitFor([&] { return shownIn(window) == file; });
        return m_documents.documentForURL(QUrl::fromLocalFile(file));
    }
    // Looks at every tab by its recorded path, whether or not it is the current one, so it also
    // shows whether a tab was re-pointed after a move.
    bool hasTab(QMRExternalWindowController &window, const QString &file) const
    {
        for (const auto &record : window.editorArea()->editorViewsArr())
            if (record->path == file)
                return true;
        return false;
    }

    QByteArray m_savedDataHome;
};

// Deleting a file and deleting a folder differ: the file's own tab closes, while documents below a
// deleted folder stay open and follow their files into the trash.
TEST_F(ExternalWindowDocumentsTest, TrashSavesUnsavedEditsClosesTheTabAndRepointsDocumentsOfAFolder)
{
    QMRExternalWindowController &window = makeWindow();
    const auto a = openInTab(window, path("S/a.md"));
    const auto b = openInTab(window, path("S/notes/b.md"));
    ASSERT_TRUE(a && b);
    setText(*a, QStringLiteral("# A edited\n"));
    ASSERT_TRUE(a->isDocumentEdited());

    // An empty result from deleteNodes means success. The edit above exists only in memory, so it
    // must be written before the file is moved.
    EXPECT_TRUE(window.treeCommands()->deleteNodes({node(path("S/a.md"))}).isEmpty());
    EXPECT_FALSE(QFile::exists(path("S/a.md")));
    const QString trashed = path("data-home/Trash/files/a.md");
    QFile inTrash(trashed);
    ASSERT_TRUE(inTrash.open(QIODevice::ReadOnly));
    EXPECT_EQ(inTrash.readAll(), "# A edited\n"); // saved before it went
    EXPECT_FALSE(hasTab(window, path("S/a.md")));

    EXPECT_TRUE(window.treeCommands()->deleteNodes({node(path("S/notes"))}).isEmpty());
    EXPECT_EQ(b->fileURL().toLocalFile(), path("data-home/Trash/files/notes/b.md"));
    EXPECT_TRUE(hasTab(window, path("data-home/Trash/files/notes/b.md"))); // the tab stays, re-pointed
    EXPECT_FALSE(QFileInfo::exists(path("S/notes")));
}

TEST_F(ExternalWindowDocumentsTest, RenamesMoveOpenDocumentsAndRepointFoldersBelow)
{
    QMRExternalWindowController &window = makeWindow();
    const auto c = openInTab(window, path("S/other/c.md"));
    const auto a = openInTab(window, path("S/a.md"));
    ASSERT_TRUE(c && a);
    // Renames the way a user does: open the popover, type the name and close it, which applies the
    // change. The error is read after closing, so the content object has to outlive close(). An
    // empty string means success.
    const auto rename = [&](const QString &fullPath, const QString &name) {
        auto *content = qobject_cast<QMRExternalTopCatFloderViewController *>(
            window.treeCommands()->showEditPopover(node(fullPath)));
        if (!content)
            return QStringLiteral("no popover");
        content->tbName()->setText(name);
        content->popover()->close();
        return content->lastError();
    };

    write("S/taken.md", "t");
    // The file was written straight to disk, so the source folder is reloaded to bring the tree up
    // to date before the clash is tried.
    m_folders->treeModel().reloadNode(*node(m_source));
    // A name already in use must give an error and leave both files as they were: the open
    // document keeps its path and taken.md keeps its "t".
    EXPECT_FALSE(rename(path("S/a.md"), QStringLiteral("taken.md")).isEmpty());
    EXPECT_EQ(a->fileURL().toLocalFile(), path("S/a.md")); // nothing moved
    QFile taken(path("S/taken.md"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "t");

    EXPECT_EQ(rename(path("S/a.md"), QStringLiteral("first.md")), QString());
    EXPECT_EQ(a->fileURL().toLocalFile(), path("S/first.md")); // moved through its document
    EXPECT_TRUE(hasTab(window, path("S/first.md")));

    EXPECT_EQ(rename(path("S/other"), QStringLiteral("moved")), QString());
    EXPECT_TRUE(QFile::exists(path("S/moved/c.md")));
    EXPECT_EQ(c->fileURL().toLocalFile(), path("S/moved/c.md"));
    EXPECT_TRUE(hasTab(window, path("S/moved/c.md")));
}

TEST_F(ExternalWindowDocumentsTest, TheWindowsNewDocumentCleanerAndPopoverCloseUseTheTree)
{
    QMRExternalWindowController &window = makeWindow();
    // Fixed answers replace the date and the name prompt, so the test neither depends on the day
    // nor waits for a dialog.
    window.treeCommands()->hooks().today = [] { return QDate(2024, 5, 1); };
    window.treeCommands()->hooks().promptName = [](const QString &, const QString &, const QString &) {
        return std::optional<QString>(QStringLiteral("fresh"));
    };
    // The clicked node decides where the new document goes: "fresh" becomes S/notes/fresh.md, with
    // the extension added.
    window.treeCommands()->setCurrentClickNode(node(path("S/notes")));
    window.newDocument(nullptr);
    EXPECT_TRUE(QFile::exists(path("S/notes/fresh.md")));
    waitFor([&] { return hasTab(window, path("S/notes/fresh.md")); });
    EXPECT_TRUE(hasTab(window, path("S/notes/fresh.md")));

    window.cleanUnReferenceImagesWithURL(QUrl::fromLocalFile(path("S/notes")));
    // The cleaner window may not exist yet, so the condition tests the pointer before asking
    // whether it is visible.
    waitFor([&] { return window.imageCleaner() && window.imageCleaner()->isVisible(); });
    ASSERT_NE(window.imageCleaner(), nullptr);
    EXPECT_EQ(window.imageCleaner()->clearURL(), QUrl::fromLocalFile(path("S/notes")));
    window.imageCleaner()->close();

    // Closing a folder's settings popover renders the current document again.
    const auto shown = window.theDoc();
    ASSERT_TRUE(shown);
    // Cleared first, so that finding it true afterwards proves that closing the popover set it.
    shown->setIsReRenderMarkdownHtml(false);
    QWidget *content = window.treeCommands()->showEditPopover(node(m_source));
    ASSERT_NE(content, nullptr);
    qobject_cast<QMRExternalTopCatBaseViewController *>(content)->popover()->close();
    EXPECT_TRUE(shown->isReRenderMarkdownHtml());
}

} // namespace
} // namespace velto::test
