/*
 * Connects the editor's extra views to the events that must move or refresh them. Notifications,
 * scrolling and viewport resizes are routed to the layout and update methods. Documents outside
 * the library stop halfway, with no media or category observers and no categories bar.
 */
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/extras/EventWatcher.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/data/QMRData.h"
#include "library/sync/CloudSyncEngine.h"
#include "platform/NotificationCenter.h"

#include <QEvent>
#include <QWidget>
#include <QScrollBar>

using velto::platform::Notification;


void QMREditorVC::setupExtras()
{
    observe(kQMRAuthFolderDidChangedNotification, nullptr, [this](const Notification &) { authFolderInfoDidChangedNotification(); });
    observe(kQMRMDTextViewDidChangedAttachmentNotification, nullptr,
            [this](const Notification &n) { textViewAttachmentDidChangedNotification(n.userInfo); });
    // The observer accepts any sender, so it filters by itself: only the link view's own frame
    // changes lead to a new position.
    observe(kQMREditorOverlayViewFrameDidChangeNotification, nullptr, [this](const Notification &n) {
        if (m_extras && m_extras->editorLinkVC && (n.sender == m_extras->editorLinkVC->notificationSender() || n.sender == m_extras->editorLinkVC->view()))
            updateImageOrCodeVCPosition();
    });
    if (m_textView) {
        connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutExtrasViews(); });
        // The text column's width changes without the view's when the scroll bar comes and goes.
        m_textView->viewport()->installEventFilter(new EventWatcher(this, QEvent::Resize, [this] { layoutExtrasViews(); }));
    }
    const auto doc = document();
    if (!doc || !doc->isLibraryDocument())
        return;
    // From here on the observers concern library documents only.
    observe(kQMRLibraryMediaTableViewDidChangeNotification, nullptr,
            [this](const Notification &n) { libraryMediaSelectionDidChangeNotification(n.userInfo); });
    // Each of these may change what the bar shows, but not its colours, hence the false for the
    // theme.
    for (const QString &name : {kQMRLibraryCategoryItemDidChangedNotification, kQMRLibraryCategoryTreeNeedToUpdateNotification,
                                kQMRLibraryDocumentCategoriesDidChangeNotification,
                                kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification})
        observe(name, nullptr, [this](const Notification &) { updateLibraryCategoriesAndTagsSettingsUI(true, false); });
    // The bar has to exist before the update, which returns at once without one. This first update
    // also sets the colours.
    setupLibraryCategoriesAndTagsSettingsUI();
    updateLibraryCategoriesAndTagsSettingsUI(true, true);
}
