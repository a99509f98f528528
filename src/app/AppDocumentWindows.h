#pragma once

#include "app/AppWindows.h"

#include <QPointer>

#include <memory>

class ExternalFolders;
class MyPreferences;
class QMRBaseWindowController;
class QMRLibraryWindowController;
class QMRZNDocument;

// A document window as the document layer holds it: the library window or an external-folders
// window controller, which lives as long as its window (not as long as the document, whose tab
// may close while the window stays).
class AppDocumentWindowController : public DocumentWindowController
{
public:
    explicit AppDocumentWindowController(QMRBaseWindowController *controller);

    QMRBaseWindowController *controller() const { return m_controller; }
    QWidget *window() const override;
    void showWindow() override;
    void setupPaneWithPaneState(int paneState) override;
    bool isOutlineViewInOpen() const override;

private:
    QPointer<QMRBaseWindowController> m_controller;
};

// The factory of external-folders windows over the application's external folders.
AppWindowFactory::Make makeExternalWindowFactory(MyPreferences &prfs, ExternalFolders &folders);
// The factory of library windows over the application's settings and library tree.
AppWindowFactory::Make makeLibraryWindowFactory();
// A new library window (loaded, not shown) whose first tab will be the document; the window is
// deleted when it closes, and its controller with it.
QMRLibraryWindowController *makeLibraryWindowController(const std::shared_ptr<QMRZNDocument> &document);
