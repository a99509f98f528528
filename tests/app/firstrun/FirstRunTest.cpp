// The first-run wizard and the library upgrade, offscreen, over temporary folder roots, settings
// and a sync engine on the fake cloud database.

#include "../AppTestSupport.h"
#include "common/TestSupport.h"

#include "app/firstrun/FirstRunWindows.h"
#include "app/firstrun/QMRFirstRunLibUpdateWindowController.h"
#include "app/firstrun/QMRFirstRunWindowController.h"
#include "foundation/data/QMRData.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudRecordMaker.h"
#include "library/sync/CloudSyncEngine.h"
#include "platform/NetworkReachability.h"
#include "platform/SqliteDatabase.h"
#include "platform/cloud/FakeCloudDatabase.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velto::test;
using velto::platform::cloud::FakeCloudDatabase;
using State = QMRLibraryHelper::DatabaseState;

namespace {

// One call of the environment's alert callback, kept so that tests can check what the user would
// have been shown.
struct Alert
{
    QString title;
    QString message;
    QStringList buttons;
};

// Used to tell whether a file was changed at all, byte for byte; a file that cannot be opened
// gives an empty result.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// Returns the first column of every row as text, so a count of two comes back as "2". A database
// that cannot be opened gives an empty list, the same as a query without rows.
QStringList queryColumn(const QString &database, const QString &sql)
{
    velto::platform::SqliteDatabase db;
    QStringList values;
    if (!db.open(database).ok)
        return values;
    velto::platform::SqliteRows rows = db.executeQuery(sql);
    while (rows.next())
        values << rows.text(0);
    return values;
}

// "table: column, column, ..." for every table, columns sorted by name.
QStringList tableColumns(const QString &database)
{
    // ALTER TABLE puts a new column last, while a freshly made table may have it elsewhere;
    // sorting by name lets a migrated and a new database compare equal. sqlite_sequence is left
    // out because SQLite makes it by itself.
    QStringList tables;
    for (const QString &table :
         queryColumn(database, "SELECT name FROM sqlite_master WHERE type='table' AND name != 'sqlite_sequence' ORDER BY name"))
        tables << table + ": " +
                      queryColumn(database, QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY name").arg(table))
                          .join(", ");
    return tables;
}

// Makes the missing parent folders too, and replaces the content of a file that already exists.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Builds the application's objects over one temporary folder, without showing a window by itself.
// Tests create the wizard or the upgrade window from environment(), and choose the alert's reply
// through `answer` before the action that raises it.
class FirstRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder roots are global to the process; TearDown sets them back so that the next
        // test does not work in a deleted folder.
        QMRData::setFolderRoots({path("support"), path("caches"), path("documents"), {}});
        QDir().mkpath(path("support"));
        defaults = velto::platform::UserDefaults::createTemporary(driver);
        // Each object is built on the ones before it: the settings on the store, the library on
        // the settings, the helper on both.
        prfs = std::make_unique<MyPreferences>(*defaults, QStringLiteral("4.0.0"), center);
        library = std::make_unique<QMRLibraryHelper>(*prfs);
        helper = std::make_unique<QMRZNHelper>(
            QMRZNHelper::Environment{*prfs, center, driver, windows, *library, path("support")});
        // Reads the member when asked, so a test can switch systemDark after SetUp has run.
        helper->hooks().checkSystemIsDarkMode = [this] { return systemDark; };
        // The helper's own alerts are dropped; the list `alerts` holds only those raised through
        // environment().
        helper->hooks().alert = [](const QString &, const QString &) {};
    }

    // The windows go first because they were given the library and the helper. Events they left
    // behind are then processed while both still exist, and only after that are these destroyed,
    // the helper before the library it uses.
    void TearDown() override
    {
        wizard.reset();
        upgrade.reset();
        QCoreApplication::processEvents();
        helper.reset();
        library.reset();
        QMRData::setFolderRoots({});
    }

