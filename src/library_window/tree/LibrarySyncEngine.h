#pragma once

#include "library/sync/CloudSyncError.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The sync engine as the library tree's sync button uses it: its status, its error, "sync now"
// and the sync problem window. The library controller's engine stands behind it in the
// application (libraryHelperEngine); tests use a fake.
//
// Threading: main thread. Completions arrive on the main thread, except the zone fetch's, which
// may come on the engine's own queue.
class LibrarySyncEngine
{
public:
    using AccountCompletion = std::function<void(bool ok, const std::optional<CloudSyncError> &error)>;

    virtual ~LibrarySyncEngine() = default;

    // The text of the error that stopped sync; empty when none did.
    virtual QString cloudkitErrorMessage() const = 0;
    // The last error the engine recorded (645: the account changed).
    virtual std::optional<CloudSyncError> cloudKitCurrentError() const = 0;
    virtual bool cloudKitIsSyncingNow() const = 0;
    // Clears the error and lets the next tick sync again.
    virtual void cloudKitResetErrorMessage() = 0;
    virtual void showCloudKitAccountChangedAlertWithWin(QWidget *window) = 0;
    virtual void cloudKitCheckAccountStatusWithCompletion(AccountCompletion completion) = 0;
    // Puts the records in flight and the failed ones back in the upload queue.
    virtual void cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue() = 0;
    virtual void cloudKitSyncZoneChangedWithCompletion(std::function<void(bool)> completion) = 0;
    // Fetches one document and its media now; the completion learns whether anything changed.
    virtual void cloudKitSyncDocByUUID(qint64 uuid, std::function<void(bool changed)> completion) = 0;
    // The sync problem window, as a sheet on the window.
    virtual void showSyncProblemWindow(QWidget *window) = 0;

    // The library controller's engine (QMRLibraryHelper::shared()); one sync problem window for
    // the process, so that a running check keeps its state when the window is opened again. Its
    // "server settings" button runs `openServerSettings` (registered by the application).
    static std::shared_ptr<LibrarySyncEngine> libraryHelperEngine();
    static std::function<void(QWidget *parent)> &openServerSettings();
};
