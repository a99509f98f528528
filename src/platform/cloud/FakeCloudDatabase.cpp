/*
 * Serves the cloud database from accounts held in memory, with one storage per account name on a
 * server that clients share. Constructors and account switches go through attach(), which swaps
 * the storage and moves this client's commit listener along with it. A commit by another client
 * then runs that listener, which queues postPushes() through runAsync(). The storage pointer,
 * status and injected failures share m_mutex, which is released before listeners are changed or an
 * account change is posted.
 */
#include "platform/cloud/FakeCloudDatabase.h"

#include "platform/cloud/MemoryCloudStorage.h"

namespace velto::platform::cloud {

// The accounts of the fake's server, each with its own storage.
struct FakeCloudDatabase::Server
{
    QMutex mutex;
    QHash<QString, std::shared_ptr<MemoryCloudStorage>> accounts;

    std::shared_ptr<MemoryCloudStorage> storageFor(const QString &userRecordName)
    {
        QMutexLocker lock(&mutex);
        // The lookup inserts a null pointer for a new name and the reference lets it be filled in
        // place, so clients asking for the same name get the same storage.
        std::shared_ptr<MemoryCloudStorage> &storage = accounts[userRecordName];
        if (!storage)
            storage = std::make_shared<MemoryCloudStorage>(userRecordName);
        return storage;
    }
};

FakeCloudDatabase::FakeCloudDatabase(NotificationCenter *center, Options options)
    : FakeCloudDatabase(std::make_shared<Server>(), newUserRecordName(), center, options)
{
}

FakeCloudDatabase::FakeCloudDatabase(std::shared_ptr<Server> server, QString userRecordName,
                                     NotificationCenter *center, Options options)
    : CloudStoreDatabase(center, options)
    , m_server(std::move(server))
{
    attach(userRecordName);
}

FakeCloudDatabase::~FakeCloudDatabase()
{
    // The pointer is copied so that m_mutex is free during the removal: a running listener holds
    // the storage's listener mutex and wants m_mutex in currentStorage(), so holding both here
    // could deadlock.
    std::shared_ptr<MemoryCloudStorage> storage;
    {
        QMutexLocker lock(&m_mutex);
        storage = m_storage;
    }
    if (storage)
        storage->removeCommitListener(clientID());
    // Must follow the removal, or a commit could still queue push work on this object.
    waitForOperations();
}

std::unique_ptr<FakeCloudDatabase> FakeCloudDatabase::makeOtherClient(NotificationCenter *center) const
{
    return std::unique_ptr<FakeCloudDatabase>(
        new FakeCloudDatabase(m_server, currentUserRecordName(), center, options()));
}

void FakeCloudDatabase::attach(const QString &userRecordName)
{
    std::shared_ptr<MemoryCloudStorage> next = m_server->storageFor(userRecordName);
    std::shared_ptr<MemoryCloudStorage> previous;
    {
        QMutexLocker lock(&m_mutex);
        previous = std::exchange(m_storage, next);
    }
    if (previous)
        previous->removeCommitListener(clientID());
    // Captured raw for comparison only; a shared pointer inside a listener that the storage itself
    // owns would keep the storage alive forever.
    MemoryCloudStorage *storage = next.get();
    next->setCommitListener(clientID(), [this, storage] {
        // A commit in the old storage can still arrive between the swap and the listener's
        // removal; the comparison drops it. It also drops pushes while the account is unavailable,
        // since the current storage is then null.
        std::shared_ptr<CloudStorage> current = currentStorage();
        if (current.get() == storage)
            runAsync([this, current] { postPushes(*current); });
    });
}

void FakeCloudDatabase::switchAccount(const QString &userRecordName)
{
    if (userRecordName == currentUserRecordName())
        return;
    attach(userRecordName);
    postAccountChanged();
}

QString FakeCloudDatabase::currentUserRecordName() const
{
    QMutexLocker lock(&m_mutex);
    return m_storage ? m_storage->userRecordName() : QString();
}

void FakeCloudDatabase::setAccountStatus(CloudAccountStatus status)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_status == status)
            return;
        m_status = status;
    }
    postAccountChanged();
}

void FakeCloudDatabase::failNextOperations(CloudOperation operation, const CloudError &error, int times)
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < times; ++i)
        m_operationFailures.append({operation, error});
}

void FakeCloudDatabase::failAllOperations(const CloudError &error)
{
    QMutexLocker lock(&m_mutex);
    m_allOperationsFailure = error;
}

void FakeCloudDatabase::failRecord(const CloudRecordID &id, const CloudError &error)
{
    QMutexLocker lock(&m_mutex);
    m_recordFailures.insert(id, error);
}

void FakeCloudDatabase::clearFailures()
{
    QMutexLocker lock(&m_mutex);
    m_operationFailures.clear();
    m_allOperationsFailure.reset();
    m_recordFailures.clear();
}

std::shared_ptr<CloudStorage> FakeCloudDatabase::currentStorage() const
{
    QMutexLocker lock(&m_mutex);
    if (m_status != CloudAccountStatus::Available)
        return nullptr;
    return m_storage;
}

CloudAccountStatus FakeCloudDatabase::accountStatus(CloudError &) const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

std::optional<CloudError> FakeCloudDatabase::injectedFailure(CloudOperation operation)
{
    QMutexLocker lock(&m_mutex);
    // Takes precedence and leaves the queued failures unused.
    if (m_allOperationsFailure)
        return m_allOperationsFailure;
    // Uses up the oldest entry of this kind: with kinds X, Y, X queued, an operation of kind Y
    // takes the second and both X entries stay.
    for (qsizetype i = 0; i < m_operationFailures.size(); ++i) {
        if (m_operationFailures[i].first == operation)
            return m_operationFailures.takeAt(i).second;
    }
    return std::nullopt;
}

// The operation kind is ignored, and the entry stays until cleared.
std::optional<CloudError> FakeCloudDatabase::injectedRecordFailure(CloudOperation, const CloudRecordID &id)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_recordFailures.constFind(id);
    if (it == m_recordFailures.cend())
        return std::nullopt;
    return it.value();
}

} // namespace velto::platform::cloud
