#pragma once

#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBBaseData.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRDBManager.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velto::test {

// A clock that answers the time it was set to.
class FixedClock : public velto::platform::Clock
{
public:
    explicit FixedClock(qint64 secondsSince1970) : m_seconds(secondsSince1970) {}
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(m_seconds.load()); }
    void set(qint64 secondsSince1970) { m_seconds.store(secondsSince1970); }

private:
    std::atomic<qint64> m_seconds;
};

// A library folder in a temporary directory; with `withDatabase` it holds a new, current
// mainlib.db made by the creation script.
class TemporaryLibrary
{
public:
    explicit TemporaryLibrary(bool withDatabase = true);
    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }
    QString databasePath() const;
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

// Runs statements on a private connection to a database file (test set-up and checks).
bool runSql(const QString &databasePath, const QString &script);
// The first column of every row of a query, as text.
QStringList queryColumn(const QString &databasePath, const QString &sql);
// The cloud record names of queued records, in order.
QStringList recordNames(const QList<QMRDBBaseData::Ptr> &records);
// Writes a file, making its folder first.
bool writeFile(const QString &path, const QByteArray &data);
// A file's contents; "<missing>" when it cannot be read.
QByteArray readFile(const QString &path);
// Counts the posts of a notification on the default centre while it lives.
class NotificationCounter
{
public:
    explicit NotificationCounter(const QString &name);
    int count() const { return m_count; }

private:
    int m_count = 0;
    velto::platform::ScopedObserver m_observer;
};

// A test over a new library database with a manager whose sync hook fills queues of its own.
// The manager reads the time from `clock` (the system clock when null).
class LibraryManagerTest : public ::testing::Test
{
protected:
    explicit LibraryManagerTest(const velto::platform::Clock *clock = nullptr) : m_managerClock(clock) {}

    QMRDBManager &manager(bool isCloudKit = false)
    {
        m_manager = std::make_unique<QMRDBManager>(m_library.databasePath(), isCloudKit, &m_queues, m_managerClock);
        return *m_manager;
    }
    QString db() const { return m_library.databasePath(); }

    TemporaryLibrary m_library;
    QTemporaryDir m_queueFolder;
    QMRWaitForSyncData m_queues{m_queueFolder.path()};
    const velto::platform::Clock *m_managerClock = nullptr;
    std::unique_ptr<QMRDBManager> m_manager;
};

// A test with application folders (under a temporary root) and settings of its own.
class LibraryRootsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir m_root;
    std::unique_ptr<velto::platform::UserDefaults> m_store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter m_center;
    MyPreferences m_prfs{*m_store, QStringLiteral("4.0.0"), m_center};
};

// A test over a library controller whose library is a new temporary library folder.
class LibraryHelperTest : public LibraryRootsTest
{
protected:
    void SetUp() override;

    // A document's text file in the library.
    QString doc(qint64 uuid) const { return m_library.path(QStringLiteral("docs/%1.md").arg(uuid)); }
    // A document row (`state` 1 live, 0 in the library's Trash), last changed at second 5.
    void addArticleRow(qint64 uuid, qint64 state = 1);

    TemporaryLibrary m_library;
    QMRLibraryHelper m_helper{m_prfs};
};

} // namespace velto::test
