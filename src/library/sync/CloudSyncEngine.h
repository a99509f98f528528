#pragma once

#include "library/sync/CloudMediaComparison.h"
#include "library/sync/CloudSyncContext.h"
#include "library/sync/CloudSyncError.h"
#include "library/sync/CloudSyncSettings.h"
#include "library/sync/CloudSyncState.h"
#include "platform/ScopedObserver.h"
#include "platform/Timer.h"
#include "platform/cloud/CloudRecordID.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MyPreferences;
class QMessageBox;
class QMRLibraryHelper;
class QMRWaitForSyncData;
class QWidget;

namespace velto::platform {
class NetworkReachability;
class NotificationCenter;
struct Notification;
class TimerDriver;
class UserDefaults;
namespace cloud {
class CloudDatabase;
}
} // namespace velto::platform

// Posted (no sender, no user info) on the engine's notification centre after every successful
// fetch of the zone's changes and after the library was cleared for another account: the library
// views reload.
inline const QString kQMRLibraryDocumentCategoriesDidChangeNotification =
    QStringLiteral("kQMRLibraryDocumentCategoriesDidChangeNotification");
// Posted (no sender, no user info) after "Clear and Download" made a fresh library for the new
// account.
inline const QString kQMRCloudKitAccountDidChangedNotification =
    QStringLiteral("kQMRCloudKitAccountDidChangedNotification");

// What the sync engine works with, made by the application (or a test) and passed in, so that
// engines can run side by side.
struct CloudSyncServices
{
    QMRLibraryHelper &library;                       // where the library lies; its database manager
    velto::platform::cloud::CloudDatabase &database; // the cloud database
    QMRWaitForSyncData &queues;                      // what the library still owes the cloud
    MyPreferences &prfs;                             // isLibraryStoreIniCloud and the quick-note settings
    velto::platform::UserDefaults &defaults;         // where the engine keeps its own values
    velto::platform::NotificationCenter &center;     // the settings' centre; the library notifications go here
    velto::platform::TimerDriver &timers;            // drives the 0.7 s and 180 s ticks
    velto::platform::NetworkReachability &reachability;
};

// The engine that keeps a synchronised library in step with the cloud database: when sync may
// run (setting, account, zone, network, errors), the two ticks that drive it, the upload of the
// library's changes, the database subscription, and "Clear and Download" after an account change.
//
// Ticks. Every 0.7 s, when the library is synchronised, the network is up, the zone is ready,
// sync is available and nothing runs: the first tick that finds the upload list empty asks for
// the zone's changes once (cloudKitSyncZoneChangedWithCompletion, supplied by the incoming side),
// as does the first tick after the server refused a change because its record is deleted there,
// also while changes wait (they would fail with it until the deletion is here), and every tick
// until the library has fetched the zone once (a change token is kept): nothing is uploaded
// before that; every other tick runs an upload pass (CloudUploadPass). Every 180 s: each fifth tick puts failed
// records back in line, each tick puts stranded in-flight records back when nothing runs, and each
// thirteenth lifts an error that stopped sync, except an account change, which lasts until the
// user chooses (the library window's confirmation, cloudKitResetErrorMessage, or "Clear and
// Download"), so that two accounts' libraries never mix.
//
// Faults. An error of the way to the server (network, server busy) stops sync only until the
// server answers again: a push, or the tick's probe of the account every few seconds, lifts it
// and puts failed and stranded records back in line. Records the server refused for a passing
// reason go again after a few seconds (longer while they keep failing), besides the 180 s tick.
//
// One pass at a time: isCloudKitNowSyncing stays set from the start of a pass until its modify
// completes.
//
// Threading: make, tick and call on the main thread. The cloud database's callbacks run on its
// own threads and set the flags there; the account check's completion and the library reload
// are handed to the main thread. Destroy only after the database's operations have ended.
class CloudSyncEngine
{
public:
    using AccountCompletion = std::function<void(bool ok, const std::optional<CloudSyncError> &error)>;
    using ZoneChangesFetcher = std::function<void(std::function<void(bool)> completion)>;

    static constexpr qint64 kSyncTickMs = 700;
    static constexpr qint64 kNetworkTickMs = 180000;
    static inline const QString kSubscriptionID = QStringLiteral("feed-changes");

    // Starts the ticks and the observers, and, when the library is synchronised, checks the account
    // and sets up the zone.
    explicit CloudSyncEngine(const CloudSyncServices &services);
    ~CloudSyncEngine();
    CloudSyncEngine(const CloudSyncEngine &) = delete;
    CloudSyncEngine &operator=(const CloudSyncEngine &) = delete;

    CloudSyncState &state() { return m_state; }
    CloudSyncSettings &settings() { return m_settings; }
    velto::platform::cloud::CloudDatabase &database() const;
    QMRWaitForSyncData &queues() const;

