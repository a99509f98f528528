#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/data/QMRData.h"
#include "library/sync/CloudSyncEngine.h"
#include "platform/NotificationCenter.h"

#include <QScrollBar>

using velto::platform::Notification;

void QMREditorVC::setupExtras()
{
    observe(kQMRAuthFolderDidChangedNotification, nullptr, [this](const Notification &) { authFolderInfoDidChangedNotification(); });
    observe(kQMRMDTextViewDidChangedAttachmentNotification, nullptr,
            [this](const Notification &n) { textViewAttachmentDidChangedNotification(n.userInfo); });
    observe(kQMREditorOverlayViewFrameDidChangeNotification, nullptr, [this](const Notification &n) {
        if (m_extras && m_extras->editorLinkVC && (n.sender == m_extras->editorLinkVC.get() || n.sender == m_extras->editorLinkVC->view()))
            updateImageOrCodeVCPosition();
    });
    if (m_textView)
        connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutExtrasViews(); });
    const auto doc = document();
    if (!doc || !doc->isLibraryDocument())
        return;
    observe(kQMRLibraryMediaTableViewDidChangeNotification, nullptr,
            [this](const Notification &n) { libraryMediaSelectionDidChangeNotification(n.userInfo); });
    for (const QString &name : {kQMRLibraryCategoryItemDidChangedNotification, kQMRLibraryCategoryTreeNeedToUpdateNotification,
                                kQMRLibraryDocumentCategoriesDidChangeNotification,
                                kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification})
        observe(name, nullptr, [this](const Notification &) { updateLibraryCategoriesAndTagsSettingsUI(true, false); });
    setupLibraryCategoriesAndTagsSettingsUI();
    updateLibraryCategoriesAndTagsSettingsUI(true, true);
}