    QString path(const QString &relative) const { return QDir(dir.path()).filePath(relative); }

    // Stands for the running application: quitting only raises a counter, cloud sync is set up
    // when first asked for, and an alert is answered at once with the button index in `answer`,
    // before the call returns.
    FirstRunEnvironment environment()
    {
        return FirstRunEnvironment{
            *prfs, *library, *helper, path("support"), [this] { ensureCloud(); }, [this] { ++quits; },
            [this](QWidget *, const QString &title, const QString &message, const QStringList &buttons,
                   std::function<void(int)> done) {
                // Recorded before the reply is given, so an alert raised by the reply is listed
                // after the one that caused it.
                alerts.push_back({title, message, buttons});
                if (done)
                    done(answer);
            }};
    }

    // The new wizard is built before the previous one is destroyed, so for a moment both exist
    // when a test calls this twice.
    QMRFirstRunWindowController &makeWizard()
    {
        wizard = std::make_unique<QMRFirstRunWindowController>(environment());
        wizard->show();
        return *wizard;
    }

    // Does nothing when the library already has its cloud sync, so the wizard may ask for it
    // repeatedly, and a second wizard in the same test goes on with the same engine.
    void ensureCloud()
    {
        if (library->cloudSync())
            return;
        // The network is reported as online before the engine is set up, so it does not start out
        // offline.
        reachability.updateReachability(QNetworkInformation::Reachability::Online);
        queues = std::make_unique<QMRWaitForSyncData>(path("queues"));
        library->setupCloudSync(
            CloudSyncServices{*library, cloud, *queues, *prfs, *defaults, center, driver, reachability});
    }

