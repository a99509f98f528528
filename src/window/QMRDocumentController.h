#pragma once

#include "editor/document/DocumentController.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <vector>

class QMRLibraryHelper;

// A document window as the document controller routes opened files to it: the library window or
// an external-folders window. The windows register themselves and report their activation.
class DocumentTabWindow
{
public:
    virtual ~DocumentTabWindow() = default;
    virtual bool isLibraryWindow() const = 0;
    virtual void addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool isReplace, bool isDisplay) = 0;
    virtual void addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay) = 0;
    // Makes the window key and orders it front.
    virtual void bringToFront() = 0;
};

// The application's document controller: a file opened for display becomes a tab of the
// frontmost document window (a library document in the library window, any other file in an
// external-folders window) instead of getting a window of its own, and library documents and the
// two placeholder documents never enter the recent list.
//
// Qt keeps no stacking order of windows, so the front-to-back order of the document windows is
// kept here: each window notes its activation and its closing.
//
// Main thread only. The application registers its instance with DocumentController::setShared
// before any document is opened.
class QMRDocumentController : public DocumentController
{
public:
    explicit QMRDocumentController(QMRLibraryHelper *library = nullptr);
    ~QMRDocumentController() override;

    // The recent list of the application (the only way files enter it).
    void setRecentDocumentSink(std::function<void(const QUrl &url)> sink) { m_recentSink = std::move(sink); }
    void noteNewRecentDocumentURL(const QUrl &url);
    bool isExcludedFromRecentDocuments(const QUrl &url) const;

    // The id of the library document the file is, else 0 (the document layer's kind test).
    qint64 libraryDocumentUUIDForURL(const QUrl &url) const;
    // The folder of the placeholder documents (the application-support folder by default).
    void setSupportFolder(const QString &folder) { m_supportFolder = folder; }
    QString supportFolder() const;

    // ---- document windows, front to back ----
    void noteWindowActivated(DocumentTabWindow *window);
    void noteWindowClosed(DocumentTabWindow *window);
    const std::vector<DocumentTabWindow *> &orderedWindows() const { return m_windows; }

    void openDocumentWithContentsOfURL(const QUrl &url, bool display, const OpenCompletion &completion) override;

private:
    void openForDisplay(const QUrl &url, const OpenCompletion &completion);

    QMRLibraryHelper *m_library = nullptr;
    QString m_supportFolder;
    std::function<void(const QUrl &)> m_recentSink;
    std::vector<DocumentTabWindow *> m_windows;
    // The context of delayed steps: they never outlive the controller.
    QObject m_context;
};
