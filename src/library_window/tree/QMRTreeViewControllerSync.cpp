// The library tree's sync button: the status timer that drives it, its menu and the two sync
// commands.
#include "library_window/tree/QMRTreeViewController.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRHoverOverButton.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/tree/LibrarySyncEngine.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRRotateAnimationButton.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/Timer.h"
#include "window/WindowPanes.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>

using velto::foundation::ApplicationImages;
using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

constexpr int kSyncButtonSize = 22;
constexpr qreal kSyncImageSize = 16;
constexpr int kSyncButtonRightMargin = 6;
// Document ids below this are not synced one by one: syncCurrentDocumentAfterZoneChanges returns
// for 0 and 999 and goes on from 1000. That also covers the 0 that stands for no open document.
constexpr qint64 kFirstLibraryDocumentUUID = 1000;

// The document of the window's current editor; null without one.
std::shared_ptr<QMRZNDocument> currentDocument(QMRLibraryWindowController &window)
{
    WindowEditorArea *area = window.editorWrapViewVC();
    WindowEditor *editor = area ? area->editorVC() : nullptr;
    return editor ? editor->document() : nullptr;
}

} // namespace

// The engine is looked up on each call, the shared service first, so a replaced engine is picked
// up by the next call. The returned shared_ptr keeps it alive for the caller.
std::shared_ptr<LibrarySyncEngine> QMRTreeViewController::syncEngine() const
{
    if (const auto &engine = LibraryWindowServices::shared().syncEngine)
        return engine;
    return LibrarySyncEngine::libraryHelperEngine();
}

void QMRTreeViewController::setupCloudSyncTimer()
{
    // Checked at setup: a library that is not in the cloud gets no timer unless this is called
    // again after it has moved there.
    if (!m_window.prfs().isLibraryStoreIniCloud())
        return;
    m_checkCloudSyncTimer = std::make_unique<velto::platform::Timer>(m_window.timerDriver());
    // With the guarded pointer, a tick after the controller's destruction does nothing.
    QPointer<QMRTreeViewController> self(this);
    m_checkCloudSyncTimer->start(kCheckCloudSyncIntervalMs, true, [self] {
        if (self)
            self->checkCloudSyncStatusTimer();
    });
}

bool QMRTreeViewController::isCheckCloudSyncTimerActive() const
{
    return m_checkCloudSyncTimer && m_checkCloudSyncTimer->isActive();
}

void QMRTreeViewController::setupCloudSyncButton()
{
    // A second call changes nothing, so the button and its connections are not doubled.
    if (m_btnCloudKitSync || !m_window.prfs().isLibraryStoreIniCloud())
        return;
    // A child of the viewport placed over the root row's right end (an index widget would be
    // destroyed with every reset of the tree's model).
    m_btnCloudKitSync = new QMRRotateAnimationButton(QImage(), QImage(), QSize(kSyncButtonSize, kSyncButtonSize),
                                                     outline()->viewport());
    // The button was constructed with empty images, so these are loaded before it is placed and
    // shown.
    updateCloudSyncButtonImages(m_window.prfs().isDarkThemes());
    m_btnCloudKitSync->setToolTip(localizedString("Sync"));
    m_btnCloudKitSync->setIsErrorState(false);
    m_btnCloudKitSync->stopAnimation();
    connect(m_btnCloudKitSync->btn(), &QPushButton::clicked, this, [this] { showCloudKitSyncErrorAction(); });

    // The button does not belong to a row, so its position is worked out again whenever the root
    // row may have moved; eventFilter does the same when the viewport is resized. With the button
    // as context object, these connections end when it is destroyed.
    connect(outline()->verticalScrollBar(), &QScrollBar::valueChanged, m_btnCloudKitSync, [this] { placeCloudSyncButton(); });
    connect(treeController(), &QAbstractItemModel::modelReset, m_btnCloudKitSync, [this] { placeCloudSyncButton(); });
    connect(treeController(), &QAbstractItemModel::layoutChanged, m_btnCloudKitSync, [this] { placeCloudSyncButton(); });
    placeCloudSyncButton();
}

