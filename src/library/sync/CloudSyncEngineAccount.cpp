// The sync engine: account check, zone and subscription set-up, and "Clear and Download" after the
// account behind the library changed.

#include "library/sync/CloudSyncEngine.h"

#include "foundation/settings/MyPreferences.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NetworkReachability.h"
#include "platform/NotificationCenter.h"
#include "platform/cloud/CloudDatabase.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::localizedString;
using namespace velto::platform::cloud;

// The id is built from the zone name alone, and the zone look-ups below compare by that name too.
CloudZoneID CloudSyncEngine::fetchDefaultRecordZoneID()
{
    return CloudZoneID{kLibraryZoneName};
}

// --- Account --------------------------------------------------------------------------------------

void CloudSyncEngine::finishAccountCheck(const AccountCompletion &completion, bool ok,
                                         const std::optional<CloudSyncError> &error)
{
    // Callers may pass no completion. The arguments are copied into the closure because it can run
    // after the database callback has returned.
    if (!completion)
        return;
    onMain([completion, ok, error] { completion(ok, error); });
}

void CloudSyncEngine::cloudKitCheckAccountStatusWithCompletion(AccountCompletion completion)
{
    // Without a network the server is not asked; the caller gets -1009 through the same
    // main-thread path as the other outcomes.
    if (!m_services.reachability.isReachable()) {
        finishAccountCheck(completion, false, CloudSyncError::networkUnavailable());
        return;
    }
    m_services.database.fetchAccountStatus([this, completion](CloudAccountStatus status, const CloudError &error) {
        switch (status) {
        case CloudAccountStatus::Available:
            // A usable account may still be a different one from last time, so its user record is
            // fetched and compared before success is reported.
            m_services.database.fetchUserRecordID(
                [this, completion](const std::optional<CloudRecordID> &user, const CloudError &userError) {
                    const std::optional<CloudSyncError> fetchError =
                        userError ? std::optional(CloudSyncError::fromCloud(userError)) : std::nullopt;
                    userRecordFetched(user ? std::optional(user->recordName) : std::nullopt, fetchError, completion);
                });
            return;
        case CloudAccountStatus::Restricted:
            finishAccountCheck(completion, false, CloudSyncError::accountStatus(CloudSyncError::kAccountRestricted));
            return;
        case CloudAccountStatus::NoAccount:
            finishAccountCheck(completion, false, CloudSyncError::accountStatus(CloudSyncError::kNoAccount));
            return;
        case CloudAccountStatus::CouldNotDetermine:
            finishAccountCheck(completion, false,
                               error ? CloudSyncError::fromCloud(error)
                                     : CloudSyncError::accountStatus(CloudSyncError::kAccountUndetermined));
            return;
        }
        // Each case above returns, so this is reached just for a status value outside the four
        // listed.
        finishAccountCheck(completion, false, CloudSyncError::fromCloud(error));
    });
}

// Compares the fetched account with the one kept in the settings. With nothing kept, "A" is stored
// and the check succeeds; "A" against "A" succeeds; "B" against "A" stores "B", raises the
// account-change error (645) and fails. A later check then finds "B" equal to "B" and succeeds, so
// the mismatch is raised at this one point and the stop rests on the error state.
void CloudSyncEngine::userRecordFetched(const std::optional<QString> &recordName,
                                        const std::optional<CloudSyncError> &error, const AccountCompletion &completion)
{
    // A missing or empty name must not reach the settings, where empty means that no account was
    // seen yet. The error passed on can be none here, so callers have to test ok and not just the
    // error.
    if (!recordName || recordName->isEmpty()) {
        finishAccountCheck(completion, false, error);
        return;
    }
    const QString known = m_settings.ckCurrentUserUUID();
    if (known.isEmpty()) {
        m_settings.setCkCurrentUserUUID(*recordName);
        finishAccountCheck(completion, true, std::nullopt);
    } else if (known == *recordName) {
        finishAccountCheck(completion, true, error);
    } else {
        // Detected once: the new identity is kept, and sync stays stopped until the user chooses.
        m_settings.setCkCurrentUserUUID(*recordName);
        const CloudSyncError changed = CloudSyncError::accountChanged();
        m_state.setCloudKitCurrentError(changed);
        cloudKitHandlerError(changed);
        finishAccountCheck(completion, false, changed);
    }
}

// --- Zone and subscription ------------------------------------------------------------------------

