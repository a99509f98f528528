#pragma once

#include "editor/document/DocumentHooks.h"

#include <QRect>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QMRZNDocument;
class QWidget;

// A document window (the library window or an external-folders window) as the application
// controller sees it. The real windows are adapted by AppQtWindows; tests use fakes.
class AppDocumentWindow
{
public:
    virtual ~AppDocumentWindow() = default;

    virtual bool isLibraryWindow() const = 0;
    // The window-state dictionary ("type", "currentDocUUID"/"currentDocURL", "openedTabs", "winRect", ...).
    virtual QVariantMap theWindowStates() = 0;
    virtual void setWindowStatesData(const QVariantMap &state) = 0;
    virtual bool isTreeViewReady() const = 0;
    virtual void setupTheWindowTabsAndTreeState() = 0;
    virtual void setupWindowStates(const QVariantMap &state, bool isRestoreDocs) = 0;
    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect &frame) = 0;
    // The usable area of the screen the window is on (or would open on); empty when unknown.
    virtual QRect screenFrame() const { return {}; }
    virtual void makeKeyAndOrderFront() = 0;
    virtual void addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool isReplace, bool isDisplay) = 0;
    virtual void addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay) = 0;
    virtual void addAndDisplayExternalDoc(const std::shared_ptr<QMRZNDocument> &document) = 0;
    virtual void saveToolbarButtonsSettings() = 0;
    virtual void saveWindownControllerAllDocsTextViewStateData() = 0;
    // Saves the window's documents that have a file and changes not autosaved yet.
    virtual void saveDocumentsWithUnsavedChanges() = 0;
    // Whether one of the window's tabs shows a library document.
    virtual bool holdsLibraryDocument() const = 0;
    virtual void closeAllTabs() = 0;
    virtual void toggleShowPaneThreePane() = 0;
    virtual void toggleShowPaneEditorOnly() = 0;
    virtual void makeTextViewFocusInRun() = 0;
};

// The document windows of the process and the shared document controller, as the controller
// uses them. Completions may run later on the main thread.
class AppWindowSystem
{
public:
    // The window the file opened in (null on failure) and whether it opened.
    using OpenCompletion = std::function<void(AppDocumentWindow *window, bool ok)>;

    virtual ~AppWindowSystem() = default;
    // Front to back.
    virtual std::vector<AppDocumentWindow *> orderedWindows() const = 0;
    // Opens the file with display through the shared document controller.
    virtual void openDocumentWithDisplay(const QUrl &url, OpenCompletion completion) = 0;
    // A new untitled document, shown in a window of its own only with `display`; the window it
    // got (or null) goes to `window`.
    virtual std::shared_ptr<QMRZNDocument> openUntitledDocument(bool display, AppDocumentWindow **window) = 0;
    // Brings every window of the application to the front.
    virtual void arrangeInFront() = 0;
    // At quit: saves every document with unsaved changes and waits for the writes.
    virtual void saveAllDocumentsAndWait() = 0;
    // The document window a widget lies in; null for other windows (the quick note, panels).
    virtual AppDocumentWindow *windowOfWidget(QWidget *) const { return nullptr; }
};

// Makes the window of a document: the library window for a library document, an
// external-folders window otherwise. The library-window and external-folders subsystems
// provide them; the application registers them as the document layer's window hook.
struct AppWindowFactory
{
    using Make = std::function<std::unique_ptr<DocumentWindowController>(QMRZNDocument &document)>;
    Make makeLibraryWindow;
    Make makeExternalWindow;

    bool isComplete() const { return makeLibraryWindow && makeExternalWindow; }
    // The hook the documents call (DocumentHooks::makeWindowController).
    std::unique_ptr<DocumentWindowController> make(QMRZNDocument &document, DocumentHooks::WindowKind kind) const;
};
