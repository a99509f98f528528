/*
 * Runs the backup pane against real folders and library databases under the test's own path, with
 * its dialogs and windows replaced by lambdas. A choice goes into the pane as a path, and the
 * tests then read the stored preferences, the disk and the last alert to see whether it was
 * adopted or refused. Refusals are checked for what they leave untouched as well as for their
 * message.
 */
#include "preferences/PreferencesTestSupport.h"

#include "library/LibraryTestSupport.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Files.h"
#include "preferences/backup/QMRBackupPreferencesViewController.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

using velto::platform::Files;
using velto::test::PreferencesTest;

namespace {

// The pane holds plain pointers to the preferences, the library helper and m_services, so these
// must outlive it. m_services is a member that tests change in place, and the pane sees a replaced
// callback on its next call.
class BackupPaneTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        m_library = std::make_unique<QMRLibraryHelper>(*m_prfs);
        // Stands in for the application's lookup: the folder from the stored bookmark, or
        // sites-default while none is stored. It reads the preferences at each call, so a moved
        // location shows up at once.
        m_services.libraryModeBuildSiteURL = [this] {
            const QByteArray bookmark = m_prfs->bookmarkForMainLibraryBuildSiteURL();
            return bookmark.isEmpty() ? QUrl::fromLocalFile(path("sites-default")) : QMRLibraryHelper::urlWithBookmarkData(bookmark);
        };
        // Counts how often the pane asks to show a newly chosen library.
        m_services.clearupOldLibraryAndShowNewLibrary = [this] { ++m_shown; };
        m_services.isHasLibraryWindow = [this] { return m_libraryWindowOpen; };
        // Closing succeeds at once and clears the flag that isHasLibraryWindow reports.
        m_services.tryToCloseLibraryWindow = [this] { m_libraryWindowOpen = false; };
        m_pane = std::make_unique<QMRBackupPreferencesViewController>();
        m_pane->setPrfs(m_prfs.get());
        m_pane->setLibraryHelper(m_library.get());
        m_pane->setServices(&m_services);
        // Answers each question with m_answer, true unless a test changes it, so no modal dialog
        // blocks the run.
        m_pane->askQuestion = [this](const QString &, const QString &, const QString &) { return m_answer; };
    }
    void TearDown() override
    {
        // The pane goes first, while the objects it points to still exist; the preferences go
        // last, in the base class.
        m_pane.reset();
        m_library.reset();
        PreferencesTest::TearDown();
    }
    // A usable library here is a folder with docs and an initialised database. A failed creation
    // is recorded, yet the path is still returned.
    QString makeLibrary(const QString &name)
    {
        const QString folder = path(name);
        QDir().mkpath(folder + "/docs");
        EXPECT_TRUE(QMRLibraryHelper::createV3InitDatabaseWithURL(folder));
        return folder;
    }
    // Sets the library directly, without the checks that chooseMainLibraryLocationWithPath makes.
    void useLibrary(const QString &folder) { m_pane->saveAndUpdateLibraryURL(QUrl::fromLocalFile(folder)); }

    BackupPaneServices m_services;
    std::unique_ptr<QMRLibraryHelper> m_library;
    std::unique_ptr<QMRBackupPreferencesViewController> m_pane;
    bool m_answer = true;
    bool m_libraryWindowOpen = false;
    int m_shown = 0;
};

TEST_F(BackupPaneTest, EmptyFoldersAndTheRefreshThrottle)
{
    QDir().mkpath(path("a"));
    EXPECT_TRUE(QMRBackupPreferencesViewController::checkIsEmptyFolderWithURL(QUrl::fromLocalFile(path("a"))));
    Files::writeAtomically(path("a/.DS_Store"), "x");
    // .DS_Store is disregarded, but another hidden file makes the folder count as filled.
    EXPECT_TRUE(QMRBackupPreferencesViewController::checkIsEmptyFolderWithURL(QUrl::fromLocalFile(path("a"))));
    Files::writeAtomically(path("a/.hidden"), "x");
    EXPECT_FALSE(QMRBackupPreferencesViewController::checkIsEmptyFolderWithURL(QUrl::fromLocalFile(path("a"))));
    // A folder that does not exist counts as empty, which lets a user name a new one.
    EXPECT_TRUE(QMRBackupPreferencesViewController::checkIsEmptyFolderWithURL(QUrl::fromLocalFile(path("none"))));

    useLibrary(makeLibrary("lib"));
    m_pane->viewWillAppear();
    m_pane->viewWillAppear();
    // Two appearances in quick succession give one refresh.
    EXPECT_EQ(m_pane->refreshCount(), 1);
}

TEST_F(BackupPaneTest, NoLibraryAnywhereMakesTheDefaultOne)
{
    // No library was set beforehand, so the appearance itself has to create one.
    m_pane->viewWillAppear();
    const QString expected = QDir(path("documents")).filePath("ZovazEzirary");
    EXPECT_TRUE(QFile::exists(expected + "/mainlib.db"));
    EXPECT_EQ(QDir::cleanPath(m_prfs->mainLibraryV4Path()), QDir::cleanPath(m_library->macOSLibraryDefaultLocalStoreURL().toLocalFile()));
    // The new library is not bare: its docs folder already holds at least one file.
    EXPECT_FALSE(QDir(expected + "/docs").entryList(QDir::Files).isEmpty());
}