void CloudSyncEngine::cloudKitSetupDBRecordZone()
{
    // A zone recorded in an earlier run is taken as ready without asking the server. To force a
    // real look-up, the setting has to be cleared first, as the two reset methods do.
    if (m_settings.ckIsCloudKitRecordZoneCreated()) {
        m_state.isCloudKitRecordZoneAvailable = true;
        return;
    }
    if (m_zoneSetupRunning.exchange(true))
        return; // every record's "zone not found" asks for a set-up; one is enough
    // Marks the engine busy only when nothing else did, and clears only its own mark, so a
    // running upload pass is never taken for finished.
    const bool marked = !m_state.isCloudKitNowSyncing.exchange(true);
    // Has to run once on every path out of the callbacks below. A path that skipped it would leave
    // m_zoneSetupRunning set, and each later set-up would return at the check above.
    auto done = [this, marked](bool created) {
        if (created) {
            m_settings.setCkIsCloudKitRecordZoneCreated(true);
            m_state.isCloudKitRecordZoneAvailable = true;
        }
        if (marked)
            m_state.isCloudKitNowSyncing = false;
        // Released last: if a second set-up could start before the busy flag was cleared, it would
        // find that flag set, not count it as its own mark, and then lose it to this call.
        m_zoneSetupRunning = false;
    };
    const CloudZoneID zone = fetchDefaultRecordZoneID();
    // Looks for the zone first and creates it if the list lacks it, so an existing zone is not
    // saved again.
    m_services.database.fetchAllZones([this, zone, done](const QList<CloudZoneID> &zones, const CloudError &error) {
        if (error) {
            done(false);
            return;
        }
        for (const CloudZoneID &existing : zones)
            if (existing.zoneName == zone.zoneName) {
                done(true);
                return;
            }
        m_services.database.modifyZones(
            {zone}, {}, [done](const QList<CloudZoneID> &, const QList<CloudZoneID> &, const CloudError &saveError) {
                done(!saveError);
            });
    });
}

// Three outcomes: true without error when the zone exists, false without error when the server
// answered but has no such zone, and false with an error when the question failed. Callers need
// the error to tell the last two apart.
void CloudSyncEngine::cloudKitCheckIsHaveRecordWithCompletion(AccountCompletion completion)
{
    m_services.database.fetchAllZones([this, completion](const QList<CloudZoneID> &zones, const CloudError &error) {
        if (error) {
            if (completion)
                completion(false, CloudSyncError::fromCloud(error));
            return;
        }
        for (const CloudZoneID &zone : zones)
            if (zone.zoneName == kLibraryZoneName) {
                // Just the setting is written here; isCloudKitRecordZoneAvailable stays as it was
                // until cloudKitSetupDBRecordZone() takes its shortcut and sets it.
                m_settings.setCkIsCloudKitRecordZoneCreated(true);
                if (completion)
                    completion(true, std::nullopt);
                return;
            }
        if (completion)
            completion(false, std::nullopt);
    });
}

void CloudSyncEngine::cloudKitSetupDatabaseSubscription()
{
    if (m_settings.ckSubscriptionIsLocallyCached())
        return;
    m_services.database.fetchSubscription(
        kSubscriptionID, [this](const std::optional<CloudSubscription> &existing, const CloudError &error) {
            // Any other result, a failed look-up included, falls through to saving the
            // subscription under the same fixed ID.
            if (existing && !error) {
                m_settings.setCkSubscriptionIsLocallyCached(true);
                return;
            }
            m_services.database.modifySubscriptions(
                {CloudSubscription{kSubscriptionID, true}}, {},
                [this](const QList<CloudSubscription> &, const QStringList &, const CloudError &saveError) {
                    // After a failed save the setting stays false, so the next call tries again.
                    if (!saveError)
                        m_settings.setCkSubscriptionIsLocallyCached(true);
                });
        });
}

// Each setting is cleared before its set-up is called, because both set-ups return early while
// their setting says the work is done.
void CloudSyncEngine::cloudKitResetAndReadyForReUploadLibrary()
{
    m_state.isCloudKitSyncChangedFromServer = false;
    m_settings.setCkSubscriptionIsLocallyCached(false);
    cloudKitSetupDatabaseSubscription();
    m_state.isCloudKitRecordZoneAvailable = false;
    m_settings.setCkIsCloudKitRecordZoneCreated(false);
    cloudKitSetupDBRecordZone();
}

// --- Account change -------------------------------------------------------------------------------