void QMRTreeViewController::updateCloudSyncButtonImages(bool isDark)
{
    if (!m_btnCloudKitSync)
        return;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The theme selects the image by name: a dark one loads "toolbar-refresh-icon_dark", a light
    // one "toolbar-refresh-icon".
    const QString suffix = isDark ? QStringLiteral("_dark") : QString();
    m_btnCloudKitSync->setImageRotate(
        ApplicationImages::imageNamed(QStringLiteral("toolbar-refresh-icon") + suffix, kSyncImageSize, ratio));
    m_btnCloudKitSync->setImageError(
        ApplicationImages::imageNamed(QStringLiteral("toolbar-refresh-error") + suffix, kSyncImageSize, ratio));
    m_btnCloudKitSync->setIsErrorState(m_btnCloudKitSync->isErrorState()); // shows the new image
}

void QMRTreeViewController::updateUIWithDarkMode(bool isDark)
{
    QMRBaseTreeViewController::updateUIWithDarkMode(isDark);
    updateCloudSyncButtonImages(isDark);
}

// Centres the button vertically on the root row, at a fixed distance from the viewport's right
// edge. With a viewport 300 wide and a row at top 0 of height 28, x is 300 - 6 - 22 = 272 and y is
// (28 - 22) / 2 = 3. Without a root row, or without a valid rectangle for it, the button is
// hidden.
void QMRTreeViewController::placeCloudSyncButton()
{
    if (!m_btnCloudKitSync)
        return;
    const QModelIndex root = treeController()->index(0, 0);
    const QRect rect = root.isValid() ? outline()->visualRect(root) : QRect();
    if (!rect.isValid()) {
        m_btnCloudKitSync->hide();
        return;
    }
    const int right = outline()->viewport()->width() - kSyncButtonRightMargin;
    m_btnCloudKitSync->move(right - kSyncButtonSize, rect.top() + (rect.height() - kSyncButtonSize) / 2);
    m_btnCloudKitSync->show();
    m_btnCloudKitSync->raise();
}

void QMRTreeViewController::checkCloudSyncStatusTimer()
{
    // A library moved out of the cloud keeps the timer; its ticks then do nothing.
    if (!m_window.prfs().isLibraryStoreIniCloud() || !m_btnCloudKitSync)
        return;
    const auto engine = syncEngine();
    // A stored error wins over a running sync: the tick ends here without touching the animation,
    // which follows the engine again once the message is empty.
    if (!engine->cloudkitErrorMessage().isEmpty()) {
        if (!m_btnCloudKitSync->isErrorState())
            m_btnCloudKitSync->setIsErrorState(true);
        return;
    }
    if (m_btnCloudKitSync->isErrorState())
        m_btnCloudKitSync->setIsErrorState(false);
    if (engine->cloudKitIsSyncingNow())
        m_btnCloudKitSync->startAnimation();
    else
        m_btnCloudKitSync->stopAnimation();
}

// Built on first use and then reused, with the controller as the parent that deletes it. The sync
// command must stay the first action, because showCloudKitSyncErrorAction relabels
// actions().first().
QMenu *QMRTreeViewController::ckSyncBtnMenu()
{
    if (!m_ckSyncBtnMenu) {
        m_ckSyncBtnMenu = new QMenu(localizedString("Sync"), this);
        m_ckSyncBtnMenu->setObjectName(QStringLiteral("ckSyncBtnMenu"));
        QAction *now = m_ckSyncBtnMenu->addAction(localizedString("Sync changes now"), this,
                                                  [this] { syncAllChangeNowAction(); });
        now->setObjectName(QStringLiteral("syncAllChangeNowAction"));
        m_ckSyncBtnMenu->addSeparator();
        QAction *problem = m_ckSyncBtnMenu->addAction(localizedString("Problem with synchronization?"), this,
                                                      [this] { syncProblemAction(); });
        problem->setObjectName(QStringLiteral("syncProblemAction"));
    }
    return m_ckSyncBtnMenu;
}