    // Runs queued work until the condition holds (the fake answers on its own threads).
    bool waitFor(const std::function<bool()> &condition)
    {
        // Inside the fixture this hides velto::test::waitFor, which does not wait for the fake
        // cloud. It gives up and returns false after 15 seconds.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            // The fake's threads finish first, then the results they queued for this thread are
            // delivered, and only then is the condition looked at.
            cloud.waitForOperations();
            QCoreApplication::processEvents();
            if (condition())
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    QStringList alertMessages() const
    {
        QStringList messages;
        for (const Alert &alert : alerts)
            messages << alert.message;
        return messages;
    }

    // A folder holding the previous version's library: the fixture database and two documents'
    // files (only the older one exists on disk).
    QString makeVersion3Library(const QString &relative)
    {
        const QString folder = path(relative);
        QDir().mkpath(folder + "/docs");
        EXPECT_TRUE(QFile::copy(fixturePath("library/mainlib-v3.db"), folder + "/mainlib.db"));
        // QFile::copy takes over the permissions of the fixture, which may be read-only in the
        // source tree; the migration has to write to this copy.
        QFile(folder + "/mainlib.db").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        touch(folder + "/docs/1600000000100.md", "# older\n");
        return folder;
    }

    QTemporaryDir dir;
    velto::platform::NotificationCenter center;
    velto::platform::ManualTimerDriver driver;
    std::unique_ptr<velto::platform::UserDefaults> defaults;
    std::unique_ptr<MyPreferences> prfs;
    std::unique_ptr<QMRLibraryHelper> library;
    FakeWindowSystem windows;
    std::unique_ptr<QMRZNHelper> helper;
    // ensureCloud hands this database, the reachability and the queues to the library's cloud
    // sync. TearDown resets the library while these members are still alive.
    FakeCloudDatabase cloud;
    velto::platform::NetworkReachability reachability;
    std::unique_ptr<QMRWaitForSyncData> queues;
    std::unique_ptr<QMRFirstRunWindowController> wizard;
    std::unique_ptr<QMRFirstRunLibUpdateWindowController> upgrade;
    std::vector<Alert> alerts;
    // Index of the button that replies to every alert: 0 is the first, "OK" in the alerts checked
    // here, and 1 the second.
    int answer = 0;
    int quits = 0;
    bool systemDark = false;
};

// ---- folder choice ---------------------------------------------------------------------------

TEST_F(FirstRunTest, AChosenFolderBecomesTheLibraryOrGetsALibraryFolderInside)
{
    struct Case
    {
        const char *name;
        QStringList files; // relative to the chosen folder
        QStringList folders;
        QString expected; // relative to the chosen folder; "." for the folder itself
    };
    // The last name tried ends in a number from a generator; the test passes one that returns 77,
    // which makes the name predictable.
    const QString third = QStringLiteral("ZovazEzirary-77");
    const std::vector<Case> cases = {
        {"empty", {}, {}, "."},
        {"docs and metadata only", {}, {"docs", "metadata"}, "."},
        {"not empty", {"notes.txt"}, {}, "ZovazEzirary"},
        {"first name holds other files", {"notes.txt", "ZovazEzirary/a.txt"}, {}, "ZovazEziraryFolder"},
        {"first name is an empty library folder", {"notes.txt"}, {"ZovazEzirary/docs", "ZovazEzirary/metadata"}, "ZovazEzirary"},
        {"first name holds a library", {"notes.txt", "ZovazEzirary/mainlib.db", "ZovazEzirary/x.txt"}, {}, "ZovazEzirary"},
        {"two names taken", {"notes.txt", "ZovazEzirary/a.txt", "ZovazEziraryFolder/b.txt"}, {}, third},
        {"files at all three names", {"notes.txt", "ZovazEzirary", "ZovazEziraryFolder", third}, {}, "."},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = path(QStringLiteral("choice%1").arg(index++));
        QDir().mkpath(base);
        // Folders come before files, so a case can have a prepared library folder, while a name
        // without a folder part, such as "ZovazEzirary" in the last case, becomes a plain file
        // that blocks the name.
        for (const QString &folder : c.folders)
            QDir(base).mkpath(folder);
        for (const QString &file : c.files)
            touch(QDir(base).filePath(file));
        const QString expected = QDir::cleanPath(QDir(base).filePath(c.expected));
        const QUrl chosen = QUrl::fromLocalFile(base);
        // The chosen folder is taken itself when it is empty or holds only docs and metadata;
        // otherwise a name inside it is looked for. In "two names taken", notes.txt rules out the
        // folder, a.txt the first name and b.txt the second, which leaves "ZovazEzirary-77". With
        // all three blocked, the chosen folder comes back.
        const QUrl taken = QMRFirstRunWindowController::checkIsEmptyLibraryFolderWithURL(chosen)
                               ? chosen
                               : QMRFirstRunWindowController::fetchOKLibraryURLWithBaseURL(chosen, [] { return 77; });
        EXPECT_EQ(taken.toLocalFile(), c.expected == "." ? base : expected);
    }

    // Through the wizard: the choice is stored as the bookmark and shown.
    QMRFirstRunWindowController &w = makeWizard();
    EXPECT_TRUE(w.pathControl->isHidden());
    EXPECT_FALSE(w.lbLibraryLocation->isHidden());
    const QString base = path("mine");
    touch(base + "/notes.txt");
    // notes.txt makes the folder count as not empty, so the library goes into "ZovazEzirary"
    // inside it. That subfolder holds no library yet, hence no alert.
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(base));
    EXPECT_EQ(prfs->bookmarkForMainLibraryV4SaveURL(), (base + "/ZovazEzirary").toUtf8());
    EXPECT_EQ(w.pathControl->toolTip(), base + "/ZovazEzirary");
    EXPECT_FALSE(w.pathControl->isHidden());
    EXPECT_TRUE(alerts.empty());
    // Shown, the path is elided to the width the label gets, not to the width it had while hidden.
    w.show();
    // Goes up from the label and brings each stacked page that contains it to the front; a label
    // on a hidden page would not be laid out and would keep its old width.
    for (QWidget *page = w.pathControl; page && page->parentWidget(); page = page->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget()))
            stack->setCurrentWidget(page);
    }
    QCoreApplication::processEvents();
    const QString full = QDir::toNativeSeparators(base + "/ZovazEzirary");
    // Font and window size differ between machines, so the text is checked against limits: not
    // wider than the label, yet wider than 120 pixels, which a text cut for the hidden label would
    // not reach. Where the whole path fits, nothing may be cut.
    const int room = w.pathControl->width();
    const int used = w.pathControl->fontMetrics().horizontalAdvance(w.pathControl->text());
    ASSERT_GT(room, 140) << "the label gets more than its least width once laid out";
    EXPECT_LE(used, room);
    EXPECT_GT(used, 120) << "elided to the width it had while hidden";
    if (w.pathControl->fontMetrics().horizontalAdvance(full) <= room) {
        EXPECT_EQ(w.pathControl->text(), full);
    }
    w.hide();
}

