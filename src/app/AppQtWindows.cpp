/*
 * Wraps window controllers in adapters, and orders, raises, opens and saves document windows
 * through them. adapterFor() makes an adapter at the first request, after prune() has dropped
 * those whose controller was deleted. Notices of activation and closing update a front-to-back
 * list of controllers here, then go on to the document controller with the adapter.
 * orderedWindows() ranks the visible windows by that list, and arrangeInFront() raises them in
 * that order.
 */
#include "app/AppQtWindows.h"

#include "editor/document/QMRZNDocument.h"
#include "external/QMRExternalWindowController.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRDocumentController.h"
#include "window/QMREditorWrapViewController.h"
#include "window/QMRWindow.h"
#include "window/WindowFrameGeometry.h"

#include <QApplication>
#include <QScreen>
#include <QVariantList>

#include <algorithm>

// One object carries both base interfaces, so the adapter windowFor() returns is the same one the
// document controller is told about. It does not own its controller: after the controller's
// deletion, actions do nothing and queries give an empty or default answer until prune() frees the
// adapter.
class AppQtWindows::Window : public AppDocumentWindow, public DocumentTabWindow
{
public:
    explicit Window(QMRBaseWindowController *controller) : m_controller(controller) {}

    bool alive() const { return !m_controller.isNull(); }
    QMRBaseWindowController *controller() const { return m_controller; }

    bool isLibraryWindow() const override { return m_controller && m_controller->isLibraryMode(); }
    QVariantMap theWindowStates() override { return m_controller ? m_controller->theWindowStates() : QVariantMap(); }
    void setWindowStatesData(const QVariantMap &state) override
    {
        if (m_controller)
            m_controller->setWindowStatesData(state);
    }
    bool isTreeViewReady() const override
    {
        // Only library and external-folders controllers are asked for a tree. Any other kind, or
        // one whose tree pane does not exist yet, counts as not ready.
        if (auto *library = qobject_cast<QMRLibraryWindowController *>(m_controller.data()))
            return library->libraryTreeVC() && library->libraryTreeVC()->isTreeViewReady();
        if (auto *external = qobject_cast<QMRExternalWindowController *>(m_controller.data()))
            return external->treePane() && external->treePane()->isTreeViewReady();
        return false;
    }
    void setupTheWindowTabsAndTreeState() override
    {
        if (m_controller)
            m_controller->setupTheWindowTabsAndTreeState();
    }
    void setupWindowStates(const QVariantMap &state, bool isRestoreDocs) override
    {
        if (m_controller)
            m_controller->setupWindowStates(state, isRestoreDocs);
    }
    QRect frame() const override { return m_controller && m_controller->window() ? m_controller->window()->geometry() : QRect(); }
    void setFrame(const QRect &frame) override
    {
        // Frames come from state files: a damaged one must not make a window far off or huge.
        if (m_controller && m_controller->window())
            m_controller->window()->setGeometry(velto::window::clampFrameToScreens(frame, velto::window::availableScreenAreas()));
    }
    QRect screenFrame() const override
    {
        // Without a window the primary screen stands in, so the result is empty only when there is
        // no screen at all.
        QScreen *screen = m_controller && m_controller->window() ? m_controller->window()->screen() : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }
    void bringToFront() override { makeKeyAndOrderFront(); }
    void makeKeyAndOrderFront() override
    {
        if (!m_controller || !m_controller->window())
            return;
        // Shown first, because activateWindow() works only on a visible window.
        QMRWindow *window = m_controller->window();
        window->show();
        window->raise();
        window->activateWindow();
    }
    void addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool isReplace, bool isDisplay) override
    {
        if (QMREditorWrapViewController *area = editorArea())
            area->addNewOrReplaceLibraryTabByUUID(uuid, isReplace, isDisplay);
    }
    void addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay) override
    {
        if (QMREditorWrapViewController *area = editorArea())
            area->addNewOrReplaceExternalTabByURL(url, isReplace, isDisplay);
    }
    void addAndDisplayExternalDoc(const std::shared_ptr<QMRZNDocument> &document) override
    {
        if (QMREditorWrapViewController *area = editorArea())
            area->addAndDisplayExternalDoc(document);
    }
    void saveToolbarButtonsSettings() override
    {
        if (m_controller)
            m_controller->saveToolbarButtonsSettings();
    }
    void saveWindownControllerAllDocsTextViewStateData() override
    {
        if (m_controller)
            m_controller->saveWindownControllerAllDocsTextViewStateData();
    }
    void saveDocumentsWithUnsavedChanges() override
    {
        for (WindowEditor *editor : tabEditors()) {
            // The local shared pointer keeps the document alive through its save, even if the tab
            // lets go of it.
            const std::shared_ptr<QMRZNDocument> document = editor->document();
            // A document without a file URL, such as an untitled one, is passed over here, as is
            // one with nothing unsaved.
            if (document && !document->fileURL().isEmpty() && document->hasUnautosavedChanges())
                document->saveTheDocument();
        }
    }
    bool holdsLibraryDocument() const override
    {
        // One library tab among external ones is enough; a window without tabs gives false.
        const QList<WindowEditor *> editors = tabEditors();
        return std::any_of(editors.begin(), editors.end(), [](WindowEditor *e) { return e->isLibraryDocument(); });
    }
    void closeAllTabs() override
    {
        if (QMREditorWrapViewController *area = editorArea())
            area->closeAllTabs();
    }
    // These put the window in that layout: the window's own toggle commands would take a window
    // that shows it already out of it (a new external-folders window, which shows its folder
    // tree, would lose it and stay empty).
    void toggleShowPaneThreePane() override
    {
        // 3 is the three-pane layout and 1, used below, the editor alone, as in
        // AppDocumentWindowController.
        if (m_controller)
            m_controller->setupPaneWithPaneState(3);
    }
    void toggleShowPaneEditorOnly() override
    {
        if (m_controller)
            m_controller->setupPaneWithPaneState(1);
    }
    void makeTextViewFocusInRun() override
    {
        if (QMREditorWrapViewController *area = editorArea())
            area->makeTextViewFocusInRun();
    }
