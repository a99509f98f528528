// The sync engine: start, ticks, network, errors, the sync-item notification and the upload pass.
// Account, zone, subscription and the account change are in CloudSyncEngineAccount.cpp.

#include "library/sync/CloudSyncEngine.h"

#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBArticleMedia.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBManager.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudUploadPass.h"
#include "platform/Dispatch.h"
#include "platform/NetworkReachability.h"
#include "platform/NotificationCenter.h"
#include "platform/cloud/CloudDatabase.h"

#include <QUrl>

using velto::platform::Dispatch;
using velto::platform::Notification;
using velto::platform::ScopedObserver;
using namespace velto::platform::cloud;

namespace {

// Errors after which sync stops until the error is lifted.
bool isStoppingError(int code)
{
    switch (code) {
    case 1:   // internal error
    case 4:   // network failure
    case 6:   // service unavailable
    case 7:   // request rate limited
    case 10:  // permission failure
    case 12:  // invalid arguments
    case 15:  // server rejected request
    case 23:  // zone busy
    case CloudSyncError::kAccountChanged:
        return true;
    default:
        return false;
    }
}

// Errors of the way to the server rather than of the library's data: sync goes on as soon as
// the server answers again.
bool isPassingError(int code)
{
    switch (code) {
    case 4:  // network failure
    case 6:  // service unavailable
    case 7:  // request rate limited
    case 15: // server rejected request (a cut or garbled answer on a bad link)
    case 23: // zone busy
        return true;
    default:
        return false;
    }
}

} // namespace

CloudSyncEngine::CloudSyncEngine(const CloudSyncServices &services)
    : m_services(services)
    , m_settings(services.defaults)
    , m_context{services.database, services.queues, m_state,
                [this](const CloudSyncError &error) { cloudKitHandlerError(error); }}
    , m_syncTimer(services.timers)
    , m_networkTimer(services.timers)
{
    m_syncTimer.start(kSyncTickMs, true, [this] { cloudKitSyncTimerHandler(); });
    m_networkTimer.start(kNetworkTickMs, true, [this] { cloudKitNetworkFailureHandler(); });
    m_state.isCloudKitSyncAvailable = false;
    m_state.isCloudKitNetWorkStatuOK = services.reachability.isReachable();
    QObject::connect(&services.reachability, &velto::platform::NetworkReachability::reachabilityChanged,
                     &m_qobjectContext, [this](bool reachable) { netWrokReachabilityChanged(reachable); });

    m_isLibraryStoreIniCloudCopy = services.prfs.isLibraryStoreIniCloud();
    if (m_isLibraryStoreIniCloudCopy)
        startUpAccountCheck(false);

    auto &center = services.center;
    m_settingsObserver = ScopedObserver(
        center, center.addObserver(QString(kQMRPreferencesDidChangeNotification), &services.prfs,
                                   [this](const Notification &) { preferenceDidChangedNotification(); }));
    m_syncItemObserver = ScopedObserver(
        center, center.addObserver(kQMRLibrarySyncItemAddNotification, nullptr,
                                   [this](const Notification &notification) {
                                       librarySyncItemAddNotification(notification);
                                   }));
    // The database reports account changes off the main thread.
    auto &databaseCenter = services.database.notificationCenter();
    m_accountObserver = ScopedObserver(
        databaseCenter, databaseCenter.addObserver(CloudDatabase::kAccountChangedNotification, nullptr,
                                                   [this](const Notification &) {
                                                       onMain([this] { cloudKitCheckAccountStatusWithCompletion({}); });
                                                   }));
    // A push means the server answers: what waits after a fault goes at once.
    m_pushObserver = ScopedObserver(
        databaseCenter, databaseCenter.addObserver(CloudDatabase::kPushNotification, nullptr,
                                                   [this](const Notification &) { onMain([this] { serverAnswered(); }); }));
}

CloudSyncEngine::~CloudSyncEngine()
{
    m_alive.reset();
    stopTimers();
}

CloudDatabase &CloudSyncEngine::database() const
{
    return m_services.database;
}

QMRWaitForSyncData &CloudSyncEngine::queues() const
{
    return m_services.queues;
}

