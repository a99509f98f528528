// The recursive inotify watcher on real temporary folders, and the whole road from a change on disk
// to the external tree.
#include "common/TestSupport.h"
#include "external/ExternalFolders.h"
#include "external/QMRExternalSourceItemManager.h"
#include "platform/FolderWatcher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

using velto::platform::FolderWatcher;
using namespace std::chrono_literals;

// Each test gets its own folder, watcher and event list. m_watcher is declared after m_dir and so
// is destroyed first, while the watched folder still exists.
class FolderWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_watcher.setLatencyMs(20);
        // With the watcher as context object the lambda runs in the thread the watcher lives in,
        // and the connection ends with the watcher.
        QObject::connect(&m_watcher, &FolderWatcher::eventOccurred, &m_watcher,
                         [this](const FolderWatcher::Event &event) { m_events << event; });
    }
    QString make(const QString &relative)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(path);
        return path;
    }
    // The file is closed when the helper returns, so a caller can expect both the create and the
    // close-after-write to have happened. The ASSERT leaves only this helper, not the test that
    // called it.
    static void write(const QString &path, const QByteArray &bytes = "text")
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The spy is set up before addRoot so that an early rootReady is not missed. Tests change the
    // folder only after this returns; a change made sooner could fall before the watches are in
    // place.
    void watch(const QString &root)
    {
        QSignalSpy ready(&m_watcher, &FolderWatcher::rootReady);
        m_watcher.addRoot(root);
        ASSERT_TRUE(velto::test::waitFor([&] { return ready.count() > 0; }));
    }
    // Searches all events since the test began, so an event that came before the call counts and
    // the order of calls does not matter. The rescan flag must match exactly: a rescan event for
    // the path does not satisfy a default call. An expected absence costs the full deadline, so
    // pass a short one.
    bool arrives(const QString &path, bool rescan = false, std::chrono::milliseconds deadline = 5000ms)
    {
        return velto::test::waitFor(
            [&] {
                for (const auto &event : std::as_const(m_events))
                    if (event.path == path && event.rescanFolder == rescan)
                        return true;
                return false;
            },
            deadline);
    }

    QTemporaryDir m_dir;
    FolderWatcher m_watcher;
    QList<FolderWatcher::Event> m_events;
};

TEST_F(FolderWatcherTest, AFileAtTheEndOfANewFolderChainIsReported)
{
    const QString root = make("S");
    watch(root);
    // An inotify watch covers one folder and not those below it. The chain and the file can be
    // there before the watcher has reached "a", so it has to look inside new folders itself.
    make("S/a/b/c");
    write(root + "/a/b/c/f.md");
    EXPECT_TRUE(arrives(root + "/a/b/c/f.md"));
    EXPECT_TRUE(arrives(root + "/a"));
    EXPECT_GE(m_watcher.watchCount(), 4);
}

TEST_F(FolderWatcherTest, ARenamedFolderKeepsItsWatchesAndOneMovedOutLosesThem)
{
    const QString root = make("S");
    make("S/old/deep");
    make("S/leaving/inner");
    const QString outside = make("outside");
    watch(root);
    // S, old, old/deep, leaving and leaving/inner make five; "outside" is not below the root.
    EXPECT_EQ(m_watcher.watchCount(), 5);
    ASSERT_TRUE(QDir().rename(root + "/old", root + "/new"));
    ASSERT_TRUE(QDir().rename(root + "/leaving", outside + "/leaving"));
    EXPECT_TRUE(arrives(root + "/new"));
    write(root + "/new/deep/f.md");
    // An inotify watch follows the folder and not its path, so the moved-out "inner" would go on
    // reporting unless its watch was removed.
    write(outside + "/leaving/inner/g.md");
    EXPECT_TRUE(arrives(root + "/new/deep/f.md"));
    EXPECT_FALSE(arrives(outside + "/leaving/inner/g.md", false, 300ms));
    // The watch on "deep" outlives the rename, but its events must carry the new path.
    for (const auto &event : std::as_const(m_events))
        EXPECT_FALSE(event.path.startsWith(root + "/old/deep/")) << event.path.toStdString();
    // S, new and new/deep are left.
    EXPECT_EQ(m_watcher.watchCount(), 3);
}

TEST_F(FolderWatcherTest, AnAtomicSaveIsReportedUnderTheFilesName)
{
    const QString root = make("S");
    write(root + "/a.md", "old");
    watch(root);
    write(root + "/.a.md.tmp", "new");
    // rename(2) replaces an existing target in one step, whereas QFile::rename refuses to
    // overwrite.
    ASSERT_EQ(::rename(QFile::encodeName(root + "/.a.md.tmp").constData(), QFile::encodeName(root + "/a.md").constData()),
              0);
    EXPECT_TRUE(arrives(root + "/a.md"));
}