TEST_F(BackupPaneTest, ChoosingLibraries)
{
    const QString current = makeLibrary("current");
    useLibrary(current);
    m_pane->viewWillAppear();

    // The current library's docs folder is refused; a folder inside it is judged as a library.
    m_pane->chooseMainLibraryLocationWithPath(current + "/docs");
    // The alert is compared with its text key, and the stored path must still be the old one.
    EXPECT_EQ(m_pane->lastAlertMessage(), "Preferences/Backup/tranCannotSetCurrentLibSubURL");
    EXPECT_EQ(QDir::cleanPath(m_prfs->mainLibraryV4Path()), QDir::cleanPath(current));

    // Another library is adopted.
    const QString other = makeLibrary("other");
    m_pane->chooseMainLibraryLocationWithPath(other);
    EXPECT_EQ(QDir::cleanPath(m_prfs->mainLibraryV4Path()), QDir::cleanPath(other));
    // The total since SetUp: adopting the library asks for the window once, while the refusal
    // before it must add nothing.
    EXPECT_EQ(m_shown, 1);

    // A mainlib.db that is no library database is refused and left as it is.
    const QString bad = path("bad");
    QDir().mkpath(bad + "/docs");
    Files::writeAtomically(bad + "/mainlib.db", "this is no database");
    // The digest is taken before the attempt, because opening a file as a database could write to
    // it even when the attempt fails.
    const auto digest = Files::sha1Hex(bad + "/mainlib.db");
    m_pane->chooseMainLibraryLocationWithPath(bad);
    EXPECT_EQ(QDir::cleanPath(m_prfs->mainLibraryV4Path()), QDir::cleanPath(other));
    EXPECT_EQ(Files::sha1Hex(bad + "/mainlib.db"), digest);

    // A folder that is no library: a new blank library only in an empty folder.
    QDir().mkpath(path("full"));
    Files::writeAtomically(path("full/note.txt"), "x");
    m_pane->chooseMainLibraryLocationWithPath(path("full"));
    EXPECT_EQ(m_pane->lastAlertMessage(), "Preferences/Backup/tranNewBlankLibraryError");
    EXPECT_EQ(QDir::cleanPath(m_prfs->mainLibraryV4Path()), QDir::cleanPath(other));
    // The folder blank was not created before, so it passes as empty and receives a fresh
    // database.
    m_pane->chooseMainLibraryLocationWithPath(path("blank"));
    EXPECT_EQ(QDir::cleanPath(m_prfs->mainLibraryV4Path()), QDir::cleanPath(path("blank")));
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(path("blank")));
    // Two adoptions, other and blank, out of five choices; the three refused ones leave the count
    // alone.
    EXPECT_EQ(m_shown, 2);
}

TEST_F(BackupPaneTest, AnOpenLibraryWindowOrAnUnsavedDocumentStopsTheChange)
{
    useLibrary(makeLibrary("current"));
    m_libraryWindowOpen = true;
    // False although the window could be closed: the check stops after closing and does not go on
    // to the change.
    EXPECT_FALSE(m_pane->checkIsCanChangeTheLibraryLocationNow());
    EXPECT_FALSE(m_libraryWindowOpen); // OK closed them; the command must be repeated
    // A returned name is the document that could not be saved and ends up in the alert; an empty
    // optional, further down, means nothing stands in the way.
    m_services.saveOpenDocuments = [] { return std::optional<QString>("Draft.md"); };
    EXPECT_FALSE(m_pane->checkIsCanChangeTheLibraryLocationNow());
    EXPECT_TRUE(m_pane->lastAlertMessage().contains("Draft.md"));
    m_services.saveOpenDocuments = [] { return std::optional<QString>(); };
    EXPECT_TRUE(m_pane->checkIsCanChangeTheLibraryLocationNow());
}

TEST_F(BackupPaneTest, TheSiteLocationMovesAllItsItemsHiddenOnesToo)
{
    useLibrary(makeLibrary("current"));
    m_pane->viewWillAppear();
    QDir().mkpath(path("sites-default/blog"));
    Files::writeAtomically(path("sites-default/blog/index.html"), "<p>");
    Files::writeAtomically(path("sites-default/.hidden"), "x");
    // An empty directory and a nested hidden one are included, since a move that lists only
    // visible files would lose them.
    QDir().mkpath(path("sites-default/blog/.git"));
    QDir().mkpath(path("sites-default/.git/objects"));
    Files::writeAtomically(path("sites-default/.git/HEAD"), "ref");

    // The source itself is chosen as the target; it has content, so it is refused before anything
    // moves.
    m_pane->saveBuildSitesLocationWithPath(path("sites-default"));
    EXPECT_EQ(m_pane->lastAlertMessage(), "Please choose a empty folder for build site location!");

    m_pane->saveBuildSitesLocationWithPath(path("sites-new"));
    EXPECT_TRUE(QFile::exists(path("sites-new/blog/index.html")));
    // Hidden items move too: nothing stays behind in the old folder.
    EXPECT_TRUE(QFile::exists(path("sites-new/.hidden")));
    EXPECT_TRUE(QFile::exists(path("sites-new/.git/HEAD")));
    EXPECT_TRUE(QDir(path("sites-new/blog/.git")).exists());
    // Without the Hidden and System filters entryList would leave out dot files, and the check
    // would pass with items still there.
    EXPECT_TRUE(QDir(path("sites-default")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    // The location is stored as a bookmark, not a path, so it is resolved before the comparison.
    EXPECT_EQ(QDir::cleanPath(QMRLibraryHelper::urlWithBookmarkData(m_prfs->bookmarkForMainLibraryBuildSiteURL()).toLocalFile()),
              QDir::cleanPath(path("sites-new")));
    EXPECT_TRUE(m_pane->pathSiteStoreFolder()->toolTip().endsWith("sites-new"));
}

} // namespace