TEST_F(FirstRunTest, AFolderHoldingALibraryIsTakenOnlyAfterOK)
{
    QMRFirstRunWindowController &w = makeWizard();
    const QString first = path("first");
    QDir().mkpath(first);
    // Stores a first choice, so that cancelling the second has something to fall back on.
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(first));
    const QString withLibrary = makeVersion3Library("old");

    answer = 1; // Cancel
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(withLibrary));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Notice:");
    EXPECT_EQ(alerts[0].message, "FirstRun/tranChooseFolderAlreadyHasLibrary");
    EXPECT_EQ(alerts[0].buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(prfs->bookmarkForMainLibraryV4SaveURL(), first.toUtf8());

    answer = 0;
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(withLibrary));
    EXPECT_EQ(prfs->bookmarkForMainLibraryV4SaveURL(), withLibrary.toUtf8());
    EXPECT_EQ(library->mainLibraryURL().toLocalFile(), withLibrary);
    // The file is left as it is until the wizard finishes.
    EXPECT_EQ(QMRLibraryHelper::databaseStateWithLibraryURL(withLibrary), State::Version3);

    // A path that is no folder is refused before anything is made.
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(path("old/mainlib.db")));
    // back() is used because the alert answered with OK is also in the list by now.
    EXPECT_EQ(alerts.back().message, "FirstRun/tranFolderNotWritable");
    EXPECT_EQ(prfs->bookmarkForMainLibraryV4SaveURL(), withLibrary.toUtf8());
}

// ---- finishing ---------------------------------------------------------------------------------

TEST_F(FirstRunTest, FinishingMigratesAVersion3LibraryAndOpensItsNewestDocument)
{
    QMRFirstRunWindowController &w = makeWizard();
    const QString folder = makeVersion3Library("old");
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(folder));
    alerts.clear(); // the folder holds a library: taken with OK
    // The hook reads this while the wizard finishes, and it ends up as the isDarkThemes setting
    // checked below.
    systemDark = true;

    QStringList written;
    // Listens only to this settings object and notes the name of each changed property, in the
    // order of the writes.
    auto observer = center.addObserver(kQMRPreferencesDidChangeNotification, prfs.get(), [&](const velto::platform::Notification &n) {
        written << n.userInfo.value(kQMRPreferencesChangedPropertyKey).toString();
    });
    QTest::mouseClick(w.tranLibraryNextStepBtn, Qt::LeftButton);
    // The observer writes to a local list, so it is removed as soon as the click has been handled.
    center.removeObserver(observer);

    EXPECT_TRUE(alerts.empty()) << alertMessages().join(", ").toStdString();
    EXPECT_TRUE(w.isFinished());
    EXPECT_FALSE(w.isVisible());
    // Migrated: the same tables with the same columns as a database made new.
    QDir().mkpath(path("reference"));
    // A database made from nothing serves as the pattern, so the test needs no list of tables and
    // columns of its own.
    ASSERT_TRUE(QMRLibraryHelper::createV3InitDatabaseWithURL(path("reference")));
    EXPECT_EQ(QMRLibraryHelper::databaseStateWithLibraryURL(folder), State::Current);
    EXPECT_EQ(tableColumns(folder + "/mainlib.db"), tableColumns(path("reference/mainlib.db")));
    // The old library has documents: no welcome document; the largest uuid with a file opens.
    EXPECT_EQ(queryColumn(folder + "/mainlib.db", "SELECT count(*) FROM article"), QStringList{"2"});
    // The database knows two documents but only this one has a file, so a missing file must make
    // the wizard pass over the other.
    EXPECT_TRUE(windows.opened.contains("1600000000100.md")) << windows.opened.join(", ").toStdString();
    // In spite of its name the flag is true once the first run is done; the tests of refused
    // finishes expect it to be false.
    EXPECT_TRUE(prfs->isFirstLanchV4());
    EXPECT_TRUE(prfs->isDarkThemes());
    EXPECT_EQ(prfs->mainLibraryV4Path(), folder);
    QFile file(path("support/libraryLocationV4URL.data"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), folder.toUtf8());
    // The settings in the order they were written: the flag that ends the first run comes last.
    written.removeDuplicates();
    // With the flag written last, a stop between these writes leaves the first run marked as not
    // done.
    EXPECT_EQ(written, (QStringList{"isDarkThemes", "mainLibraryV4Path", "isFirstLanchV4"}));
    EXPECT_EQ(quits, 0);
}

