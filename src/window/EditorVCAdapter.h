/*
 * Lets the window drive an editor through the WindowEditor interface without knowing the editor
 * class, which is only forward-declared here. Commands come in by selector string, the rest as
 * typed calls, and both kinds reach the editor through one weak pointer. The adapter can therefore
 * outlive its editor.
 */
#pragma once

#include "window/WindowPanes.h"

#include <QPointer>

class QMREditorVC;

// The window's narrow view of a QMREditorVC: the editing commands go to its text view, the
// editor's own commands to the editor. Commands the editor does not offer do nothing.
class EditorVCAdapter : public WindowEditor
{
public:
    explicit EditorVCAdapter(QMREditorVC *editor);

    // Null once the editor has been destroyed, so test the result at each use rather than storing
    // it.
    QMREditorVC *editor() const { return m_editor; }

    const void *notificationSender() const override;
    std::shared_ptr<QMRZNDocument> document() const override;
    bool isLibraryDocument() const override;
    QUrl documentFileURL() const override;
    void textViewCommand(const QString &selector, QObject *sender) override;
    void editorCommand(const QString &selector, QObject *sender) override;
    int editorAreaViewState() const override;
    void toggleEditorAndPreviewViewMode() override;
    void toggleEditorOnlyORPreviewOnlyMode() override;
    void setupEditorOnlyViewMode() override;
    void setupPreviewOnlyViewMode() override;
    void setupEditorAndPreviewViewMode() override;
    void focusTextView() override;
    void setTextViewSelectedRange(qsizetype start, qsizetype length) override;
    void textViewSelectionMoveToFirstLineIfInBegin() override;
    void insertTextToCurrentSelectRange(const QString &text) override;
    void performFindPanelAction(QObject *sender) override;
    void setPreviewFindBarVisible(bool visible) override;
    void saveCurrentDocumentTextViewStateData() override;
    void reloadDocumentFromDisk() override;
    void highlightAllMarkdown() override;
    void removeAllAttachmentImageView() override;
    void reloadAllAttachmentImageView() override;
    void reloadImagesAttachmentAndPreview() override;
    qint64 libraryDocumentUUID() const override;
    QString textViewString() const override;
    velto::platform::TextRange documentCurrentPosRange() const override;
    bool jumpToPositionByTitleDicData(const QVariantMap &row) override;
    void postInfoPanelWordCountDidChangedNotification() override;
    void postInfoPanelOutlineDataDidChangedNotification() override;
    void postWebViewLinePositionToEditor() override;
    QWidget *editorView() const override;

private:
    // Qt resets this pointer when the editor is destroyed; a raw pointer would dangle and defeat
    // the null tests in the methods. It does not keep the editor alive.
    QPointer<QMREditorVC> m_editor;
};