private:
    QMREditorWrapViewController *editorArea() const
    {
        // Null when the controller is gone or its area is of another class, which turns the tab
        // actions above into no-ops.
        return m_controller ? dynamic_cast<QMREditorWrapViewController *>(m_controller->editorWrapViewVC()) : nullptr;
    }
    QList<WindowEditor *> tabEditors() const
    {
        return m_controller && m_controller->editorWrapViewVC() ? m_controller->editorWrapViewVC()->tabEditors()
                                                                : QList<WindowEditor *>();
    }

    QPointer<QMRBaseWindowController> m_controller;
};

AppQtWindows::AppQtWindows(QMRDocumentController &documents)
    : m_documents(documents)
{
}

// Defined here because deleting the adapters needs the complete Window class, which the header
// only declares.
AppQtWindows::~AppQtWindows() = default;

AppDocumentWindow *AppQtWindows::windowFor(QMRBaseWindowController *controller) const
{
    return adapterFor(controller);
}

AppDocumentWindow *AppQtWindows::windowOfWidget(QWidget *widget) const
{
    // window() climbs to the top-level ancestor, so a deeply nested child widget still leads to
    // its document window.
    auto *window = widget ? qobject_cast<QMRWindow *>(widget->window()) : nullptr;
    return window && window->controller() ? adapterFor(window->controller()) : nullptr;
}

void AppQtWindows::noteWindowActivated(QMRBaseWindowController *controller)
{
    if (!controller)
        return;
    // Taking the old entry out before the insert keeps a controller in the list once, and drops
    // dead entries on the way. With A, B, C in the list, activating C gives C, A, B.
    std::erase_if(m_activation, [controller](const QPointer<QMRBaseWindowController> &c) { return !c || c == controller; });
    m_activation.insert(m_activation.begin(), controller);
    m_documents.noteWindowActivated(adapterFor(controller));
}

void AppQtWindows::noteWindowClosed(QMRBaseWindowController *controller)
{
    // This also runs for a null controller, so a notice that arrives after the controller's
    // deletion still clears its entry here and its adapter in prune(). A controller that is still
    // alive leaves the activation list but keeps its adapter.
    std::erase_if(m_activation, [controller](const QPointer<QMRBaseWindowController> &c) { return !c || c == controller; });
    if (controller)
        m_documents.noteWindowClosed(adapterFor(controller));
    prune();
}

void AppQtWindows::prune() const
{
    for (auto it = m_adapters.begin(); it != m_adapters.end();) {
        if (!it->second->alive()) {
            // The document controller is told while the adapter still exists, so that it can let
            // go of the pointer before the next line frees it.
            m_documents.noteWindowClosed(it->second.get());
            it = m_adapters.erase(it);
        }
        else
            ++it;
    }
}