void CloudSyncEngine::onMain(std::function<void()> work)
{
    std::weak_ptr<bool> alive = m_alive;
    Dispatch::mainAsync([alive, work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

void CloudSyncEngine::stopTimers()
{
    m_syncTimer.stop();
    m_networkTimer.stop();
}

void CloudSyncEngine::setZoneChangesFetcher(ZoneChangesFetcher fetcher)
{
    m_zoneChangesFetcher = std::move(fetcher);
}

void CloudSyncEngine::cloudKitSyncZoneChangedWithCompletion(std::function<void(bool)> completion)
{
    if (m_zoneChangesFetcher) {
        m_zoneChangesFetcher(std::move(completion));
    } else if (completion) {
        completion(false);
    }
}

bool CloudSyncEngine::cloudKitIsSyncingNow() const
{
    return m_state.isCloudKitNowSyncing || m_state.isCloudKitDocsMediaNowSyncing ||
           m_state.isCloudKitSyncDocNowSyncing || m_state.isCloudKitTryFixSyncSyncing ||
           m_state.cloudKitTryFixAssetsDownloadCount > 0;
}

void CloudSyncEngine::notificationUpdateLibraryDataAndUI()
{
    onMain([this] {
        if (const auto manager = m_services.library.mainLibraryDBManager()) {
            manager->refetchAllCacheData();
            manager->getAllItemDBCatTree();
        }
        m_services.center.post(kQMRLibraryDocumentCategoriesDidChangeNotification);
    });
}

// --- Setting, ticks, network ----------------------------------------------------------------------

void CloudSyncEngine::preferenceDidChangedNotification()
{
    const bool inCloud = m_services.prfs.isLibraryStoreIniCloud();
    if (inCloud == m_isLibraryStoreIniCloudCopy)
        return;
    m_isLibraryStoreIniCloudCopy = inCloud;
    QMRLibraryHelper &library = m_services.library;
    library.reloadMainLibraryURL();
    const QString folder = library.mainLibraryURL().toLocalFile();
    if (!folder.isEmpty() && !QMRLibraryHelper::checkDBIsOKWithLibraryURL(folder))
        QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(folder);
    m_settings.setCkSubscriptionIsLocallyCached(false);
    if (!inCloud)
        return; // the tick's first guard stops all sync work
    m_state.isCloudKitSyncAvailable = false;
    m_state.isCloudKitSyncChangedFromServer = false;
    m_settings.setCkIsCloudKitRecordZoneCreated(false);
    startUpAccountCheck(true);
}

// The checks that make sync available: at start-up, when the setting is turned on, and when the
// network returns while sync is off without an error.
void CloudSyncEngine::startUpAccountCheck(bool withSubscription)
{
    cloudKitCheckAccountStatusWithCompletion([this, withSubscription](bool ok, const std::optional<CloudSyncError> &) {
        if (!ok)
            return;
        m_state.isCloudKitSyncAvailable = true;
        cloudKitSetupDBRecordZone();
        if (withSubscription)
            cloudKitSetupDatabaseSubscription();
    });
}

void CloudSyncEngine::cloudKitSyncTimerHandler()
{
    if (!m_services.prfs.isLibraryStoreIniCloud() || !m_state.isCloudKitNetWorkStatuOK)
        return;
    if (!m_state.isCloudKitSyncAvailable) {
        probeServerAfterPassingError();
        return;
    }
    if (!m_state.isCloudKitRecordZoneAvailable || m_state.isCloudKitNowSyncing)
        return;
    retryFailedRecordsWhenDue();
    syncDataToCloudKit();
}

void CloudSyncEngine::probeServerAfterPassingError()
{
    const std::optional<int> code = m_state.stoppingErrorCode();
    // Sync off without an error: the account check at start (or after the setting was turned on)
    // could not reach the server. It is made again, as a start would.
    const bool startCheckFailed = !code && m_state.cloudkitErrorMessage().isEmpty() && !m_state.cloudKitCurrentError();
    if (!startCheckFailed && (!code || !isPassingError(*code))) {
        m_probeWaitTicks = 0;
        return;
    }
    // Asked again every few ticks, less often while the server stays away (up to ~5 s).
    if (++m_probeWaitTicks < m_probeIntervalTicks || m_probeRunning.exchange(true))
        return;
    m_probeWaitTicks = 0;
    m_probeIntervalTicks = std::min(m_probeIntervalTicks * 2, kMaxProbeIntervalTicks);
    std::weak_ptr<bool> alive = m_alive;
    if (startCheckFailed) {
        cloudKitCheckAccountStatusWithCompletion([this, alive](bool ok, const std::optional<CloudSyncError> &) {
            if (!alive.lock())
                return;
            m_probeRunning = false;
            if (!ok || m_state.isCloudKitSyncAvailable)
                return;
            m_state.isCloudKitSyncAvailable = true;
            cloudKitSetupDBRecordZone();
            serverAnswered();
        });
        return;
    }
    m_services.database.fetchAccountStatus([this, alive](CloudAccountStatus status, const CloudError &) {
        Dispatch::mainAsync([this, alive, status] {
            if (!alive.lock())
                return;
            m_probeRunning = false;
            if (status == CloudAccountStatus::Available)
                serverAnswered();
        });
    });
}

void CloudSyncEngine::serverAnswered()
{
    m_probeIntervalTicks = kMinProbeIntervalTicks;
    if (const std::optional<int> code = m_state.stoppingErrorCode(); code && isPassingError(*code))
        liftStoppingError(false);
    if (!m_state.isCloudKitSyncAvailable)
        return;
    // What failed or was stranded while the server was away goes again now.
    cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
    m_failedRetryWaitTicks = 0;
    m_failedRetryIntervalTicks = kMinFailedRetryTicks;
    m_state.isCloudKitSyncChangedFromServer = false;
}

void CloudSyncEngine::retryFailedRecordsWhenDue()
{
    // Records refused for a passing reason (changed on the server meanwhile, a batch another item
    // failed) go again after a few seconds, waiting longer while they keep failing.
    if (m_services.queues.syncErrorDataArr().isEmpty() || cloudKitIsSyncingNow()) {
        if (m_services.queues.syncErrorDataArr().isEmpty())
            m_failedRetryIntervalTicks = kMinFailedRetryTicks;
        m_failedRetryWaitTicks = 0;
        return;
    }
    if (++m_failedRetryWaitTicks < m_failedRetryIntervalTicks)
        return;
    m_failedRetryWaitTicks = 0;
    m_failedRetryIntervalTicks = std::min(m_failedRetryIntervalTicks * 2, kMaxFailedRetryTicks);
    cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
}

void CloudSyncEngine::syncDataToCloudKit()
{
    // A library that has not fetched the zone yet does so before it uploads: a fetch from the
    // beginning reports no deletions, so a record uploaded first and deleted by another machine
    // before that fetch would stay here for good.
    const bool neverFetched = !m_settings.ckPreviousDefautZoneChangeToken();
    if (neverFetched || (!m_state.isCloudKitSyncChangedFromServer &&
                         (!m_services.queues.isHasObjectsForSync() || m_state.isCloudKitServerDeletionFetchDue))) {
        m_state.isCloudKitSyncChangedFromServer = true;
        cloudKitSyncZoneChangedWithCompletion([](bool) {});
        return;
    }
    m_state.isCloudKitNowSyncing = true;
    auto pass = std::make_shared<CloudUploadPass>(m_context, m_services.library.mainLibraryDBManager(), recordMaker());
    CloudSyncState &state = m_state;
    pass->start([&state] { state.isCloudKitNowSyncing = false; });
}

void CloudSyncEngine::cloudKitNetworkFailureHandler()
{
    const qint64 tick = ++m_state.cloudKitNetworkFireTime;
    if (tick % 5 == 0 && !m_state.isCloudKitNowSyncing)
        m_services.queues.addErrorSyncObjectsToWaitForSyncQueue();
    if (!m_state.isCloudKitNowSyncing)
        m_services.queues.addNowSyncingObjectsToWaitForSync();
    if (tick % 13 == 0)
        liftStoppingError(false);
}

void CloudSyncEngine::netWrokReachabilityChanged(bool reachable)
{
    const bool wasReachable = m_state.isCloudKitNetWorkStatuOK.exchange(reachable);
    if (!reachable || wasReachable)
        return;
    // Pushes sent while the machine was offline never arrived: fetch the zone's changes again.
    m_state.isCloudKitSyncChangedFromServer = false;
    // A start or setting change without network left sync off without an error to lift.
    if (m_services.prfs.isLibraryStoreIniCloud() && !m_state.isCloudKitSyncAvailable &&
        m_state.cloudkitErrorMessage().isEmpty())
        startUpAccountCheck(true);
}

// --- Errors ---------------------------------------------------------------------------------------

void CloudSyncEngine::cloudKitHandlerError(const CloudSyncError &error)
{
    const int code = error.code;
    if (code == static_cast<int>(CloudErrorCode::ZoneNotFound)) {
        // The zone was deleted (or never made): make it again and fetch it whole, so the incoming
        // side finds out what the cloud lacks.
        m_settings.setCkIsCloudKitRecordZoneCreated(false);
        m_state.isCloudKitRecordZoneAvailable = false;
        m_settings.setCkPreviousDefautZoneChangeToken(std::nullopt);
        m_state.forgetOwnRevisions();
        m_state.isCloudKitWholeZoneCompareDue = true;
        m_state.isCloudKitSyncChangedFromServer = false;
        cloudKitSetupDBRecordZone();
    } else if (code == static_cast<int>(CloudErrorCode::ChangeTokenExpired)) {
        // Every later fetch from this token would fail the same way.
        m_settings.setCkPreviousDefautZoneChangeToken(std::nullopt);
        m_state.forgetOwnRevisions();
        m_state.isCloudKitWholeZoneCompareDue = true;
        m_state.isCloudKitSyncChangedFromServer = false;
    } else if (isStoppingError(code)) {
        m_state.isCloudKitSyncAvailable = false;
        m_state.setStoppingError(error);
    }
}

void CloudSyncEngine::cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue()
{
    if (!m_state.isCloudKitNowSyncing)
        m_services.queues.addNowSyncingObjectsToWaitForSync();
    if (!m_state.isCloudKitNowSyncing)
        m_services.queues.addErrorSyncObjectsToWaitForSyncQueue();
}

void CloudSyncEngine::cloudKitResetErrorMessage()
{
    liftStoppingError(true);
}

void CloudSyncEngine::liftStoppingError(bool includingAccountChange)
{
    const std::optional<int> code = m_state.stoppingErrorCode();
    if (!code)
        return;
    // An account change stays until the user chooses, also when another error came after it.
    const std::optional<CloudSyncError> accountError = m_state.cloudKitCurrentError();
    const bool accountChanged = *code == CloudSyncError::kAccountChanged ||
                                (accountError && accountError->code == CloudSyncError::kAccountChanged);
    if (accountChanged && !includingAccountChange)
        return;
    m_state.isCloudKitSyncAvailable = true;
    m_state.isCloudKitSyncChangedFromServer = false;
    m_state.setCloudkitErrorMessage(QString());
    m_state.setCloudKitCurrentError(std::nullopt);
}

// --- Upload ---------------------------------------------------------------------------------------

CloudRecordMaker CloudSyncEngine::recordMaker()
{
    QMRLibraryHelper &library = m_services.library;
    library.mainLibraryURL();
    return CloudRecordMaker(library.mainLibraryDocsURL().toLocalFile(), library.mainLibraryMetaDataURL().toLocalFile(),
                            fetchDefaultRecordZoneID());
}

void CloudSyncEngine::librarySyncItemAddNotification(const Notification &notification)
{
    const QString type = notification.userInfo.value(QStringLiteral("type")).toString();
    const QString op = notification.userInfo.value(QStringLiteral("op")).toString();
    const QVariantMap data = notification.userInfo.value(QStringLiteral("data")).toMap();
    const qint64 aid = data.value(QStringLiteral("aid")).toLongLong();
    if (type == QLatin1String("media") && op == QLatin1String("del")) {
        const QVariant url = data.value(QStringLiteral("url"));
        const QString path = url.canConvert<QUrl>() && url.toUrl().isLocalFile() ? url.toUrl().toLocalFile()
                                                                                 : QString();
        if (aid > 0 && !path.isEmpty())
            m_services.queues.addWaitForDeleteObjects({std::make_shared<QMRDBArticleMedia>(aid, path)});
    } else if (type == QLatin1String("media") && op == QLatin1String("changed")) {
        if (aid > 0)
            m_services.queues.addSyncObjects({std::make_shared<QMRDBArticleMediaNeedSync>(aid)});
    } else if (type == QLatin1String("metadata") && op == QLatin1String("save")) {
        const QString fileName = data.value(QStringLiteral("fileName")).toString();
        if (!fileName.isEmpty())
            m_services.queues.addSyncObjects({std::make_shared<QMRDBMetaData>(fileName)});
    }
}

void CloudSyncEngine::cloudKitAddDocToFullSyncQueueWithUUID(qint64 uuid)
{
    m_services.queues.addSyncObjects({std::make_shared<QMRDBArticleMediaNeedSync>(uuid)});
}

void CloudSyncEngine::cloudKitSyncDocsMediaByMediaNeedSyncArr(const QList<qint64> &documentUUIDs,
                                                              std::function<void(bool)> completion)
{
    CloudMediaComparison(m_context, recordMaker())
        .cloudKitSyncDocsMediaByMediaNeedSyncArr(documentUUIDs, std::move(completion));
}

void CloudSyncEngine::clearDocMediaNeedSyncWithUUIDArrArr(const QList<qint64> &documentUUIDs)
{
    CloudMediaComparison::clearDocMediaNeedSyncWithUUIDArrArr(m_services.queues, documentUUIDs);
}