QMessageBox *CloudSyncEngine::showCloudKitAccountChangedAlertWithWin(QWidget *window)
{
    auto *box = new QMessageBox(window);
    // The box deletes itself when closed, so a caller must not delete it afterwards or keep the
    // returned pointer past that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(localizedString("Error:"));
    box->setInformativeText(localizedString("CloudKitAccountChangedErrorMessage"));
    box->addButton(localizedString("OK"), QMessageBox::AcceptRole);
    QPushButton *clear = box->addButton(localizedString("Clear and Download"), QMessageBox::DestructiveRole);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The box can outlive the engine, so the handler holds a weak reference and does nothing once
    // the engine is gone. "OK" calls nothing in the engine from here.
    std::weak_ptr<bool> alive = m_alive;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [this, alive, clear](QAbstractButton *button) {
        if (button == clear && alive.lock())
            cloudKitAccountChangeAndResetupDataEnv();
    });
    // Returns at once; the answer arrives later through buttonClicked.
    box->open();
    return box;
}

void CloudSyncEngine::cloudKitAccountChangeAndResetupDataEnv()
{
    // The queues go first, so changes noted for the old library are not left waiting while its
    // database is replaced.
    m_services.queues.clearAllDataAndMoveDataFilesToTrash();
    const QString folder = m_services.library.mainLibraryURL().toLocalFile();
    const QString databaseFile = folder.isEmpty() ? QString() : QMRLibraryHelper::mainLibraryDBFileURL(folder);
    std::weak_ptr<bool> alive = m_alive;
    // The file is moved off the main thread. This part uses just the copied path; the engine
    // itself is touched back on the main thread, after the check that it still exists.
    Dispatch::globalAsync([this, alive, databaseFile] {
        const bool moved = !databaseFile.isEmpty() && Files::moveToTrash(databaseFile).ok();
        Dispatch::mainAsync([this, alive, moved] {
            // If the file could not be moved, or no library folder was set, moved is false and the
            // tables are emptied instead.
            if (alive.lock())
                cloudKitClearOldDbAllDataAndClearDB(!moved);
        });
    });
}

void CloudSyncEngine::cloudKitClearOldDbAllDataAndClearDB(bool clearTables)
{
    QMRLibraryHelper &library = m_services.library;
    const QUrl store = library.libraryCloudKitStoreURL();
    if (const auto manager = library.mainLibraryDBManager()) {
        manager->refetchAllCacheData();
        if (clearTables)
            manager->ckDeleteAllTableData();
    }
    const QDir storeFolder(store.toLocalFile());
    for (const QString &name : {QStringLiteral("docs"), QStringLiteral("metadata")}) {
        const QString path = storeFolder.filePath(name);
        if (Files::exists(path))
            Files::moveToTrash(path);
    }
    // Comes after the old content was moved away or emptied, and before the library is pointed at
    // this folder and reloaded.
    QMRLibraryHelper::createInitDBIfNotExistWithLibURL(store.toLocalFile());
    library.setMainLibraryURL(store);
    notificationUpdateLibraryDataAndUI();

    // The ticks run on the main thread as well, so none can fall between these resets and see sync
    // available with the old token or zone flags.
    m_state.isCloudKitSyncAvailable = true;
    m_state.isCloudKitRecordZoneAvailable = false;
    m_state.setCloudkitErrorMessage(QString());
    m_state.setCloudKitCurrentError(std::nullopt);
    // With no token kept, the next fetch covers the whole zone, and the ticks upload nothing until
    // it has succeeded.
    m_settings.setCkPreviousDefautZoneChangeToken(std::nullopt);
    m_state.forgetOwnRevisions();
    m_settings.setCkIsChooseMergeLocalToCloudKit(false);
    m_state.isCloudKitSyncChangedFromServer = false;
    m_settings.setCkSubscriptionIsLocallyCached(false);
    m_settings.setCkIsCloudKitRecordZoneCreated(false);
    // Both set-ups must follow the two cleared settings above, or they would return without asking
    // the server.
    cloudKitSetupDatabaseSubscription();
    cloudKitSetupDBRecordZone();

    onMain([this] {
        MyPreferences &prfs = m_services.prfs;
        // The quick-note settings would otherwise still point at a category and file of the
        // library just cleared. They are reset before the notification, so its observers read the
        // new values.
        prfs.setDailyV4QuickNoteStoreCatUUID(0);
        prfs.setDailyQuickNoteLastSaveFileName(QString());
        prfs.setIsEnableV4DailyQuickNote(false);
        m_services.center.post(kQMRCloudKitAccountDidChangedNotification);
    });
}
