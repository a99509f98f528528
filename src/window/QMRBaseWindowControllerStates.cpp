// Window states, saving all documents before an operation that reads their files.
#include "window/QMRBaseWindowController.h"

#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Dispatch.h"
#include "platform/DispatchGroup.h"
#include "window/QMRWindow.h"
#include "window/WindowFrameGeometry.h"

#include <QMutex>

using velto::platform::Dispatch;
using velto::platform::DispatchGroup;

// Works through its side effect: in focus mode it stores the current window size in the
// preferences. The returned map is always empty, and baseWindowStateValues() fills it.
QVariantMap QMRBaseWindowController::theWindowStates()
{
    if (m_isInFocusMode)
        m_prfs.setFocusModeSizeString(velto::window::sizeString(m_window ? m_window->geometry().size() : QSize()));
    return {};
}

QVariantMap QMRBaseWindowController::baseWindowStateValues()
{
    // The class-qualified call runs this version even if a subclass overrides the method.
    QVariantMap states = QMRBaseWindowController::theWindowStates();
    // Focus mode changes the layout, so the pane state remembered for it is stored instead of the
    // current one. The window frame below follows the same rule with m_nonModeRect.
    states.insert(QStringLiteral("paneState"), m_isInFocusMode ? m_inFocusModePaneState : paneState());
    auto width = [](QMRSplitViewController::Item *item) -> double {
        if (!item || !item->view)
            return 0;
        // A collapsed pane reports the width it had before. Collapsed from 240, it is stored as
        // 240, so it can reopen at that size.
        return item->collapsed ? item->lastWidth : item->view->width();
    };
    states.insert(QStringLiteral("pw1"), width(m_splitViewController->catItem()));
    // Without a list pane the key is left out, and applyBaseWindowStates() then reads a width of
    // 0.
    if (m_splitViewController->listItem())
        states.insert(QStringLiteral("pw2"), width(m_splitViewController->listItem()));
    const QRect frame = m_isInFocusMode ? m_nonModeRect : (m_window ? m_window->geometry() : QRect());
    states.insert(QStringLiteral("winRect"), velto::window::rectString(frame));
    states.insert(QStringLiteral("isShowInfoSide"), isShowInfoPopoverInOpen());
    return states;
}

// Counterpart of baseWindowStateValues(). The pane widths are set before the pane state is
// applied, and the window frame comes last. Missing keys read as 0, false or an empty text.
void QMRBaseWindowController::applyBaseWindowStates(const QVariantMap &states)
{
    m_paneCatWidth = states.value(QStringLiteral("pw1")).toDouble();
    m_paneListWidth = states.value(QStringLiteral("pw2")).toDouble();
    updateSplitViewCatAndListWidth();
    if (states.value(QStringLiteral("isShowInfoSide")).toBool() && fetchOutlineDisplayType() != 0)
        toggleShowOrHideOutlineView(nullptr);
    setupPaneWithPaneState(states.value(QStringLiteral("paneState")).toInt());
    applyWindowStateFrame(states);
}

void QMRBaseWindowController::applyWindowStateFrame(const QVariantMap &states)
{
    // A missing or unreadable rectangle leaves the window where it is.
    const auto stored = velto::window::parseRectString(states.value(QStringLiteral("winRect")).toString());
    if (!stored)
        return;
    const auto frame = velto::window::windowStateFrame(*stored, m_isOpenInNewWindowAction, screenGeometry());
    if (!frame)
        return;
    // The flag serves one placement only. It is cleared after windowStateFrame() has used it, and
    // it stays set if no frame came out.
    if (m_isOpenInNewWindowAction)
        m_isOpenInNewWindowAction = false;
    // A non-null override stands in for the real screens, so clamping depends on that single
    // rectangle.
    const QList<QRect> screens = m_screenOverride.isNull() ? velto::window::availableScreenAreas() : QList<QRect>{m_screenOverride};
    setWindowFrame(velto::window::clampFrameToScreens(*frame, screens));
}

bool QMRBaseWindowController::isShowInfoPopoverInOpen() const
{
    const int type = fetchOutlineDisplayType();
    // The info view object can exist without being shown. It counts as open only while it has a
    // parent widget and the display type is 1 or 2.
    return (type == 1 || type == 2) && m_docInfoView && m_docInfoView->parentWidget();
}

void QMRBaseWindowController::saveWindownControllerAllDocsTextViewStateData()
{
    if (!m_editorWrapViewVC)
        return;
    for (WindowEditor *editor : m_editorWrapViewVC->tabEditors())
        if (editor)
            editor->saveCurrentDocumentTextViewStateData();
}

void QMRBaseWindowController::saveAllDocumentWithCompletion(SaveAllCompletion completion)
{
    saveDocuments(DocumentController::shared().documents(), false, std::move(completion));
}

void QMRBaseWindowController::saveAllLibraryDocumentWithCompletion(SaveAllCompletion completion)
{
    saveDocuments(DocumentController::shared().documents(), true, std::move(completion));
}

// Starts a save for each matching document with unsaved changes and reports once all have
// finished. The completion gets the list of failures, which is empty if every save succeeded, and
// it may itself be empty.
void QMRBaseWindowController::saveDocuments(const std::vector<std::shared_ptr<QMRZNDocument>> &documents,
                                            bool libraryOnly, SaveAllCompletion completion)
{
    struct Failures
    {
        QMutex lock;
        QList<SaveFailure> list;
    };
    // The callbacks can run after this function has returned, so they share ownership of the
    // failure list. Its mutex covers saves that finish on different threads.
    auto failures = std::make_shared<Failures>();
    DispatchGroup group;
    for (const auto &document : documents) {
        if (!document || !document->hasUnautosavedChanges())
            continue;
        const QUrl url = document->fileURL();
        if (libraryOnly) {
            // With libraryOnly, library documents alone qualify. Otherwise a document needs a file
            // URL and must be an external inner or a library document, so one that was never given
            // a file is skipped.
            if (!document->isLibraryDocument())
                continue;
        } else if (url.isEmpty() || !(document->isExternalInnerDocument() || document->isLibraryDocument())) {
            continue;
        }
        // Entering before the save starts keeps the count right even if the callback runs at once.
        // Each callback leaves exactly once, with or without an error; a missed leave would hold
        // back the completion forever.
        group.enter();
        const QString path = url.toLocalFile();
        document->saveToURL(url, QStringLiteral("Markdown"), QMRZNDocument::SaveOperation::Save,
                            [group, failures, path](const std::optional<DocumentError> &error) mutable {
                                if (error) {
                                    QMutexLocker locker(&failures->lock);
                                    failures->list.append({path, error->localizedDescription});
                                }
                                group.leave();
                            });
    }
    // The list is read without the lock because every callback has appended its failure before
    // leaving the group.
    group.notifyMain([completion, failures] {
        if (completion)
            completion(failures->list);
    });
}