// In a folder without a database, finishing makes one and adds a single document, whose file is
// named after its uuid and is opened.
TEST_F(FirstRunTest, ANewFolderGetsADatabaseAndTheWelcomeDocument)
{
    QMRFirstRunWindowController &w = makeWizard();
    const QString folder = path("fresh");
    QDir().mkpath(folder);
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(folder));
    w.nextStepAction();
    ASSERT_TRUE(w.isFinished()) << alertMessages().join(", ").toStdString();
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder));
    const QStringList uuids = queryColumn(folder + "/mainlib.db", "SELECT uuid FROM article");
    ASSERT_EQ(uuids.size(), 1);
    EXPECT_TRUE(windows.opened.contains(uuids[0] + ".md"));
    EXPECT_FALSE(prfs->isLibraryStoreIniCloud());
}

// Three refusals follow one another in the same wizard: no folder, an unusable database and a
// failing migration. Each must leave the wizard able to go on with the next choice.
TEST_F(FirstRunTest, RefusedFinishesKeepTheWizardOpenAndTheFileAsItWas)
{
    QMRFirstRunWindowController &w = makeWizard();
    // No folder chosen.
    w.nextStepAction();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "FirstRun/tranPLChooseLibraryLocation");
    EXPECT_EQ(alerts[0].message, "FirstRun/tranPLChooseLibraryLocationDes");

    // A mainlib.db that is no library database.
    const QString folder = path("corrupt");
    // 62 characters repeated 20 times make 1240 bytes, more than the 100 bytes of an SQLite
    // header, so the file is refused for its content and not for being too short.
    const QByteArray garbage = QByteArray("this is no database at all, just text long enough for a header").repeated(20);
    touch(folder + "/mainlib.db", garbage);
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(folder));
    w.nextStepAction();
    EXPECT_EQ(alerts.back().message, "FirstRun/tranFolderHasUnusableLibrary");
    QFile file(folder + "/mainlib.db");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);

    // A version 3 library whose migration fails (its tag table already has the new column).
    const QString broken = makeVersion3Library("broken");
    velto::platform::SqliteDatabase db;
    ASSERT_TRUE(db.open(broken + "/mainlib.db").ok);
    // The migration adds this column itself and fails on finding it already there, which gives a
    // real error inside an otherwise valid library.
    ASSERT_TRUE(db.executeUpdate("ALTER TABLE tag ADD COLUMN uuid INTEGER").ok);
    // Closed before the hash is taken, so the change is in the file and the test holds no
    // connection during the migration.
    db.close();
    const QByteArray before = fileHash(broken + "/mainlib.db");
    w.setupNewLibraryLocationWithURL(QUrl::fromLocalFile(broken));
    w.nextStepAction();
    EXPECT_EQ(alerts.back().message, "FirstRun/tranMigrateDbError");
    // The same hash means that the failed migration left nothing half done in the file.
    EXPECT_EQ(fileHash(broken + "/mainlib.db"), before);

    EXPECT_FALSE(w.isFinished());
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(prfs->isFirstLanchV4());
    EXPECT_TRUE(windows.opened.isEmpty());

    // Closed before finishing: the application quits, and the wizard comes back next time.
    w.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
}

