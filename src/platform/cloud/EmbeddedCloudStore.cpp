/*
 * Keeps one store folder open at a time, as a storage and a watcher that posts pushes when the
 * database changes. open() builds such a pair, and setFolder() swaps it for another. The mutex
 * covers only the pointer to the pair; opening and closing happen outside it. Operations get the
 * storage as a shared pointer, so one under way can outlast a switch.
 */
#include "platform/cloud/EmbeddedCloudStore.h"

#include "platform/cloud/CloudChangeWatcher.h"
#include "platform/cloud/SqliteCloudStorage.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

namespace velto::platform::cloud {

// One opened store folder with the watcher that turns other clients' writes into pushes.
struct EmbeddedCloudStore::Opened
{
    QString folder;
    std::shared_ptr<SqliteCloudStorage> storage;
    // Declared after the storage so that it is destroyed first.
    std::unique_ptr<CloudChangeWatcher> watcher;
};

EmbeddedCloudStore::EmbeddedCloudStore(const QString &folder, NotificationCenter *center, StoreOptions options)
    : CloudStoreDatabase(center, options.database)
    , m_pollIntervalMs(options.pushPollIntervalMs)
    , m_opened(open(folder))
{
}

EmbeddedCloudStore::~EmbeddedCloudStore()
{
    std::unique_ptr<Opened> opened;
    {
        QMutexLocker lock(&m_mutex);
        // Taken out under the lock but destroyed after it, so stopping the watcher cannot block on
        // a thread that wants the mutex.
        opened = std::move(m_opened);
    }
    opened.reset(); // stops the watcher before the pool is drained
    waitForOperations();
}

QString EmbeddedCloudStore::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("CloudStore"));
}

QString EmbeddedCloudStore::configuredFolder(const UserDefaults &defaults)
{
    const QString folder = defaults.stringValue(kFolderDefaultsKey);
    return folder.isEmpty() ? defaultFolder() : folder;
}

std::unique_ptr<EmbeddedCloudStore::Opened> EmbeddedCloudStore::open(const QString &folder)
{
    auto opened = std::make_unique<Opened>();
    opened->folder = folder;
    // Without a folder both pointers stay null, which accountStatus() reports as no account.
    if (folder.isEmpty())
        return opened;
    opened->storage = std::make_shared<SqliteCloudStorage>(folder);
    if (!opened->storage->openError()) {
        // The watcher does not keep the storage alive; lock() holds it just for the length of one
        // push.
        std::weak_ptr<SqliteCloudStorage> weak = opened->storage;
        opened->watcher = std::make_unique<CloudChangeWatcher>(
            opened->storage->databasePath(), clientID(), m_pollIntervalMs, [this, weak] {
                if (std::shared_ptr<SqliteCloudStorage> storage = weak.lock())
                    postPushes(*storage);
            });
    }
    return opened;
}

QString EmbeddedCloudStore::folder() const
{
    QMutexLocker lock(&m_mutex);
    return m_opened ? m_opened->folder : QString();
}

void EmbeddedCloudStore::setFolder(const QString &folder)
{
    // No folder and a folder that failed to open both count as the empty user, so going from one
    // to the other posts no account change.
    auto userOf = [](const Opened *opened) {
        return opened && opened->storage && !opened->storage->openError() ? opened->storage->userRecordName() : QString();
    };
    std::unique_ptr<Opened> next = open(folder);
    // Read before the exchange below, which leaves next empty.
    const QString nextUser = userOf(next.get());
    std::unique_ptr<Opened> previous;
    {
        QMutexLocker lock(&m_mutex);
        previous = std::exchange(m_opened, std::move(next));
    }
    const bool changed = userOf(previous.get()) != nextUser;
    // The old watcher is gone before the account change is posted.
    previous.reset();
    if (changed)
        postAccountChanged();
}

std::shared_ptr<CloudStorage> EmbeddedCloudStore::currentStorage() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_opened || !m_opened->storage || m_opened->storage->openError())
        return nullptr;
    return m_opened->storage;
}

CloudAccountStatus EmbeddedCloudStore::accountStatus(CloudError &error) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_opened || m_opened->folder.isEmpty())
        return CloudAccountStatus::NoAccount;
    if (!m_opened->storage || m_opened->storage->openError()) {
        // The error is filled in only on this path; the other results leave it untouched.
        error = m_opened->storage ? m_opened->storage->openError() : CloudError(CloudErrorCode::InternalError);
        return CloudAccountStatus::CouldNotDetermine;
    }
    return CloudAccountStatus::Available;
}

} // namespace velto::platform::cloud
