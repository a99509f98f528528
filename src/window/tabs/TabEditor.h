#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMRZNDocument;
class QWidget;
class WindowEditor;

// The editor of one document tab as the editor area drives it. QMREditorVC stands behind it in the
// application (EditorVCTabEditor); tests use light fakes that need no web engine.
class TabEditor
{
public:
    virtual ~TabEditor() = default;

    // The narrow view the window's commands use.
    virtual WindowEditor *windowEditor() = 0;
    virtual QWidget *view() = 0;
    virtual std::shared_ptr<QMRZNDocument> document() const = 0;
    // The sender of the editor's own notifications.
    virtual const void *notificationSender() const = 0;

    // Gives the editor the key of its pooled preview web view.
    virtual void reRenderCurrentWkWebViewWithWKUUID(const QString &key) = 0;
    virtual int editorAreaViewState() const = 0;
    virtual void setEditorAreaViewState(int mode) = 0;
    virtual void setIsAreaViewFromSaveState(bool on) = 0;
    virtual void setWinCtlPaneState(int state) = 0;
    virtual void focusTextView() = 0;
    virtual void updateTextViewContainerInsetWidth() = 0;
    virtual void reLayoutTheTextView() {}
    virtual void libJumpToOpenedDocumentLinkFragment() {}
    virtual void postInfoPanelCurrentDocumentChangedNotification() = 0;
    // The categories and tags bar's auto-hide mode (focus mode).
    virtual bool isCategoriesBarAutoHide() const = 0;
    virtual void setIsCategoriesBarAutoHide(bool on) = 0;
    virtual void setIsNeedShowFindPanel(bool on) = 0;
    virtual void showFindPanelIfNeeded() = 0;
    // The first highlighting pass has ended (the narrow-editor test waits for it).
    virtual bool checkIsDocumentDidFirstHighlight() const = 0;
    // The text the editor shows now.
    virtual QString textString() const = 0;
    virtual void saveCurrentDocumentTextViewStateData() = 0;
    // Releases the highlighter, the web view and the autosave timer.
    virtual void clearAllResources() = 0;
};

// Makes the editor of a document, with the key of its pooled web view.
using TabEditorFactory =
    std::function<std::shared_ptr<TabEditor>(const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID)>;