// ---- synchronised store ------------------------------------------------------------------------

TEST_F(FirstRunTest, AFailedAccountCheckReturnsToTheFolder)
{
    // Set before the click, since choosing the cloud segment is what starts the account check.
    cloud.setAccountStatus(velto::platform::cloud::CloudAccountStatus::NoAccount);
    QMRFirstRunWindowController &w = makeWizard();
    QTest::mouseClick(w.segCloud, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0].title, "Error:");
    // Segment 0 is the folder and 1 the cloud: the failed check moves the selection back and shows
    // the folder controls again.
    EXPECT_EQ(w.selectedSegment(), 0);
    EXPECT_FALSE(w.isStoreInICloud());
    EXPECT_FALSE(w.viewInFolderContainer->isHidden());
    EXPECT_FALSE(prfs->isLibraryStoreIniCloud());
}

TEST_F(FirstRunTest, WhileSyncRunsTheFolderCannotBeChosen)
{
    QMRFirstRunWindowController &w = makeWizard();
    QTest::mouseClick(w.segCloud, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.isStoreInICloud(); }));
    // The flag is set by hand, so the wizard meets a running sync without the test having to catch
    // a real one at the right moment.
    library->cloudSync()->state().isCloudKitNowSyncing = true;
    QTest::mouseClick(w.segFolder, Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "pleaseWaitForSyncingFinishThenDoThis");
    // The click had moved the selection to the folder; the refusal puts it back to the cloud, so
    // it agrees with the store in use.
    EXPECT_EQ(w.selectedSegment(), 1);
    EXPECT_TRUE(w.isStoreInICloud());
    library->cloudSync()->state().isCloudKitNowSyncing = false;
}

TEST_F(FirstRunTest, TheWelcomeDocumentIsAddedOnlyWhenTheCloudHoldsNoLibrary)
{
    // Both passes share one fixture and one fake cloud, so the second pass first has to undo on
    // this machine what the first left behind.
    for (const bool cloudHasLibrary : {false, true}) {
        SCOPED_TRACE(cloudHasLibrary ? "cloud holds a library" : "empty cloud");
        if (cloudHasLibrary) {
            // Another machine's library: its record zone exists. This machine starts afresh.
            bool saved = false;
            // Creating the zone is enough to look like another machine's library. The answer comes
            // later, and an error leaves `saved` false, so the wait below fails the test.
            cloud.modifyZones({velto::platform::cloud::CloudZoneID{kLibraryZoneName}}, {},
                              [&](const auto &, const auto &, const auto &error) { saved = !error; });
            ASSERT_TRUE(waitFor([&] { return saved; }));
            // The first pass's library may still be sending its welcome document; while sync
            // work runs the wizard ignores the cloud segment.
            ASSERT_TRUE(waitFor([&] { return !library->cloudKitIsSyncingNow(); }));
            // Turning the setting off and reloading points the library away from the cloud store
            // before that folder is deleted.
            prfs->setIsLibraryStoreIniCloud(false);
            library->reloadMainLibraryURL();
            QDir(path("support/ZovazEzirary")).removeRecursively();
        }
        QMRFirstRunWindowController &w = makeWizard();
        QTest::mouseClick(w.segCloud, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return w.isStoreInICloud(); }));
        w.nextStepAction();
        ASSERT_TRUE(waitFor([&] { return w.isFinished(); }));
        EXPECT_TRUE(prfs->isLibraryStoreIniCloud());
        EXPECT_TRUE(prfs->isFirstLanchV4());
        const QString store = path("support/ZovazEzirary");
        EXPECT_EQ(library->mainLibraryURL().toLocalFile(), store);
        // With a zone in the cloud the library starts with no documents, so a second welcome
        // document is not sent to a library that already exists; with an empty cloud there is one.
        EXPECT_EQ(queryColumn(store + "/mainlib.db", "SELECT count(*) FROM article"),
                  QStringList{cloudHasLibrary ? "0" : "1"});
        // Makes the next pass a first run again.
        prfs->setIsFirstLanchV4(false);
    }
}

