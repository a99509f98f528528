/*
 * Tests the list of recently opened documents, in memory and in the file it is kept in. Each
 * manager works on the fixture's temporary folder and posts to the fixture's own notification
 * centre, so the tests can count its change notices. Creating another manager on the same folder
 * reads the file again, which is how saving, emptying and damaged content are checked.
 */
#include "library_window/recent/QMRLibraryRecentDocumentManager.h"

#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

using Manager = QMRLibraryRecentDocumentManager;

// Keeps the manager's own order, front entry first, and drops the library name, so entries from
// two libraries with one number look alike here.
QList<qint64> ids(const Manager &manager)
{
    QList<qint64> out;
    for (const QVariantMap &entry : manager.items())
        out.append(entry.value(QStringLiteral("uuid")).toLongLong());
    return out;
}

class LibraryRecentDocumentManagerTest : public ::testing::Test
{
protected:
    QString filePath() const { return QDir(m_dir.path()).filePath(Manager::kFileName); }
    int posts() const { return m_posts; }

    // Observes before a test creates its manager, so no notice is missed.
    void SetUp() override
    {
        m_token = m_center.addObserver(kQMRLibraryRecentDocumentManagerItemsDidChanged, nullptr,
                                       [this](const auto &) { ++m_posts; });
    }

    QTemporaryDir m_dir;
    platform::NotificationCenter m_center;
    platform::NotificationCenter::Token m_token {};
    int m_posts = 0;
};

TEST_F(LibraryRecentDocumentManagerTest, AddingMovesToFrontAndKeepsAtMost350)
{
    Manager manager(m_dir.path(), m_center);
    for (qint64 id = 1000; id < 1003; ++id)
        manager.addItem(Manager::itemWithUUID(id));
    // The loop leaves 1002, 1001, 1000. Adding 1000 again moves it to the front instead of making
    // a second entry.
    manager.addItem(Manager::itemWithUUID(1000));
    EXPECT_EQ(ids(manager), (QList<qint64> {1000, 1002, 1001}));
    // An entry of another library is another entry.
    manager.addItem(Manager::itemWithUUID(1000, QStringLiteral("Other")));
    EXPECT_EQ(manager.items().size(), 4);
    // Three additions, one move and one entry of another library make five, so a move is announced
    // like an addition.
    EXPECT_EQ(posts(), 5);

    // The 4 entries present and 346 new ones make exactly 350, so nothing is dropped yet and 1001
    // is still last. The next addition is the first to go over the limit.
    for (qint64 id = 2000; id < 2000 + 346; ++id)
        manager.addItem(Manager::itemWithUUID(id));
    ASSERT_EQ(manager.items().size(), 350);
    EXPECT_EQ(ids(manager).last(), 1001);
    manager.addItem(Manager::itemWithUUID(5000));
    ASSERT_EQ(manager.items().size(), 350);
    EXPECT_EQ(ids(manager).first(), 5000);
    EXPECT_EQ(ids(manager).last(), 1002) << "the oldest entry, 1001, is dropped";

    manager.removeItem(Manager::itemWithUUID(1002));
    manager.removeItem(Manager::itemWithUUID(999999)); // absent: fine
    EXPECT_EQ(manager.items().size(), 349);
}

TEST_F(LibraryRecentDocumentManagerTest, SavesOnlyChangesRoundTripsAndEmptiesAtOnce)
{
    {
        // Each block ends its manager before the next one starts, so what the next one knows can
        // only come from the file.
        Manager manager(m_dir.path(), m_center);
        manager.saveItems();
        EXPECT_FALSE(QFileInfo::exists(filePath())) << "nothing changed, nothing written";
        manager.addItem(Manager::itemWithUUID(1001));
        manager.addItem(Manager::itemWithUUID(1002));
        EXPECT_FALSE(QFileInfo::exists(filePath())) << "adding does not write";
        manager.saveItems();
        ASSERT_TRUE(QFileInfo::exists(filePath()));
    }
    {
        Manager manager(m_dir.path(), m_center);
        EXPECT_EQ(ids(manager), (QList<qint64> {1002, 1001}));
        // With the file gone, its absence after `saveItems` shows that nothing was written.
        QFile::remove(filePath());
        manager.saveItems();
        EXPECT_FALSE(QFileInfo::exists(filePath())) << "loading is no change";
        // 1002 is already at the front, yet adding it again counts as a change and makes the next
        // save write.
        manager.addItem(Manager::itemWithUUID(1002));
        manager.saveItems();
        EXPECT_TRUE(QFileInfo::exists(filePath()));
    }
    {
        Manager manager(m_dir.path(), m_center);
        // No `saveItems` follows, so the empty list read below shows that removing everything
        // writes by itself.
        manager.removeAllItems();
        EXPECT_FALSE(manager.isHaveUnsaveChange());
    }
    Manager reread(m_dir.path(), m_center);
    EXPECT_TRUE(reread.items().isEmpty());
}

TEST_F(LibraryRecentDocumentManagerTest, CorruptForeignOrLegacyFilesReadAsEmpty)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } corrupt[] = {{"garbage", QByteArray("not an archive at all")}, {"empty", QByteArray()}};
    for (const auto &c : corrupt) {
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        Manager manager(m_dir.path(), m_center);
        EXPECT_TRUE(manager.items().isEmpty()) << c.name;
    }

    // Entries of a wrong shape are dropped; good ones stay.
    QVariantList mixed {Manager::itemWithUUID(1001), QStringLiteral("text"),
                        QVariantMap {{QStringLiteral("libName"), 3}, {QStringLiteral("uuid"), 1002}},
                        QVariantMap {{QStringLiteral("libName"), QString()}, {QStringLiteral("uuid"), QStringLiteral("x")}}};
    QMRKeyedArchiver::qmr_archiveRootObject(QVariant(mixed), filePath());
    EXPECT_EQ(ids(Manager(m_dir.path(), m_center)), (QList<qint64> {1001}));

    // An older untyped archive beside a missing secure file is not decoded.
    QFile::remove(filePath());
    QMRKeyedArchiver::qmr_archiveRootObject(QVariant(QVariantList {Manager::itemWithUUID(1003)}),
                                            QMRKeyedArchiver::legacySiblingPath(filePath()));
    EXPECT_TRUE(Manager(m_dir.path(), m_center).items().isEmpty());

    // Without a data folder nothing is read or written.
    Manager noDir(QString(), m_center);
    // The entry is still held in memory, so the list works for as long as the manager lives.
    noDir.addItem(Manager::itemWithUUID(1));
    noDir.saveItems();
    EXPECT_EQ(noDir.items().size(), 1);
}

} // namespace
} // namespace velto::test
