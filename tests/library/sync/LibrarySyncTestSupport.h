#pragma once

#include "../LibraryTestSupport.h"

#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudSyncEngine.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NetworkReachability.h"
#include "platform/ScopedObserver.h"
#include "platform/cloud/CloudStoreDatabase.h"
#include "platform/cloud/FakeCloudDatabase.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace velto::test {

using namespace velto::platform::cloud;

// A cloud database that hands every request to another one and counts them, and lets a test
// replace what a modify reports (a reply lost after the server did the work).
class CountingCloudDatabase : public CloudDatabase
{
public:
    explicit CountingCloudDatabase(CloudStoreDatabase &inner)
        : m_inner(inner), m_waitForInner([&inner] { inner.waitForOperations(); })
    {
    }
    // Any database, with the way to wait for its operations.
    CountingCloudDatabase(CloudDatabase &inner, std::function<void()> waitForInner)
        : m_inner(inner), m_waitForInner(std::move(waitForInner))
    {
    }

    int count(const QString &operation) const;
    // Requests for records with exactly these desired keys.
    int fetchCount(const QStringList &desiredKeys) const;
    // The next modify is done by the inner database, but its caller hears only this error.
    void loseNextModifyReply(const CloudError &error);
    void waitForOperations() { m_waitForInner(); }
    // Runs before each modify is handed on (on the caller's thread).
    void setBeforeModify(std::function<void()> hook) { m_beforeModify = std::move(hook); }
    // Runs before each fetch of records is handed on (on the caller's thread).
    void setBeforeFetchRecords(std::function<void()> hook) { m_beforeFetchRecords = std::move(hook); }

    platform::NotificationCenter &notificationCenter() const override { return m_inner.notificationCenter(); }
    void fetchAccountStatus(std::function<void(CloudAccountStatus, const CloudError &)> completion) override;
    void fetchUserRecordID(std::function<void(const std::optional<CloudRecordID> &, const CloudError &)> completion) override;
    void fetchAllZones(std::function<void(const QList<CloudZoneID> &, const CloudError &)> completion) override;
    void modifyZones(const QList<CloudZoneID> &zonesToSave, const QList<CloudZoneID> &zonesToDelete,
                     std::function<void(const QList<CloudZoneID> &, const QList<CloudZoneID> &, const CloudError &)>
                         completion) override;
    void fetchRecords(FetchRecordsRequest request) override;
    void modifyRecords(ModifyRecordsRequest request) override;
    void query(QueryRequest request) override;
    void fetchZoneChanges(ZoneChangesRequest request) override;
    void fetchSubscription(const QString &subscriptionID,
                           std::function<void(const std::optional<CloudSubscription> &, const CloudError &)> completion)
        override;
    void modifySubscriptions(const QList<CloudSubscription> &toSave, const QStringList &idsToDelete,
                             std::function<void(const QList<CloudSubscription> &, const QStringList &, const CloudError &)>
                                 completion) override;

private:
    void counted(const QString &operation);

    CloudDatabase &m_inner;
    std::function<void()> m_waitForInner;
    mutable QMutex m_mutex;
    QHash<QString, int> m_counts;
    QList<QStringList> m_fetchKeys;
    std::optional<CloudError> m_lostReply;
    std::function<void()> m_beforeModify;
    std::function<void()> m_beforeFetchRecords;
};

// One record of the cloud as a test reads it: its fields, with each asset given as the SHA-1 of
// its file.
struct CloudRecordSnapshot
{
    QString recordType;
    QVariantMap values;
    QHash<QString, QString> assetDigests;
};
// Every record of the library's zone, by record name.
QHash<QString, CloudRecordSnapshot> cloudRecords(CloudDatabase &database);
// Saves records directly (another machine's writes); true when all were saved.
bool saveCloudRecords(CloudDatabase &database, const QList<CloudRecord> &records);

// What converged libraries must hold alike: the five synchronised tables of a library database,
// every column but `id`, one line per row, sorted.
QStringList syncedTableRows(const QString &database);
// Every file below a folder, relative to it, with its SHA-1; sorted.
QStringList filesWithDigests(const QString &folder);
// Whether a file below one of the folders holds exactly `text`.
bool textIsInFolders(const QStringList &folders, const QByteArray &text);
// Expects the libraries (their folders) to pass the integrity check and hold the same
// synchronised rows and the same files in docs/ and metadata/.
void expectLibrariesConverged(const QStringList &libraryFolders);
// Runs `round` on each of `count` peers until all are idle (`isIdle`) twice in a row, at most
// `limit` times; every thirteenth time `round` is told to run the network ticks first (they lift
// errors that stopped sync and put failed records back). False when the peers never were idle.
bool syncPeersUntilIdle(int count, const std::function<void(int peer, bool networkTicks)> &round,
                        const std::function<bool(int peer)> &isIdle, int limit);

// A library's sync state and queues in one line, for a failure's message.
QString describeSyncState(QMRLibraryHelper &helper, QMRWaitForSyncData &queues);

// Wires a library as the application does: a push of its cloud database fetches the zone's
// changes (on the main thread), and the subscription the pushes come for is saved, as turning
// sync on in the preferences saves it. The observer lasts as long as the answer.
velto::platform::ScopedObserver wirePushesAsTheApplication(velto::platform::NotificationCenter &databaseCenter,
                                                           QMRLibraryHelper &helper);

// A synchronised library with a sync engine on a fake cloud database, a hand-driven timer and
// network, queues, settings and folders of its own (the Trash too).
class SyncEngineTest : public LibraryRootsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the engine (the library is synchronised unless turned off before).
    void startEngine(CloudStoreDatabase *store = nullptr);
    // Makes the engine and waits until sync is available with its zone; the first zone fetch is
    // counted as done (the zone's token as it is now is kept), so the next tick runs an upload pass.
    void startReadyEngine(CloudStoreDatabase *store = nullptr);
    // Keeps the zone's current change token, as a fetch would, without applying anything.
    void keepZoneToken();
    // Lets every started cloud operation and every piece of work handed to the main thread end.
    void settle();
    // Advances the timers by one sync tick and settles.
    void tick(int times = 1);
    // Runs the network tick `times` times.
    void networkTicks(int times);

    CloudSyncEngine &engine() { return *m_helper->cloudSync(); }
    CloudSyncState &state() { return engine().state(); }
    QMRDBManager &manager() { return *m_helper->mainLibraryDBManager(); }
    QString storeFolder() const;
    QString docsPath(const QString &relative) const;
    // A document row (and text file when `text` is given), a tag, a category, links, inserted
    // through the manager so they are queued as a user's changes would be.
    void addDocument(qint64 uuid, const QByteArray &text = {});
    void addTag(qint64 uuid, const QString &name);
    int zoneFetches() const { return m_zoneFetches; }

    QTemporaryDir m_trashHome;
    QByteArray m_oldDataHome;
    velto::platform::ManualTimerDriver m_driver;
    velto::platform::NetworkReachability m_reachability;
    velto::platform::NotificationCenter m_databaseCenter;
    std::unique_ptr<FakeCloudDatabase> m_fake;
    std::unique_ptr<CountingCloudDatabase> m_cloud;
    CloudStoreDatabase *m_cloudStore = nullptr; // the fake, or the store a test gave
    QTemporaryDir m_queueFolder;
    std::unique_ptr<QMRWaitForSyncData> m_queues;
    std::unique_ptr<QMRLibraryHelper> m_helper;
    int m_zoneFetches = 0;
};

} // namespace velto::test