// ---- upgrade -----------------------------------------------------------------------------------

TEST_F(FirstRunTest, TheUpgradeMigratesAndAdoptsTheOldLibrary)
{
    const QString folder = makeVersion3Library("old");
    // The old location is recorded twice, in the settings and in a file in the support folder. The
    // upgrade has to clear both and write the new pair, or the old library would be found again.
    prfs->setBookmarkForMainLibrarySaveURL(QMRLibraryHelper::bookmarkDataWithURL(QUrl::fromLocalFile(folder)));
    touch(path("support/libraryLocationURL.data"), folder.toUtf8());
    upgrade = std::make_unique<QMRFirstRunLibUpdateWindowController>(environment());
    ASSERT_EQ(upgrade->libURL().toLocalFile(), folder);
    upgrade->show();
    QTest::mouseClick(upgrade->btnStart, Qt::LeftButton);

    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder));
    EXPECT_TRUE(prfs->bookmarkForMainLibrarySaveURL().isEmpty());
    EXPECT_FALSE(QFile::exists(path("support/libraryLocationURL.data")));
    QFile file(path("support/libraryLocationV4URL.data"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), prfs->bookmarkForMainLibraryV4SaveURL());
    EXPECT_EQ(prfs->bookmarkForMainLibraryV4SaveURL(), folder.toUtf8());
    EXPECT_EQ(library->mainLibraryURL().toLocalFile(), folder);
    EXPECT_TRUE(prfs->isFirstLanchV4());
    // Finishing the wizard fills this path, as an earlier test shows, while the upgrade leaves it
    // empty and relies on the bookmark.
    EXPECT_TRUE(prfs->mainLibraryV4Path().isEmpty());
    EXPECT_FALSE(prfs->isLibraryStoreIniCloud());
    EXPECT_FALSE(upgrade->isVisible());
    EXPECT_FALSE(windows.opened.isEmpty());
}

TEST_F(FirstRunTest, ACurrentOldLibraryIsAdoptedUnchanged)
{
    const QString folder = path("current");
    QDir().mkpath(folder);
    ASSERT_TRUE(QMRLibraryHelper::createV3InitDatabaseWithURL(folder));
    const QByteArray before = fileHash(folder + "/mainlib.db");
    // Only the file names the old library here, with nothing in the settings, so the window must
    // find it that way too.
    touch(path("support/libraryLocationURL.data"), folder.toUtf8());
    upgrade = std::make_unique<QMRFirstRunLibUpdateWindowController>(environment());
    upgrade->startToUpdateAction();
    EXPECT_TRUE(prfs->isFirstLanchV4());
    // A database that is already current is adopted without being written to, so its bytes stay
    // the same.
    EXPECT_EQ(fileHash(folder + "/mainlib.db"), before);
}

