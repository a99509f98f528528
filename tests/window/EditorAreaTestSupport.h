#pragma once

#include "editor/document/DocumentController.h"
#include "editor/document/DocumentTestSupport.h"
#include "platform/QtPrinters.h"
#include "window/QMREditorWrapViewController.h"
#include "window/WindowTestSupport.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace velto::test {

// A tab editor without a text view or web engine: it shows a plain widget and records what the
// area asks of it.
class FakeTabEditor : public TabEditor
{
public:
    class Window : public FakeEditor
    {
    public:
        explicit Window(FakeTabEditor &owner) : m_owner(owner) {}
        std::shared_ptr<QMRZNDocument> document() const override { return m_owner.m_document; }
        int editorAreaViewState() const override { return m_owner.viewMode; }

    private:
        FakeTabEditor &m_owner;
    };

    FakeTabEditor(const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID)
        : m_document(document)
        , wkIIDs{wkIID}
    {
    }
    ~FakeTabEditor() override { delete m_view.data(); }

    WindowEditor *windowEditor() override { return &m_window; }
    QWidget *view() override { return m_view; }
    std::shared_ptr<QMRZNDocument> document() const override { return m_document; }
    const void *notificationSender() const override { return m_window.notificationSender(); }
    void reRenderCurrentWkWebViewWithWKUUID(const QString &key) override { wkIIDs << key; }
    int editorAreaViewState() const override { return viewMode; }
    void setEditorAreaViewState(int mode) override { viewMode = mode; }
    void setIsAreaViewFromSaveState(bool on) override { fromSaveState = on; }
    void setWinCtlPaneState(int state) override { paneState = state; }
    void focusTextView() override { ++focusCount; }
    void updateTextViewContainerInsetWidth() override {}
    void postInfoPanelCurrentDocumentChangedNotification() override {}
    bool isCategoriesBarAutoHide() const override { return autoHide; }
    void setIsCategoriesBarAutoHide(bool on) override { autoHide = on; }
    void setIsNeedShowFindPanel(bool on) override { needFind = on; }
    void showFindPanelIfNeeded() override { findShown = needFind; }
    bool checkIsDocumentDidFirstHighlight() const override { return true; }
    QString textString() const override;
    void saveCurrentDocumentTextViewStateData() override {}
    void clearAllResources() override { ++clearCount; }

    std::shared_ptr<QMRZNDocument> m_document;
    QStringList wkIIDs;
    int viewMode = 0;
    bool fromSaveState = false;
    int paneState = 0;
    int focusCount = 0;
    bool autoHide = false;
    bool needFind = false;
    bool findShown = false;
    int clearCount = 0;

private:
    Window m_window{*this};
    QPointer<QWidget> m_view = new QWidget;
};

// The application's document controller that remembers every document it made.
class RecordingDocumentController : public DocumentController
{
public:
    std::vector<std::weak_ptr<QMRZNDocument>> made;

protected:
    DocumentPtr makeDocument() override
    {
        DocumentPtr document = DocumentController::makeDocument();
        made.push_back(document);
        return document;
    }
};

// A test over a real editor area with real documents in a temporary library and folder, fake
// editors and a document controller of its own.
class EditorAreaTest : public DocumentTest
{
protected:
    void SetUp() override;
    // Destroys the area and waits until every document the controller opened is gone.
    void TearDown() override;

    QMREditorWrapViewController &makeArea(bool library, const std::shared_ptr<QMRZNDocument> &windowDocument = nullptr);
    // A library document file with the text; answers its id.
    qint64 libDoc(qint64 uuid, const QByteArray &text);
    // Single selection and double click in the list (library) or tree (external).
    void select(qint64 uuid);
    void doubleClick(qint64 uuid);
    void selectFile(const QString &path);
    void doubleClickFile(const QString &path);
    static void wait(int ms);
    // Waits (at most 5 s) until the tab bar's delayed step selected the record.
    void waitUntilSelected(const QMRTabRecordPtr &record);
    // Waits (at most 5 s) for a delayed step to have had its effect.
    static void waitFor(const std::function<bool()> &done);
    // Drops the controller's documents and waits (at most 5 s) until nothing holds any document
    // it made.
    void releaseDocuments();

    QMRTabRecordPtr record(int index) const { return m_area->editorViewsArr().at(index); }
    qint64 state(int index) const;
    // The file shown now ("" with none).
    QString shown() const;
    FakeTabEditor *shownEditor() const;
    QString supportFolder() const { return m_files.filePath(QStringLiteral("support")); }

    RecordingDocumentController m_documents;
    std::unique_ptr<QMREditorWrapViewController> m_area;
    QList<FakeTabEditor *> m_made;
    int m_list = 0;
    int m_tree = 0;
};

} // namespace velto::test
