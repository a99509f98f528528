#pragma once

#include "app/AppWindows.h"
#include "window/QMRBaseWindowController.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QMRBaseWindowController;
class QMRDocumentController;

// The application's real document windows: the QMRWindow top-levels of the library and
// external-folders window controllers, front to back by activation (the document controller's
// order; the active window first), and documents opened through the shared document controller.
// A document opened with display gets a window of its own (made by the document's window hook),
// so a restore of several windows brings each back.
//
// Threading: main thread.
class AppQtWindows : public AppWindowSystem
{
public:
    explicit AppQtWindows(QMRDocumentController &documents);
    ~AppQtWindows() override;

    std::vector<AppDocumentWindow *> orderedWindows() const override;
    void openDocumentWithDisplay(const QUrl &url, OpenCompletion completion) override;
    std::shared_ptr<QMRZNDocument> openUntitledDocument(bool display, AppDocumentWindow **window) override;
    void arrangeInFront() override;
    void saveAllDocumentsAndWait() override;

    // The adapter of a window controller (made once per controller).
    AppDocumentWindow *windowFor(QMRBaseWindowController *controller) const;
    // The document window a widget lies in; null for other windows (the quick note, panels).
    AppDocumentWindow *windowOfWidget(QWidget *widget) const override;
    // The window became active, respectively closed: the order of activation, which the shared
    // document controller keeps too (it routes opened files to the front-most window).
    void noteWindowActivated(QMRBaseWindowController *controller);
    void noteWindowClosed(QMRBaseWindowController *controller);
    // The window controller of a document's first window, made when the document has none.
    static QMRBaseWindowController *firstWindowControllerOf(QMRZNDocument &document);

private:
    class Window;
    QMRDocumentController &m_documents;
    Window *adapterFor(QMRBaseWindowController *controller) const;
    // Forgets the adapters of windows that are gone.
    void prune() const;
    mutable std::map<const QMRBaseWindowController *, std::unique_ptr<Window>> m_adapters;
    // Front to back.
    std::vector<QPointer<QMRBaseWindowController>> m_activation;
};
