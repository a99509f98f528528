#pragma once

#include "platform/IcuRegex.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class QMRZNDocument;

// The current tab's editor as the window reaches it: the operations the window's commands call.
// QMREditorVC stands behind it in the application (EditorVCAdapter); tests use fakes.
class WindowEditor
{
public:
    virtual ~WindowEditor() = default;

    // What notifications of this editor carry as their sender.
    virtual const void *notificationSender() const = 0;
    virtual std::shared_ptr<QMRZNDocument> document() const = 0;
    // The window's document flags (Part of the document): kept here so fakes need no document.
    virtual bool isLibraryDocument() const = 0;
    virtual QUrl documentFileURL() const = 0;

    // A Markdown editing command of the text view, named like "toggleStrong:" or "convertToH3:".
    virtual void textViewCommand(const QString &selector, QObject *sender) = 0;
    // A command of the editor itself, named like "saveToPDFAction:" or "copyHTMLAction:".
    virtual void editorCommand(const QString &selector, QObject *sender) = 0;

    // View modes: 0 editor only, 1 editor and preview, 2 preview only.
    virtual int editorAreaViewState() const = 0;
    virtual void toggleEditorAndPreviewViewMode() = 0;
    virtual void toggleEditorOnlyORPreviewOnlyMode() = 0;
    virtual void setupEditorOnlyViewMode() = 0;
    virtual void setupPreviewOnlyViewMode() = 0;
    virtual void setupEditorAndPreviewViewMode() = 0;

    // The text view takes the keyboard focus; a caret at the very start moves to the end of the
    // first line when the text has a line break.
    virtual void focusTextView() = 0;
    virtual void textViewSelectionMoveToFirstLineIfInBegin() = 0;
    // Selects `length` characters of the text from `start`, both clamped to the text.
    virtual void setTextViewSelectedRange(qsizetype start, qsizetype length) { Q_UNUSED(start) Q_UNUSED(length) }
    virtual void insertTextToCurrentSelectRange(const QString &text) = 0;
    virtual void performFindPanelAction(QObject *sender) = 0;
    // The preview's find bar (preview-only mode).
    virtual void setPreviewFindBarVisible(bool visible) = 0;

    virtual void saveCurrentDocumentTextViewStateData() = 0;
    virtual void reloadDocumentFromDisk() = 0;
    // The highlighter's whole-text pass and its inline images.
    virtual void highlightAllMarkdown() = 0;
    virtual void removeAllAttachmentImageView() = 0;
    virtual void reloadAllAttachmentImageView() = 0;
    // After the document's media changed on disk: its inline images and its preview again.
    virtual void reloadImagesAttachmentAndPreview() { reloadAllAttachmentImageView(); }

    // What the document info panel reads and asks (plain answers for editors without them).
    // The document's library id (0 outside the library).
    virtual qint64 libraryDocumentUUID() const { return 0; }
    // The text the text view shows now.
    virtual QString textViewString() const { return {}; }
    // The range of the editor's current position (not found until known).
    virtual velto::platform::TextRange documentCurrentPosRange() const { return {}; }
    // Moves the editor (or the preview) to a heading or link row of the outline.
    virtual bool jumpToPositionByTitleDicData(const QVariantMap &row) { return false; }
    // Asks the editor to post its counts and outline notifications.
    virtual void postInfoPanelWordCountDidChangedNotification() {}
    virtual void postInfoPanelOutlineDataDidChangedNotification() {}
    // In preview-only mode the preview reports its line, which comes back as a scroll notification.
    virtual void postWebViewLinePositionToEditor() {}
    // The editor's view (its window is the one a chosen back link opens in).
    virtual QWidget *editorView() const { return nullptr; }
};

// The editor area with the document tabs.
class WindowEditorArea
{
public:
    virtual ~WindowEditorArea() = default;

    virtual QWidget *view() = 0;
    // The current tab's editor, or null without a current tab.
    virtual WindowEditor *editorVC() = 0;
    // Every tab's editor (tabs without one are left out).
    virtual QList<WindowEditor *> tabEditors() = 0;
    // Closes the current tab; true when there was one to close.
    virtual bool closeTheCurrentTab() = 0;
    // Before the window closes: settles the documents that would be lost with it (asks about
    // untitled documents with unsaved text); false keeps the window open.
    virtual bool confirmCloseWindow() { return true; }
    // Saves an untitled document to a file the user chooses; false when nothing was saved.
    virtual bool saveUntitledDocumentAs(const std::shared_ptr<QMRZNDocument> &) { return false; }
    virtual void freeCurrentWindowAllWKWebView() {}
    virtual void checkTabControlHideORVisible() {}
    virtual void showTabsCurrentItemToVisible() {}
    virtual void updateThemeMode(bool isDark) {}
    virtual void updateToolbarConstraintV4() {}
    // After the panes changed size: lays the current editor out again.
    virtual void updateAllViewConstraints() {}
    virtual void updateViewControllerBGColor() {}
    virtual void setupIsToolbarHidden(bool toolbarHidden, bool tabbarHidden) {}
    virtual void updateFocusModeSateIsInFocusMode(bool inFocusMode) {}
    virtual void setFocusModeToolbarHidden(bool hidden) {}
    // The pin button of the focus-mode toolbar: its image name ("toolbar_pin", "toolbar_unpin").
    virtual void setPinButtonImageName(const QString &name) {}
    // What the focus-mode title bar's exit and pin buttons do (set once, by the window).
    virtual bool hasFocusModeButtonActions() const { return true; }
    virtual void setFocusModeButtonActions(std::function<void()> exitFocusMode, std::function<void()> pin) {}
    virtual void setBackgroundColor(const class QColor &color) {}
    virtual void historyNavigatorPrevAction(QObject *sender) {}
    virtual void historyNavigatorNextAction(QObject *sender) {}
    virtual void showOrHideDocOutlineView(QObject *sender) {}
    virtual void gotoToNextTabAction(QObject *sender) {}
    virtual void gotoToPrevTabAction(QObject *sender) {}
};

// The sidebar tree pane.
class WindowTreePane
{
public:
    virtual ~WindowTreePane() = default;

    virtual QWidget *view() = 0;
    // The view that posts the Tab and right-arrow notifications and takes the focus.
    virtual QWidget *outlineView() = 0;
    // Applies the colours; the selection survives the reload that follows.
    virtual void updateUIWithDarkMode(bool isDark) {}
    virtual void revealFileNavigatorWithURL(const QUrl &url) {}
    // The sidebar's message label.
    virtual void setMessageText(const QString &text) {}
};

// The document list pane (library window only).
class WindowListPane
{
public:
    virtual ~WindowListPane() = default;

    virtual QWidget *view() = 0;
    // The table view that posts the key notifications and takes the focus.
    virtual QWidget *tableView() = 0;
    virtual void selectFirstIfNoSelected() {}
    virtual void updateUIWithDarkMode(bool isDark) {}
    virtual void updateListViewConstraint() {}
};