void QMRTreeViewController::showCloudKitSyncErrorAction()
{
    const auto engine = syncEngine();
    if (engine->cloudKitIsSyncingNow())
        return;
    QMenu *menu = ckSyncBtnMenu();
    // The menu is reused, so the label is set at each opening. It does not decide what the command
    // does: syncAllChangeNowAction asks the engine again when it is chosen.
    menu->actions().first()->setText(localizedString(engine->cloudkitErrorMessage().isEmpty()
                                                         ? "Sync changes now"
                                                         : "Show the synchronization error"));
    QWidget *anchor = m_btnCloudKitSync ? static_cast<QWidget *>(m_btnCloudKitSync) : outline();
    // popup returns at once; the chosen action runs later from the event loop.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// Runs in stages: a stored error is shown instead of syncing; otherwise the current document is
// saved, the account is checked, the zone changes are fetched and then that document is synced.
// The later stages start from the completion of the one before, when the controller may be gone,
// so self is tested again in each.
void QMRTreeViewController::syncAllChangeNowAction()
{
    const auto engine = syncEngine();
    if (const QString message = engine->cloudkitErrorMessage(); !message.isEmpty()) {
        const auto current = engine->cloudKitCurrentError();
        if (current && current->code == CloudSyncError::kAccountChanged) {
            engine->showCloudKitAccountChangedAlertWithWin(window());
            return;
        }
        // The placeholder is filled in after translation, since the text with "%@" is the one
        // looked up.
        const QString text =
            localizedString("Error message: %@\nTap \"OK\" button try to sync again.").replace(QLatin1String("%@"), message);
        // The weak pointer keeps an open alert from holding the engine alive. Cancelling leaves
        // the error message in place.
        std::weak_ptr<LibrarySyncEngine> weakEngine = engine;
        showAlert(localizedString("Sync Error:"), text, true, [weakEngine](bool ok) {
            if (const auto engine = weakEngine.lock(); ok && engine)
                engine->cloudKitResetErrorMessage();
        });
        return;
    }
    if (engine->cloudKitIsSyncingNow())
        return;
    // The id is fixed now, so the later stages sync this document even if the user switches to
    // another one meanwhile. Saving comes first so that the sync starts after the latest edits are
    // saved.
    qint64 docUUID = 0;
    if (const auto document = currentDocument(m_window)) {
        document->saveTheDocument();
        docUUID = document->libraryDocumentUUID();
    }
    QPointer<QMRTreeViewController> self(this);
    engine->cloudKitCheckAccountStatusWithCompletion(
        [self, engine, docUUID](bool ok, const std::optional<CloudSyncError> &error) {
            if (!self)
                return;
            // Tested before ok, so that a check that failed with an error is reported and not
            // dropped silently.
            if (error) {
                if (error->code == CloudSyncError::kAccountChanged)
                    engine->showCloudKitAccountChangedAlertWithWin(self->window());
                else
                    self->showAlert(localizedString("Error:"), error->localizedDescription, false, {});
                return;
            }
            if (!ok)
                return; // no engine to ask
            engine->cloudKitAddNowSyncAndErrorSyncToWaitForSyncQueue();
            // The result of the fetch is ignored: the document sync follows a failed fetch too.
            engine->cloudKitSyncZoneChangedWithCompletion([self, docUUID](bool) {
                // The fetch may end on the engine's queue: the document sync and the editor's
                // reload start from the main thread.
                Dispatch::mainAsync([self, docUUID] {
                    if (self)
                        self->syncCurrentDocumentAfterZoneChanges(docUUID);
                });
            });
        });
}

void QMRTreeViewController::syncCurrentDocumentAfterZoneChanges(qint64 docUUID)
{
    if (docUUID < kFirstLibraryDocumentUUID)
        return;
    QPointer<QMRTreeViewController> self(this);
    syncEngine()->cloudKitSyncDocByUUID(docUUID, [self, docUUID](bool changed) {
        // Without a change there is nothing new to show, so the editor is left alone.
        if (!changed || !self)
            return;
        // The editor in front may have changed meanwhile: only the synced document's is reloaded.
        WindowEditorArea *area = self->m_window.editorWrapViewVC();
        WindowEditor *editor = area ? area->editorVC() : nullptr;
        const auto document = editor ? editor->document() : nullptr;
        if (document && document->libraryDocumentUUID() == docUUID)
            editor->reloadImagesAttachmentAndPreview();
    });
}

void QMRTreeViewController::syncProblemAction()
{
    syncEngine()->showSyncProblemWindow(window());
}
