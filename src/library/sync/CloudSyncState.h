#pragma once

#include "library/sync/CloudSyncError.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

// The sync engine's state in memory. The flags are read and written from the main thread (ticks,
// setting changes) and from the cloud database's callback threads; each is one atomic value and no
// lock guards combinations of them. The error that stopped sync is text, so it has a lock.
struct CloudSyncState
{
    std::atomic<bool> isCloudKitSyncAvailable = false;        // sync may run
    std::atomic<bool> isCloudKitRecordZoneAvailable = false;  // the zone is ready for use
    std::atomic<bool> isCloudKitNetWorkStatuOK = false;       // the network is reachable
    std::atomic<bool> isCloudKitNowSyncing = false;           // a pass, fetch, merge or zone set-up runs
    std::atomic<bool> isCloudKitDocsMediaNowSyncing = false;  // a media comparison runs
    std::atomic<bool> isCloudKitSyncDocNowSyncing = false;    // a single-document sync runs
    std::atomic<bool> isCloudKitTryFixSyncSyncing = false;    // a repair check runs
    std::atomic<qint64> cloudKitTryFixAssetsDownloadCount = 0; // repair downloads running
    std::atomic<bool> isCloudKitSyncChangedFromServer = false; // the zone fetch was started since the last reset
    // The server refused a change because its record is deleted there: the zone's changes are
    // fetched before the next upload pass, also while changes wait (they would be refused again).
    std::atomic<bool> isCloudKitServerDeletionFetchDue = false;
    std::atomic<qint64> cloudKitNetworkFireTime = 0;          // 180-second ticks so far
    // The token was dropped (zone made again, token expired): the next whole-zone fetch compares
    // the library with the cloud, so what only this library holds is sent again.
    std::atomic<bool> isCloudKitWholeZoneCompareDue = false;

    // Documents whose save the server refused because they are deleted there. A fetch of the
    // zone's changes normally brings those deletions; one that started from the beginning
    // reports none, so the fetch looks them up afterwards.
    void addRefusedAsDeleted(const QString &recordName)
    {
        std::lock_guard lock(m_refusedMutex);
        if (!m_refusedAsDeleted.contains(recordName))
            m_refusedAsDeleted.append(recordName);
    }
    QStringList takeRefusedAsDeleted()
    {
        std::lock_guard lock(m_refusedMutex);
        return std::exchange(m_refusedAsDeleted, {});
    }

    // The revisions (change tags) the server gave this library's own saves, by record name. A
    // fetch that brings one of them back brings nothing this library lacks; applied, it would
    // write the older row or text over a change made here since (one not yet queued).
    void noteOwnRevision(const QString &recordName, const QString &changeTag)
    {
        std::lock_guard lock(m_ownRevisionsMutex);
        m_ownRevisions.insert(recordName, changeTag);
    }
    bool isOwnRevision(const QString &recordName, const QString &changeTag) const
    {
        std::lock_guard lock(m_ownRevisionsMutex);
        const auto found = m_ownRevisions.constFind(recordName);
        return !changeTag.isEmpty() && found != m_ownRevisions.constEnd() && *found == changeTag;
    }
    // When the library is fetched anew (cleared, or the token dropped), what it saved before may
    // be gone here: the fetch applies everything.
    void forgetOwnRevisions()
    {
        std::lock_guard lock(m_ownRevisionsMutex);
        m_ownRevisions.clear();
    }

    // The text of the error that stopped sync (empty when sync is not stopped by an error).
    QString cloudkitErrorMessage() const
    {
        std::lock_guard lock(m_errorMutex);
        return m_errorMessage;
    }
    // The error of a detected account change (or of whatever stopped sync since).
    std::optional<CloudSyncError> cloudKitCurrentError() const
    {
        std::lock_guard lock(m_errorMutex);
        return m_currentError;
    }
    void setCloudkitErrorMessage(const QString &message)
    {
        std::lock_guard lock(m_errorMutex);
        m_errorMessage = message;
    }
    void setCloudKitCurrentError(const std::optional<CloudSyncError> &error)
    {
        std::lock_guard lock(m_errorMutex);
        m_currentError = error;
    }
    // The code of the error that stopped sync, when one did.
    std::optional<int> stoppingErrorCode() const
    {
        std::lock_guard lock(m_errorMutex);
        if (m_errorMessage.isEmpty())
            return std::nullopt;
        return m_stoppingCode;
    }
    void setStoppingError(const CloudSyncError &error)
    {
        std::lock_guard lock(m_errorMutex);
        m_errorMessage = error.localizedDescription;
        m_stoppingCode = error.code;
    }

private:
    std::mutex m_refusedMutex;
    QStringList m_refusedAsDeleted;
    mutable std::mutex m_ownRevisionsMutex;
    QHash<QString, QString> m_ownRevisions;
    mutable std::mutex m_errorMutex;
    QString m_errorMessage;
    int m_stoppingCode = 0;
    std::optional<CloudSyncError> m_currentError;
};
