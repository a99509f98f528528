/*
 * Forwards the sync button's calls to the shared QMRLibraryHelper and keeps the sync problem
 * window. The cloud engines are not cached: a call that needs one asks the helper for it again and
 * copes with a null answer. The window is kept between calls and is replaced only when it is gone
 * or the incoming engine behind it has changed. The two static functions at the end hand out the
 * process-wide engine object and the hook that the window's settings button runs.
 */
#include "library_window/tree/LibrarySyncEngine.h"

#include "library/QMRLibraryHelper.h"
#include "library/sync/CloudIncomingSync.h"
#include "library/sync/CloudSyncEngine.h"
#include "library/sync/ui/QMRSyncProblemWindowController.h"

#include <QPointer>

namespace {

class LibraryHelperSyncEngine : public LibrarySyncEngine
{
public:
    QString cloudkitErrorMessage() const override
    {
        // A null engine reads as "no error": an empty string here, an empty optional in
        // cloudKitCurrentError().
        CloudSyncEngine *engine = library().cloudSync();
        return engine ? engine->state().cloudkitErrorMessage() : QString();
    }
    std::optional<CloudSyncError> cloudKitCurrentError() const override
    {
        CloudSyncEngine *engine = library().cloudSync();
        return engine ? engine->state().cloudKitCurrentError() : std::nullopt;
    }
    bool cloudKitIsSyncingNow() const override { return library().cloudKitIsSyncingNow(); }
    void cloudKitResetErrorMessage() override { library().cloudKitResetErrorMessage(); }
    void showCloudKitAccountChangedAlertWithWin(QWidget *window) override
    {
        library().showCloudKitAccountChangedAlertWithWin(window);
    }
    void cloudKitCheckAccountStatusWithCompletion(AccountCompletion completion) override
    {
        library().cloudKitCheckAccountStatusWithCompletion(completion);
    }
    void cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue() override
    {
        library().cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
    }
    void cloudKitSyncZoneChangedWithCompletion(std::function<void(bool)> completion) override
    {
        library().cloudKitSyncZoneChangedWithCompletion(completion);
    }
    void cloudKitSyncDocByUUID(qint64 uuid, std::function<void(bool changed)> completion) override
    {
        CloudIncomingSync *incoming = library().cloudIncoming();
        // Without an incoming engine the completion still runs, at once and with false, so a
        // caller waiting for it is not left hanging.
        if (!incoming) {
            if (completion)
                completion(false);
            return;
        }
        // The two flags become one: changed media with unchanged text still reports true. The
        // lambda holds its own copy of the completion, which may be empty.
        incoming->cloudKitSyncDocByUUID(uuid, [completion](bool media, bool text) {
            if (completion)
                completion(media || text);
        });
    }
    void showSyncProblemWindow(QWidget *window) override
    {
        CloudIncomingSync *actions = library().cloudIncoming();
        if (!actions)
            return;
        // A new engine (another cloud database) gets a window of its own.
        if (!m_problemWindow || m_problemActions != actions) {
            // The QPointer is null if the window was destroyed elsewhere, and deleting null does
            // nothing.
            delete m_problemWindow;
            m_problemWindow = new QMRSyncProblemWindowController(*actions);
            m_problemActions = actions;
            // The window's own action holds a guarded pointer to it, so a call after the window is
            // gone does nothing. The hook is looked up when the action runs, so it may be
            // registered after the window is made.
            QPointer<QMRSyncProblemWindowController> shown = m_problemWindow.data();
            m_problemWindow->setServerSettingsAction([shown] {
                if (shown && openServerSettings())
                    openServerSettings()(shown);
            });
        }
        m_problemWindow->showOnWindow(window);
    }

private:
    static QMRLibraryHelper &library() { return QMRLibraryHelper::shared(); }

    QPointer<QMRSyncProblemWindowController> m_problemWindow;
    // Compared by address only and never dereferenced, as the engine it names may no longer exist.
    const void *m_problemActions = nullptr;
};

} // namespace

std::shared_ptr<LibrarySyncEngine> LibrarySyncEngine::libraryHelperEngine()
{
    static const auto engine = std::make_shared<LibraryHelperSyncEngine>();
    return engine;
}

std::function<void(QWidget *parent)> &LibrarySyncEngine::openServerSettings()
{
    // Empty until someone assigns it, so callers must test it before the call.
    static std::function<void(QWidget *parent)> hook;
    return hook;
}
