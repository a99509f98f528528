/*
 * Gives data tests a generated library with tree data over it, and a way to wait for queued work.
 * A test calls generate() before buildTree(), because m_tree is null until then. The environment
 * and service lambdas read the fixture when called, so a change to m_cloud after generate() still
 * takes effect.
 */
#include "LibraryWindowTestSupport.h"

#include "library/QMRDBManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace velto::test {

bool waitUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns at once and one
    // met during the last pass still counts.
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Event processing returns early when nothing is pending; the short sleep keeps the loop
        // from spinning.
        QThread::msleep(1);
    }
    return true;
}

void LibraryWindowDataTest::SetUp()
{
    LibraryHelperTest::SetUp();
    LibraryWindowServices::shared().reset();
}

void LibraryWindowDataTest::TearDown()
{
    // The tree goes first, because its environment lambdas use the manager and library inherited
    // from the base fixture.
    m_tree.reset();
    LibraryWindowServices::shared().reset();
    LibraryHelperTest::TearDown();
}

void LibraryWindowDataTest::generate(int documents, int tags)
{
    ASSERT_TRUE(generateFixtureLibrary(m_library.databasePath(), docsFolder(), documents, tags, m_fixture));
    // The generator wrote to the database file directly, so the manager's caches are reloaded
    // before the tree reads them.
    manager()->refetchAllCacheData();
    LibraryTreeData::Environment env;
    env.dbManager = [this] { return manager(); };
    env.docsURL = [this] { return QUrl::fromLocalFile(docsFolder()); };
    env.recentDocuments = [this] { return std::static_pointer_cast<LibraryRecentDocumentList>(m_recent); };
    env.isLibraryStoreInCloud = [this] { return m_cloud; };
    m_tree = std::make_unique<LibraryTreeData>(env, velto::platform::NotificationCenter::defaultCenter(), m_driver);
    auto &services = LibraryWindowServices::shared();
    services.dbManager = [this] { return manager(); };
    services.docsURL = [this] { return QUrl::fromLocalFile(docsFolder()); };
    services.libraryURL = [this] { return QUrl::fromLocalFile(m_library.folder()); };
    services.recentDocuments = m_recent;
}

LibraryTreeData::Node LibraryWindowDataTest::buildTree()
{
    bool done = false;
    m_tree->fetchLibraryTreeDataWithCompletion([&] { done = true; });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return m_tree->root();
}

qint64 LibraryWindowDataTest::sqlCount(const QString &sql) const
{
    const QStringList values = queryColumn(m_library.databasePath(), sql);
    // -1 means that no value came back, which keeps it apart from a real count of 0.
    return values.isEmpty() ? -1 : values.first().toLongLong();
}

} // namespace velto::test
