// QMRLibraryHelper: the sync engine it owns, and the engine's operations under their usual names.

#include "library/QMRLibraryHelper.h"

#include "library/sync/CloudIncomingSync.h"
#include "library/sync/CloudSyncEngine.h"

// Can be called again to switch to other services: the previous pair of objects is released before
// the new one is built. The incoming side is constructed from a reference to the engine, so it is
// released first and created last. The new queues are set before the database manager is dropped,
// so a manager created afterwards finds them.
void QMRLibraryHelper::setupCloudSync(const CloudSyncServices &services)
{
    m_cloudIncoming.reset();
    m_cloudSync.reset();
    setSyncData(&services.queues);
    m_mainLibraryDBManager.reset(); // the next manager queues into these queues
    m_cloudSync = std::make_shared<CloudSyncEngine>(services);
    m_cloudIncoming = std::make_shared<CloudIncomingSync>(services, *m_cloudSync);
    m_cloudIncoming->attach();
}

void QMRLibraryHelper::stopCloudSyncTimers()
{
    if (m_cloudSync)
        m_cloudSync->stopTimers();
}

// Without an engine the completion runs at once, on the calling thread and before this method
// returns, with false and no second value, so a caller waiting for an answer still gets one. An
// empty completion is tested only on that path; otherwise it is passed on as it is.
void QMRLibraryHelper::cloudKitCheckAccountStatusWithCompletion(const CloudAccountCompletion &completion)
{
    if (m_cloudSync)
        m_cloudSync->cloudKitCheckAccountStatusWithCompletion(completion);
    else if (completion)
        completion(false, std::nullopt);
}

void QMRLibraryHelper::cloudKitCheckIsHaveRecordWithCompletion(const CloudAccountCompletion &completion)
{
    if (m_cloudSync)
        m_cloudSync->cloudKitCheckIsHaveRecordWithCompletion(completion);
    else if (completion)
        completion(false, std::nullopt);
}

// Answers false immediately when there is no engine, so a caller cannot tell that case from
// another false result.
void QMRLibraryHelper::cloudKitSyncZoneChangedWithCompletion(const std::function<void(bool)> &completion)
{
    if (m_cloudSync)
        m_cloudSync->cloudKitSyncZoneChangedWithCompletion(completion);
    else if (completion)
        completion(false);
}

void QMRLibraryHelper::cloudKitSetupDatabaseSubscription()
{
    if (m_cloudSync)
        m_cloudSync->cloudKitSetupDatabaseSubscription();
}

void QMRLibraryHelper::cloudKitResetAndReadyForReUploadLibrary()
{
    if (m_cloudSync)
        m_cloudSync->cloudKitResetAndReadyForReUploadLibrary();
}

void QMRLibraryHelper::cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue()
{
    if (m_cloudSync)
        m_cloudSync->cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
}

void QMRLibraryHelper::cloudKitResetErrorMessage()
{
    if (m_cloudSync)
        m_cloudSync->cloudKitResetErrorMessage();
}

// Before setupCloudSync the request is dropped, not remembered: nothing is queued for the
// document, and the caller is not told.
void QMRLibraryHelper::cloudKitAddDocToFullSyncQueueWithUUID(qint64 uuid)
{
    if (m_cloudSync)
        m_cloudSync->cloudKitAddDocToFullSyncQueueWithUUID(uuid);
}

void QMRLibraryHelper::showCloudKitAccountChangedAlertWithWin(QWidget *window)
{
    if (m_cloudSync)
        m_cloudSync->showCloudKitAccountChangedAlertWithWin(window);
}

// Reads as not syncing when no engine exists, so callers need no test of their own.
bool QMRLibraryHelper::cloudKitIsSyncingNow() const
{
    return m_cloudSync && m_cloudSync->cloudKitIsSyncingNow();
}

void QMRLibraryHelper::notificationUpdateLibraryDataAndUI()
{
    if (m_cloudSync)
        m_cloudSync->notificationUpdateLibraryDataAndUI();
}
