/*
 * Lets the document layer drive a window controller through a small adapter, and builds library
 * and external-folders windows for a given document. The adapter watches its controller through a
 * QPointer and owns nothing, so once the controller is gone its calls do nothing or answer null or
 * false. Both factories tie the controller's deletion to its window's before they hand out the
 * adapter.
 */
#include "app/AppDocumentWindows.h"

#include "editor/document/QMRZNDocument.h"
#include "external/QMRExternalWindowController.h"
#include "library_window/QMRLibraryWindowController.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMREditorWrapViewController.h"
#include "window/QMRWindow.h"

AppDocumentWindowController::AppDocumentWindowController(QMRBaseWindowController *controller)
    : m_controller(controller)
{
}

QWidget *AppDocumentWindowController::window() const
{
    return m_controller ? m_controller->window() : nullptr;
}

void AppDocumentWindowController::showWindow()
{
    if (QWidget *window = this->window()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void AppDocumentWindowController::setupPaneWithPaneState(int paneState)
{
    if (!m_controller)
        return;
    // Any state other than 1 or 2, such as 0 or 3, gives three panes.
    switch (paneState) {
    case 1: m_controller->toggleShowPaneEditorOnly(nullptr); break;
    case 2: m_controller->toggleShowPaneTwoPane(nullptr); break;
    default: m_controller->toggleShowPaneThreePane(nullptr); break;
    }
}

bool AppDocumentWindowController::isOutlineViewInOpen() const
{
    // The cast gives null for a missing area or one of another class, and the answer is then
    // false.
    auto *area = m_controller ? dynamic_cast<QMREditorWrapViewController *>(m_controller->editorWrapViewVC()) : nullptr;
    return area && area->isOutlineViewInOpen();
}

namespace {

// A window of ours lives until it closes; its controller goes with it.
void deleteWithItsWindow(QMRBaseWindowController *controller)
{
    // The controller must have its window by now. Closing deletes the window, and its destroyed
    // signal queues the controller's deletion in the event loop.
    controller->window()->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(controller->window(), &QObject::destroyed, controller, &QObject::deleteLater);
}

} // namespace

AppWindowFactory::Make makeExternalWindowFactory(MyPreferences &prfs, ExternalFolders &folders)
{
    // The preferences and folders are captured by reference, so both must outlive the factory.
    return [&prfs, &folders](QMRZNDocument &document) -> std::unique_ptr<DocumentWindowController> {
        QMRExternalWindowController *controller =
            QMRExternalWindowController::windowControllerByStoryboard(prfs, folders, document.shared_from_this());
        controller->windowDidLoad();
        deleteWithItsWindow(controller);
        return std::make_unique<AppDocumentWindowController>(controller);
    };
}

AppWindowFactory::Make makeLibraryWindowFactory()
{
    return [](QMRZNDocument &document) -> std::unique_ptr<DocumentWindowController> {
        return std::make_unique<AppDocumentWindowController>(makeLibraryWindowController(document.shared_from_this()));
    };
}

QMRLibraryWindowController *makeLibraryWindowController(const std::shared_ptr<QMRZNDocument> &document)
{
    // The unique_ptr gives up ownership here; deleteWithItsWindow() below settles who deletes the
    // controller.
    QMRLibraryWindowController *controller = QMRLibraryWindowController::windowControllerByStoryboard().release();
    // The editor area opens the document in its first tab once it is shown.
    controller->editorArea()->setWindowDocument(document);
    deleteWithItsWindow(controller);
    return controller;
}