    // The fetch and apply of the zone's changes, built by the incoming side and registered here.
    // Until one is registered, a fetch reports NO.
    void setZoneChangesFetcher(ZoneChangesFetcher fetcher);
    void cloudKitSyncZoneChangedWithCompletion(std::function<void(bool)> completion);

    // --- Account and zone ---
    // Network, account status and identity; the completion runs on the main thread.
    void cloudKitCheckAccountStatusWithCompletion(AccountCompletion completion);
    // Whether the library's zone exists; the completion runs on a callback thread.
    void cloudKitCheckIsHaveRecordWithCompletion(AccountCompletion completion);
    void cloudKitSetupDBRecordZone();
    void cloudKitSetupDatabaseSubscription();
    void cloudKitResetAndReadyForReUploadLibrary();
    static velto::platform::cloud::CloudZoneID fetchDefaultRecordZoneID();

    // --- Account change ---
    // The warning with "OK" and "Clear and Download" (window-modal on the window, else
    // application-modal); answers the open box.
    QMessageBox *showCloudKitAccountChangedAlertWithWin(QWidget *window);
    void cloudKitAccountChangeAndResetupDataEnv();
    void cloudKitClearOldDbAllDataAndClearDB(bool clearTables);

    // --- Ticks, network, errors ---
    void cloudKitSyncTimerHandler();
    void cloudKitNetworkFailureHandler();
    void netWrokReachabilityChanged(bool reachable);
    void cloudKitHandlerError(const CloudSyncError &error);
    void cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
    // Lifts the error that stopped sync, whatever it was (the user's choice).
    void cloudKitResetErrorMessage();
    void preferenceDidChangedNotification();
    void stopTimers();

    // --- Upload ---
    void librarySyncItemAddNotification(const velto::platform::Notification &notification);
    void syncDataToCloudKit();
    void cloudKitAddDocToFullSyncQueueWithUUID(qint64 uuid);
    void cloudKitSyncDocsMediaByMediaNeedSyncArr(const QList<qint64> &documentUUIDs, std::function<void(bool)> completion);
    void clearDocMediaNeedSyncWithUUIDArrArr(const QList<qint64> &documentUUIDs);

    // --- Shared with the incoming side ---
    // Whether any sync work runs (passes, fetches, media, single documents, repairs).
    bool cloudKitIsSyncingNow() const;
    // On the main thread: the manager drops its caches and rebuilds the category tree, then
    // kQMRLibraryDocumentCategoriesDidChangeNotification is posted.
    void notificationUpdateLibraryDataAndUI();

private:
    void startUpAccountCheck(bool withSubscription);
    // Runs `work` on the main thread unless the engine is gone by then.
    void onMain(std::function<void()> work);
    void finishAccountCheck(const AccountCompletion &completion, bool ok, const std::optional<CloudSyncError> &error);
    void userRecordFetched(const std::optional<QString> &recordName, const std::optional<CloudSyncError> &error,
                           const AccountCompletion &completion);
    void liftStoppingError(bool includingAccountChange);
    // While a passing error (network, server busy) stops sync, the tick asks the server every few
    // seconds whether it answers again.
    void probeServerAfterPassingError();
    // The server answered (a push, or the probe): a passing error is lifted, and failed and
    // stranded records go back in line.
    void serverAnswered();
    void retryFailedRecordsWhenDue();
    CloudRecordMaker recordMaker();

    const CloudSyncServices m_services;
    CloudSyncState m_state;
    CloudSyncSettings m_settings;
    CloudSyncContext m_context;
    ZoneChangesFetcher m_zoneChangesFetcher;
    bool m_isLibraryStoreIniCloudCopy = false;
    std::atomic<bool> m_zoneSetupRunning = false;
    velto::platform::Timer m_syncTimer;
    velto::platform::Timer m_networkTimer;
    velto::platform::ScopedObserver m_settingsObserver;
    velto::platform::ScopedObserver m_syncItemObserver;
    velto::platform::ScopedObserver m_accountObserver;
    velto::platform::ScopedObserver m_pushObserver;
    // In sync ticks (0.7 s): the probe after a passing error, and the retry of failed records.
    static constexpr int kMinProbeIntervalTicks = 2;
    static constexpr int kMaxProbeIntervalTicks = 7;
    static constexpr int kMinFailedRetryTicks = 4;
    static constexpr int kMaxFailedRetryTicks = 86;
    int m_probeWaitTicks = 0;
    int m_probeIntervalTicks = kMinProbeIntervalTicks;
    std::atomic<bool> m_probeRunning = false;
    int m_failedRetryWaitTicks = 0;
    int m_failedRetryIntervalTicks = kMinFailedRetryTicks;
    QObject m_qobjectContext; // context of the reachability connection
    // Work handed to the main thread checks this first, so none runs after the engine is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