TEST_F(FirstRunTest, AFailedUpgradeCanGiveUpTheLibraryForExternalFolders)
{
    const QString folder = makeVersion3Library("old");
    velto::platform::SqliteDatabase db;
    ASSERT_TRUE(db.open(folder + "/mainlib.db").ok);
    // The same obstacle as in the wizard's test: the migration fails on a column that already
    // exists.
    ASSERT_TRUE(db.executeUpdate("ALTER TABLE tag ADD COLUMN uuid INTEGER").ok);
    db.close();
    prfs->setBookmarkForMainLibrarySaveURL(folder.toUtf8());
    upgrade = std::make_unique<QMRFirstRunLibUpdateWindowController>(environment());
    upgrade->show();

    // OK: nothing changes, the user may try again.
    upgrade->startToUpdateAction();
    // `answer` is still 0, so this alert is answered with OK, and window, flag and old bookmark
    // stay ready for another try.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "FailedToUpgradeLibraryNote");
    EXPECT_EQ(alerts[0].buttons, (QStringList{"OK", "I don't use the Library"}));
    EXPECT_FALSE(prfs->isFirstLanchV4());
    EXPECT_EQ(prfs->bookmarkForMainLibrarySaveURL(), folder.toUtf8());
    EXPECT_TRUE(upgrade->isVisible());

    // The second button gives up the library: the first run counts as done, external folders open
    // first, and the old database remains on disk in its old version.
    answer = 1;
    upgrade->startToUpdateAction();
    EXPECT_TRUE(prfs->isFirstLanchV4());
    EXPECT_TRUE(prfs->isLauchExternalModeFirst());
    EXPECT_TRUE(prfs->bookmarkForMainLibraryV4SaveURL().isEmpty());
    EXPECT_EQ(QMRLibraryHelper::databaseStateWithLibraryURL(folder), State::Version3);
    // The window may close after the action has returned, so the test waits for it. This way of
    // closing must not quit the application.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !upgrade->isVisible(); }, 5000));
    EXPECT_EQ(quits, 0);
}

TEST_F(FirstRunTest, AVanishedOldFolderFailsWithoutBeingMadeAgain)
{
    const QString folder = path("gone");
    prfs->setBookmarkForMainLibrarySaveURL(folder.toUtf8());
    upgrade = std::make_unique<QMRFirstRunLibUpdateWindowController>(environment());
    upgrade->startToUpdateAction();
    EXPECT_EQ(alerts.size(), 1u);
    // The folder was never made in this test, so finding it afterwards would mean that the upgrade
    // had created an empty library in place of the lost one.
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_TRUE(prfs->bookmarkForMainLibraryV4SaveURL().isEmpty());
}

TEST_F(FirstRunTest, TheLaunchShowsTheUpgradeForAnOldLibraryAndComesBackWhenClosed)
{
    const QString folder = makeVersion3Library("old");
    helper->hooks().showFirstRunWindow = makeShowFirstRunWindowHook(environment());
    // The hook does not give the test its windows, so they are recognised by object name among the
    // visible top-level widgets.
    auto shown = [] {
        QStringList names;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                names << widget->objectName();
        return names;
    };

    // An empty address means that there is no old library, which leads to the wizard; the address
    // found below leads to the upgrade window and takes the wizard away.
    EXPECT_TRUE(helper->hooks().showFirstRunWindow(QUrl()));
    EXPECT_TRUE(shown().contains("QMRFirstRunWindowController"));

    prfs->setBookmarkForMainLibrarySaveURL(folder.toUtf8());
    EXPECT_TRUE(helper->hooks().showFirstRunWindow(helper->fetchVelto3LibraryURL()));
    EXPECT_FALSE(shown().contains("QMRFirstRunWindowController"));
    ASSERT_TRUE(shown().contains("QMRFirstRunLibUpdateWindowController"));
    // topLevelWidgets returns a list of its own, so closing a window does not disturb the loop.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "QMRFirstRunLibUpdateWindowController")
            widget->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
    // Closing without upgrading leaves the flag unset and the old location recorded, so the next
    // launch has all it needs to offer the upgrade again.
    EXPECT_FALSE(prfs->isFirstLanchV4());
    EXPECT_EQ(helper->fetchVelto3LibraryURL().toLocalFile(), folder);
    // The hook was made from an environment that refers to the library and the helper, so it is
    // dropped before TearDown destroys them.
    helper->hooks().showFirstRunWindow = {};
}

} // namespace
