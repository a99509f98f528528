#pragma once

#include "window/EditorVCAdapter.h"
#include "window/tabs/TabEditor.h"

#include <QPointer>

class QMREditorVC;

// A tab's QMREditorVC. It owns the editor widget for its whole life, also while the widget sits
// in the area's container.
class EditorVCTabEditor : public TabEditor
{
public:
    EditorVCTabEditor(const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID,
                      const std::function<void(QMREditorVC &)> &configure = {});
    ~EditorVCTabEditor() override;

    // The factory the application's editor areas use; `configure` runs on each new editor before
    // its view loads (its state store and web-view pool).
    static TabEditorFactory factory(std::function<void(QMREditorVC &)> configure = {});

    QMREditorVC *editor() const { return m_editor; }

    WindowEditor *windowEditor() override { return &m_adapter; }
    QWidget *view() override;
    std::shared_ptr<QMRZNDocument> document() const override;
    const void *notificationSender() const override;
    void reRenderCurrentWkWebViewWithWKUUID(const QString &key) override;
    int editorAreaViewState() const override;
    void setEditorAreaViewState(int mode) override;
    void setIsAreaViewFromSaveState(bool on) override;
    void setWinCtlPaneState(int state) override;
    void focusTextView() override;
    void updateTextViewContainerInsetWidth() override;
    void reLayoutTheTextView() override;
    void postInfoPanelCurrentDocumentChangedNotification() override;
    bool isCategoriesBarAutoHide() const override { return m_categoriesBarAutoHide; }
    void setIsCategoriesBarAutoHide(bool on) override;
    void setIsNeedShowFindPanel(bool on) override;
    void showFindPanelIfNeeded() override;
    bool checkIsDocumentDidFirstHighlight() const override;
    QString textString() const override;
    void saveCurrentDocumentTextViewStateData() override;
    void clearAllResources() override;

private:
    QPointer<QMREditorVC> m_editor;
    EditorVCAdapter m_adapter;
    bool m_categoriesBarAutoHide = false;
};