AppQtWindows::Window *AppQtWindows::adapterFor(QMRBaseWindowController *controller) const
{
    // Must come before the lookup. The map is keyed by address, and a new controller may get the
    // address of a deleted one; without pruning it would be given the dead adapter.
    prune();
    if (!controller)
        return nullptr;
    // For a new controller, operator[] adds an empty entry, which is filled through this
    // reference.
    std::unique_ptr<Window> &adapter = m_adapters[controller];
    if (!adapter)
        adapter = std::make_unique<Window>(controller);
    return adapter.get();
}

std::vector<AppDocumentWindow *> AppQtWindows::orderedWindows() const
{
    std::vector<QMRBaseWindowController *> controllers;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<QMRWindow *>(widget);
        // Hidden windows are left out. Qt counts minimized ones as visible, so those stay in.
        if (window && window->isVisible() && window->controller())
            controllers.push_back(window->controller());
    }
    // Rank: the active window, then the order of activation the document controller keeps, then
    // windows never activated.
    auto rank = [this](QMRBaseWindowController *controller) {
        // -1 sorts ahead of index 0. With A, B in the activation list, B active and C never
        // activated, the ranks are B -1, A 0 and C 2, so the order is B, A, C.
        if (controller->window() && controller->window()->isActiveWindow())
            return -1;
        for (size_t i = 0; i < m_activation.size(); ++i) {
            if (m_activation[i] == controller)
                return int(i);
        }
        return int(m_activation.size());
    };
    // Windows never activated share the last rank; the stable sort keeps them in the order Qt
    // listed them.
    std::stable_sort(controllers.begin(), controllers.end(),
                     [&rank](QMRBaseWindowController *a, QMRBaseWindowController *b) { return rank(a) < rank(b); });
    std::vector<AppDocumentWindow *> windows;
    for (QMRBaseWindowController *controller : controllers)
        windows.push_back(windowFor(controller));
    return windows;
}

QMRBaseWindowController *AppQtWindows::firstWindowControllerOf(QMRZNDocument &document)
{
    if (document.windowControllers().empty())
        document.makeWindowControllers();
    // Checked again, since making the controllers may have left the list empty.
    if (document.windowControllers().empty())
        return nullptr;
    DocumentWindowController *first = document.windowControllers().front().get();
    // The entry may be the controller itself or an adapter such as AppDocumentWindowController;
    // for an adapter the controller is reached through its window.
    if (auto *controller = dynamic_cast<QMRBaseWindowController *>(first))
        return controller;
    if (auto *window = qobject_cast<QMRWindow *>(first->window()))
        return window->controller();
    return nullptr;
}

void AppQtWindows::openDocumentWithDisplay(const QUrl &url, OpenCompletion completion)
{
    // The qualified name calls the base class's version, bypassing any override in
    // QMRDocumentController. The window is made and shown in the callback, which uses this object,
    // so it must still exist then.
    m_documents.DocumentController::openDocumentWithContentsOfURL(
        url, false,
        [this, completion](const std::shared_ptr<QMRZNDocument> &document, bool, const std::optional<DocumentError> &error) {
            // Looked up before showWindow(), because the lookup makes a window for a document that
            // has none. After an error the controller stays null, and the completion gets null and
            // false.
            QMRBaseWindowController *controller = document && !error ? firstWindowControllerOf(*document) : nullptr;
            if (document && !document->windowControllers().empty())
                document->windowControllers().front()->showWindow();
            AppDocumentWindow *window = windowFor(controller);
            if (completion)
                completion(window, window != nullptr);
        });
}

std::shared_ptr<QMRZNDocument> AppQtWindows::openUntitledDocument(bool display, AppDocumentWindow **window)
{
    std::shared_ptr<QMRZNDocument> document = m_documents.openUntitledDocumentAndDisplay(display);
    // A given out parameter is written in every case: null without display or without a document,
    // else the document's first window, made if needed.
    if (window)
        *window = display && document ? windowFor(firstWindowControllerOf(*document)) : nullptr;
    return document;
}

void AppQtWindows::arrangeInFront()
{
    std::vector<AppDocumentWindow *> windows = orderedWindows();
    // Goes from back to front, so the front-most window is raised last and ends on top: for A, B,
    // C the calls are C, B, A.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        // The downcast holds because orderedWindows() returns only adapters made by adapterFor().
        if (auto *window = static_cast<Window *>(*it); window->controller() && window->controller()->window())
            window->controller()->window()->raise();
    }
}

void AppQtWindows::saveAllDocumentsAndWait()
{
    m_documents.saveAllDocumentsAndWait();
}