TEST_F(FolderWatcherTest, OverlappingRootsShareTheirWatches)
{
    const QString root = make("S");
    const QString inner = make("S/inner/x");
    watch(root);
    watch(root + "/inner");
    // S, inner and x are counted once each, though two of them lie under both roots. Removing S
    // then leaves the two that the inner root still needs.
    EXPECT_EQ(m_watcher.watchCount(), 3);
    m_watcher.removeRoot(root);
    m_watcher.waitForWorker();
    EXPECT_EQ(m_watcher.watchCount(), 2);
    write(inner + "/f.md");
    EXPECT_TRUE(arrives(inner + "/f.md"));
    m_watcher.removeRoot(root + "/inner");
    EXPECT_EQ(m_watcher.watchCount(), 0);
}

TEST_F(FolderWatcherTest, AnOverflowReportsEveryWatchedFolderForRescanning)
{
    const QString root = make("S");
    make("S/sub");
    watch(root);
    // Reading has to stop before the first file is made, or the events would be taken out as they
    // come and the kernel's queue would never fill.
    m_watcher.setReadingHeld(true);
    m_watcher.waitForWorker();
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    // The limit is a system setting, so the number of files follows from it. With 16384 the loop
    // makes 8208 files and 16416 events, 32 more than fit.
    const int limit = limitFile.readAll().trimmed().toInt();
    ASSERT_GT(limit, 0);
    // Each new file gives two events (created, closed after writing).
    for (int i = 0; i < limit / 2 + 16; ++i) {
        const QByteArray path = QFile::encodeName(root + QStringLiteral("/f%1").arg(i));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    m_watcher.setReadingHeld(false);
    EXPECT_TRUE(arrives(root, true));
    // Nothing changed in "sub", but after an overflow nobody can tell which folder's events were
    // lost.
    EXPECT_TRUE(arrives(root + "/sub", true));
}

TEST_F(FolderWatcherTest, FoldersBeyondTheWatchLimitArePolledAndStillReport)
{
    const QString root = make("S");
    for (const char *name : {"a", "b", "c", "d"})
        make(QStringLiteral("S/%1").arg(QLatin1String(name)));
    // The limit has to be set before the root is added. S and its four subfolders make five: two
    // get watches and three are polled.
    m_watcher.setWatchLimitForTesting(2);
    m_watcher.setPollIntervalMs(50);
    QSignalSpy polling(&m_watcher, &FolderWatcher::pollingStarted);
    watch(root);
    EXPECT_EQ(m_watcher.watchCount(), 2);
    EXPECT_EQ(m_watcher.polledFolderCount(), 3);
    ASSERT_TRUE(velto::test::waitFor([&] { return polling.count() == 1; }));
    EXPECT_EQ(polling.first().first().toInt(), 3);
    write(root + "/d/new.md");
    EXPECT_TRUE(arrives(root + "/d/new.md"));
    // The limit is already used up when this root comes, yet pollingStarted must not be sent a
    // second time. Events are processed first so that a queued signal would be counted.
    watch(make("T"));
    QCoreApplication::processEvents();
    EXPECT_EQ(polling.count(), 1);
}

TEST_F(FolderWatcherTest, ARootThatComesBackIsWatchedAgain)
{
    const QString root = make("S");
    m_watcher.setPollIntervalMs(50);
    watch(root);
    ASSERT_TRUE(QDir().rename(root, m_dir.filePath("away")));
    EXPECT_TRUE(arrives(root));
    ASSERT_TRUE(QDir().rename(m_dir.filePath("away"), root));
    // Changes made while the root was away may have gone unseen, so its return asks for a rescan.
    // The next file is written only after that event.
    EXPECT_TRUE(arrives(root, true));
    write(root + "/back.md");
    EXPECT_TRUE(arrives(root + "/back.md"));
}

TEST(ExternalFolderWatchingTest, AChangeOnDiskReachesTheTreeModel)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("S");
    QDir().mkpath(source + "/notes");
    velto::platform::NotificationCenter center;
    ExternalFolders folders(dir.filePath("support"), velto::platform::TimerDriver::mainLoop(), {}, center);
    folders.externalSourceItemManager().addItem(std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(source)));
    folders.setupExternalSourceWatching();
    folders.fetchExternalTreeDataWithCompletion({});
    // The file may be created only once the source is watched and the worker has caught up;
    // otherwise the first reading of the folder could pick it up instead of the watcher.
    ASSERT_TRUE(velto::test::waitFor([&] { return folders.folderWatcher()->isWatching(source); }));
    folders.folderWatcher()->waitForWorker();
    ExternalTreeModel &model = folders.treeModel();
    const QModelIndex group = model.index(0, 0);
    const QModelIndex top = model.index(0, 0, group);
    // No view is attached to ask for children, so each level is fetched by hand. "notes" is
    // fetched while still empty, so a later row can only come from the change on disk.
    model.fetchMore(top);
    const QModelIndex notes = model.index(0, 0, top);
    model.fetchMore(notes);
    ASSERT_EQ(model.rowCount(notes), 0);
    QFile file(source + "/notes/new.md");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(velto::test::waitFor([&] { return model.rowCount(notes) == 1; }, 6000ms));
}

} // namespace
