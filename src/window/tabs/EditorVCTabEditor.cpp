/*
 * Lets a tab drive a QMREditorVC through the TabEditor interface, mostly by forwarding calls. The
 * editor is held by a QPointer because a container that has it as a child may delete it first;
 * after that, the guarded commands do nothing and the queries return null, 0, false or an empty
 * string. Focus and the find panel go through the window adapter instead of the editor itself.
 */
#include "window/tabs/EditorVCTabEditor.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "window/WindowEditorViews.h"

// The adapter is built from m_editor, so m_editor must stay declared before m_adapter in the
// class: members are initialised in declaration order.
EditorVCTabEditor::EditorVCTabEditor(const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID,
                                     const std::function<void(QMREditorVC &)> &configure)
    : m_editor(new QMREditorVC(document, wkIID))
    , m_adapter(m_editor)
{
    if (configure)
        configure(*m_editor);
}

// If the widget is already gone, the pointer is null and the delete does nothing. The adapter is a
// member, so it still exists while the editor is destroyed.
EditorVCTabEditor::~EditorVCTabEditor()
{
    // The editor widget is ours wherever it sits; deleting it takes it out of its container.
    delete m_editor.data();
}

TabEditorFactory EditorVCTabEditor::factory(std::function<void(QMREditorVC &)> configure)
{
    // The configure function is copied into the factory, which can therefore outlive the caller's
    // own object.
    return [configure](const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID) {
        return std::make_shared<EditorVCTabEditor>(document, wkIID, configure);
    };
}

QWidget *EditorVCTabEditor::view()
{
    return m_editor;
}

std::shared_ptr<QMRZNDocument> EditorVCTabEditor::document() const
{
    return m_editor ? m_editor->document() : nullptr;
}

const void *EditorVCTabEditor::notificationSender() const
{
    // Serves as an identity to compare senders by; it becomes null once the editor is deleted.
    return m_editor.data();
}

void EditorVCTabEditor::reRenderCurrentWkWebViewWithWKUUID(const QString &key)
{
    if (m_editor)
        m_editor->reRenderCurrentWkWebViewWithWKUUID(key);
}

int EditorVCTabEditor::editorAreaViewState() const
{
    return m_editor ? int(m_editor->editorAreaViewState()) : 0;
}

void EditorVCTabEditor::setEditorAreaViewState(int mode)
{
    if (m_editor)
        m_editor->setEditorAreaViewState(quint64(mode));
}

void EditorVCTabEditor::setIsAreaViewFromSaveState(bool on)
{
    if (m_editor)
        m_editor->setIsAreaViewFromSaveState(on);
}

void EditorVCTabEditor::setWinCtlPaneState(int state)
{
    if (m_editor)
        m_editor->setWinCtlPaneState(state);
}

void EditorVCTabEditor::focusTextView()
{
    m_adapter.focusTextView();
}

void EditorVCTabEditor::updateTextViewContainerInsetWidth()
{
    if (m_editor && m_editor->isViewLoaded())
        m_editor->updateTextViewContainerInsetWidth();
}

void EditorVCTabEditor::reLayoutTheTextView()
{
    if (m_editor)
        m_editor->reLayoutTheTextView();
}

void EditorVCTabEditor::postInfoPanelCurrentDocumentChangedNotification()
{
    if (m_editor)
        m_editor->postInfoPanelCurrentDocumentChangedNotification();
}

void EditorVCTabEditor::setIsNeedShowFindPanel(bool on)
{
    if (m_editor)
        m_editor->setIsNeedShowFindPanel(on);
}

void EditorVCTabEditor::showFindPanelIfNeeded()
{
    if (!m_editor || !m_editor->isNeedShowFindPanel())
        return;
    // Cleared before the action runs, so one request opens the panel once even if this method is
    // called again.
    m_editor->setIsNeedShowFindPanel(false);
    m_adapter.performFindPanelAction(nullptr);
}

bool EditorVCTabEditor::checkIsDocumentDidFirstHighlight() const
{
    return m_editor && m_editor->checkIsDocumentDidFirstHighlight();
}

QString EditorVCTabEditor::textString() const
{
    const auto document = this->document();
    return document ? document->documentPureString() : QString();
}

void EditorVCTabEditor::saveCurrentDocumentTextViewStateData()
{
    if (m_editor && m_editor->isViewLoaded())
        m_editor->saveCurrentDocumentTextViewStateData();
}

void EditorVCTabEditor::clearAllResources()
{
    if (m_editor)
        m_editor->clearAllResources();
}

void EditorVCTabEditor::setIsCategoriesBarAutoHide(bool on)
{
    // The tab keeps its own copy of the flag, which isCategoriesBarAutoHide returns without asking
    // the editor.
    m_categoriesBarAutoHide = on;
    setCategoriesBarsAutoHide(m_editor, on);
}
