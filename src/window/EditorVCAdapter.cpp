/*
 * Turns calls from the window into calls on one editor, its text view, its highlighter or its
 * document. Named commands arrive as selector strings and are looked up in two fixed tables, one
 * for the text view and one for the editor; the other calls are forwarded directly. The only state
 * is a guarded pointer that Qt clears when the editor is destroyed, so later calls do nothing or
 * give a null, zero or empty result.
 */
#include "window/EditorVCAdapter.h"

#include "editor/textview/EditingPrimitives.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"

#include <QHash>
#include <QTextCursor>

#include <functional>

// Takes a weak reference: the adapter neither owns nor deletes the editor, and a null editor is
// accepted.
EditorVCAdapter::EditorVCAdapter(QMREditorVC *editor)
    : m_editor(editor)
{
}

// The address is an identity to compare, null once the editor is gone. It comes from a QMREditorVC
// pointer, so compare it with one of the same type: a cast to a base class first could shift it.
const void *EditorVCAdapter::notificationSender() const
{
    return m_editor.data();
}

// Null covers both cases, no editor and an editor without a document, so callers need to test only
// the result.
std::shared_ptr<QMRZNDocument> EditorVCAdapter::document() const
{
    return m_editor ? m_editor->document() : nullptr;
}

bool EditorVCAdapter::isLibraryDocument() const
{
    auto doc = document();
    return doc && doc->isLibraryDocument();
}

QUrl EditorVCAdapter::documentFileURL() const
{
    auto doc = document();
    return doc ? doc->fileURL() : QUrl();
}

// The selector must match a key exactly, final colon included: "indent:" runs indent(), while
// "indent" matches nothing. The whole text is asked for before the lookup, so even an unknown
// selector has that effect.
void EditorVCAdapter::textViewCommand(const QString &selector, QObject *)
{
    QMREditorTextView *view = m_editor ? m_editor->textView() : nullptr;
    if (!view)
        return;
    // A command reads the text before it edits it: all of it is in first.
    view->needWholeText();
    using Command = std::function<void(QMREditorTextView *)>;
    // Built on the first call and then shared by all adapters, so a handler must take the view as
    // its argument; one that captured a view would keep acting on the first caller's. Header level
    // 0 stands for a plain paragraph, 1 to 6 for H1 to H6.
    static const QHash<QString, Command> commands = {
        {QStringLiteral("convertToH1:"), [](QMREditorTextView *v) { v->convertToHeader(1); }},
        {QStringLiteral("convertToH2:"), [](QMREditorTextView *v) { v->convertToHeader(2); }},
        {QStringLiteral("convertToH3:"), [](QMREditorTextView *v) { v->convertToHeader(3); }},
        {QStringLiteral("convertToH4:"), [](QMREditorTextView *v) { v->convertToHeader(4); }},
        {QStringLiteral("convertToH5:"), [](QMREditorTextView *v) { v->convertToHeader(5); }},
        {QStringLiteral("convertToH6:"), [](QMREditorTextView *v) { v->convertToHeader(6); }},
        {QStringLiteral("convertToParagraph:"), [](QMREditorTextView *v) { v->convertToHeader(0); }},
        {QStringLiteral("toggleStrong:"), [](QMREditorTextView *v) { v->toggleStrong(); }},
        {QStringLiteral("toggleEmphasis:"), [](QMREditorTextView *v) { v->toggleEmphasis(); }},
        {QStringLiteral("toggleUnderline:"), [](QMREditorTextView *v) { v->toggleUnderline(); }},
        {QStringLiteral("toggleStrikethrough:"), [](QMREditorTextView *v) { v->toggleStrikethrough(); }},
        {QStringLiteral("toggleLink:"), [](QMREditorTextView *v) { v->toggleLink(); }},
        {QStringLiteral("toggleImage:"), [](QMREditorTextView *v) { v->toggleImage(); }},
        {QStringLiteral("insertHR:"), [](QMREditorTextView *v) { v->insertHR(); }},
        {QStringLiteral("toggleInlineCode:"), [](QMREditorTextView *v) { v->toggleInlineCode(); }},
        {QStringLiteral("toggleBlockCode:"), [](QMREditorTextView *v) { v->toggleBlockCode(); }},
        {QStringLiteral("toggleComment:"), [](QMREditorTextView *v) { v->toggleComment(); }},
        {QStringLiteral("toggleUnorderedList:"), [](QMREditorTextView *v) { v->toggleUnorderedList(); }},
        {QStringLiteral("toggleOrderedList:"), [](QMREditorTextView *v) { v->toggleOrderedList(); }},
        {QStringLiteral("toggleTaskList:"), [](QMREditorTextView *v) { v->toggleTaskList(); }},
        {QStringLiteral("toggleBlockquote:"), [](QMREditorTextView *v) { v->toggleBlockquote(); }},
        {QStringLiteral("indent:"), [](QMREditorTextView *v) { v->indent(); }},
        {QStringLiteral("unindent:"), [](QMREditorTextView *v) { v->unindent(); }},
        {QStringLiteral("insertCurrentDate:"), [](QMREditorTextView *v) { v->insertCurrentDate(); }},
        {QStringLiteral("insertCurrentDateTime:"), [](QMREditorTextView *v) { v->insertCurrentDateTime(); }},
        {QStringLiteral("insertCurrentTime:"), [](QMREditorTextView *v) { v->insertCurrentTime(); }},
        {QStringLiteral("toggleInlineMath:"), [](QMREditorTextView *v) { v->toggleInlineMath(); }},
        {QStringLiteral("toggleBlockMath:"), [](QMREditorTextView *v) { v->toggleBlockMath(); }},
        {QStringLiteral("toggleHighlight:"), [](QMREditorTextView *v) { v->toggleHighlight(); }},
        {QStringLiteral("toggleTaskCheckOrUncheck:"), [](QMREditorTextView *v) { v->toggleTaskCheckOrUncheck(); }},
        {QStringLiteral("insertNewParagraph:"), [](QMREditorTextView *v) { v->insertNewParagraph(); }},
        {QStringLiteral("insertCommentReadMore:"), [](QMREditorTextView *v) { v->insertCommentReadMore(); }},
        {QStringLiteral("insertCurrentDateQuickNoteFormater:"),
         [](QMREditorTextView *v) { v->insertCurrentDateQuickNoteFormater(); }},
        {QStringLiteral("insertAmp:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&amp;")); }},
        {QStringLiteral("insertLt:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&lt;")); }},
        {QStringLiteral("insertGt:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&gt;")); }},
        {QStringLiteral("insertNbsp:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&nbsp;")); }},
        {QStringLiteral("insertQuot:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&quot;")); }},
        {QStringLiteral("insert39:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&#39;")); }},
        {QStringLiteral("insertEmsp:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&emsp;")); }},
        {QStringLiteral("insertEnsp:"), [](QMREditorTextView *v) { v->insertEntity(QStringLiteral("&ensp;")); }},
        // The editor's own paste paths (pictures and files become attachments there).
        {QStringLiteral("pasteToPNG:"), [](QMREditorTextView *v) { v->pasteToPNG(); }},
        {QStringLiteral("pasteAsPlainText:"), [](QMREditorTextView *v) { v->pasteToPainText(); }},
    };
    const auto it = commands.find(selector);
    if (it != commands.end())
        it.value()(view);
}

// Unlike textViewCommand(), this needs only the editor: without a text view the preparation is
// skipped and the command still runs. The handlers receive the sender, but those listed ignore it.
void EditorVCAdapter::editorCommand(const QString &selector, QObject *sender)
{
    if (!m_editor)
        return;
    // Copies, exports and inserts act on the whole text: all of it is in first.
    if (m_editor->textView())
        m_editor->textView()->needWholeText();
    using Command = std::function<void(QMREditorVC *, QObject *)>;
    // Keys are matched as written, and "showLibraryCategoriesAndTagsInfoView" is the one without a
    // final colon; adding it on either side alone would break the match.
    static const QHash<QString, Command> commands = {
        // Library document: its link, its categories and tags.
        {QStringLiteral("copyNoteLink:"), [](QMREditorVC *e, QObject *) { e->copyNoteLink(); }},
        {QStringLiteral("showLibraryCategoriesAndTagsInfoView"),
         [](QMREditorVC *e, QObject *) { e->showLibraryCategoriesAndTagsInfoView(); }},
        // Copy and export.
        {QStringLiteral("copyMarkdownAction:"), [](QMREditorVC *e, QObject *) { e->copyMarkdownAction(); }},
        {QStringLiteral("copyHTMLAction:"), [](QMREditorVC *e, QObject *) { e->copyHTMLAction(); }},
        {QStringLiteral("copyAsRichText:"), [](QMREditorVC *e, QObject *) { e->copyAsRichText(); }},
        {QStringLiteral("saveToTextbundleAction:"), [](QMREditorVC *e, QObject *) { e->saveToTextbundleAction(); }},
        {QStringLiteral("saveToHTMLAction:"), [](QMREditorVC *e, QObject *) { e->saveToHTMLAction(); }},
        {QStringLiteral("saveToRTFAction:"), [](QMREditorVC *e, QObject *) { e->saveToRTFAction(); }},
        {QStringLiteral("saveToDocxAction:"), [](QMREditorVC *e, QObject *) { e->saveToDocxAction(); }},
        {QStringLiteral("saveToImageAction:"), [](QMREditorVC *e, QObject *) { e->saveToImageAction(); }},
        {QStringLiteral("saveToPDFAction:"), [](QMREditorVC *e, QObject *) { e->saveToPDFAction(); }},
        // Pictures, tables, text.
        {QStringLiteral("insertPhotoOrFilesAction:"), [](QMREditorVC *e, QObject *) { e->insertPhotoOrFilesAction(); }},
        {QStringLiteral("imagesCombineAction:"), [](QMREditorVC *e, QObject *) { e->imagesCombineAction(); }},
        {QStringLiteral("showTableEditVCAction:"), [](QMREditorVC *e, QObject *) { e->showTableEditVCAction(); }},
        {QStringLiteral("spacingEngWordWithChinese:"), [](QMREditorVC *e, QObject *) { e->spacingEngWordWithChinese(); }},
        {QStringLiteral("generateGithubStyleTOC:"), [](QMREditorVC *e, QObject *) { e->generateGithubStyleTOC(); }},
        // The editor font size (a setting every editor follows).
        {QStringLiteral("biggerEditorFontSize:"), [](QMREditorVC *e, QObject *) { e->biggerEditorTextFontSize(); }},
        {QStringLiteral("smallerEditorFontSize:"), [](QMREditorVC *e, QObject *) { e->smallerEditorTextFontSize(); }},
        {QStringLiteral("resetEditorFontSize:"), [](QMREditorVC *e, QObject *) { e->resetEditorTextFontSize(); }},
    };
    const auto it = commands.find(selector);
    if (it != commands.end())
        it.value()(m_editor.data(), sender);
}

// A missing editor also gives 0, so callers cannot tell it from a state whose value is 0.
int EditorVCAdapter::editorAreaViewState() const
{
    return m_editor ? int(m_editor->editorAreaViewState()) : 0;
}

// Here and in the four methods below the editor does the switching; callers can read the state
// back through editorAreaViewState().
void EditorVCAdapter::toggleEditorAndPreviewViewMode()
{
    if (m_editor)
        m_editor->toggleEditorAndPreviewViewMode();
}

void EditorVCAdapter::toggleEditorOnlyORPreviewOnlyMode()
{
    if (m_editor)
        m_editor->toggleEditorOnlyORPreviewOnlyMode();
}

void EditorVCAdapter::setupEditorOnlyViewMode()
{
    if (m_editor)
        m_editor->setupEditorOnlyViewMode();
}

void EditorVCAdapter::setupPreviewOnlyViewMode()
{
    if (m_editor)
        m_editor->setupPreviewOnlyViewMode();
}

void EditorVCAdapter::setupEditorAndPreviewViewMode()
{
    if (m_editor)
        m_editor->setupEditorAndPreviewViewMode();
}

void EditorVCAdapter::focusTextView()
{
    if (m_editor && m_editor->textView())
        m_editor->textView()->setFocus(Qt::OtherFocusReason);
}

// The pair is start and length, not start and end: to select from 4 up to 10, pass 4 and 6.
void EditorVCAdapter::setTextViewSelectedRange(qsizetype start, qsizetype length)
{
    if (QMREditorTextView *view = m_editor ? m_editor->textView() : nullptr)
        velto::editor::EditingPrimitives::setSelectedRange(*view, {start, length});
}

// Moves a caret at the very start to the end of the first line, before the line break. With
// "Title" and "Body" on two lines, lineEnd is 5 and the caret goes from 0 to 5; if the first line
// is empty, it stays at 0.
void EditorVCAdapter::textViewSelectionMoveToFirstLineIfInBegin()
{
    QMREditorTextView *view = m_editor ? m_editor->textView() : nullptr;
    if (!view)
        return;
    QTextCursor cursor = view->textCursor();
    // The position alone is not enough: a selection dragged backwards to the start also has
    // position 0, and moving the caret would drop it.
    if (cursor.position() != 0 || cursor.hasSelection())
        return;
    const QString text = view->toPlainText();
    // toPlainText() writes each block separator as one line feed, so the index can serve as a
    // cursor position unchanged. A single-line text gives -1 and leaves the caret where it is.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0)
        return;
    cursor.setPosition(int(lineEnd));
    // textCursor() returned a copy, so the move takes effect only when it is set back.
    view->setTextCursor(cursor);
}

void EditorVCAdapter::insertTextToCurrentSelectRange(const QString &text)
{
    if (m_editor && m_editor->textView())
        m_editor->textView()->qmr_insertTextToCurrentSelectRange(text);
}

// The action number comes from the sender's "tag" property and is at least 1: no sender gives 1, a
// sender without the property reads as 0 and becomes 1, a tag of 7 stays 7.
void EditorVCAdapter::performFindPanelAction(QObject *sender)
{
    if (m_editor && m_editor->textView())
        m_editor->textView()->performFindPanelAction(sender ? qMax(1, sender->property("tag").toInt()) : 1);
}

void EditorVCAdapter::setPreviewFindBarVisible(bool)
{
    // The preview has no find bar of its own yet.
}

void EditorVCAdapter::saveCurrentDocumentTextViewStateData()
{
    if (m_editor)
        m_editor->saveCurrentDocumentTextViewStateData();
}

void EditorVCAdapter::reloadDocumentFromDisk()
{
    if (auto doc = document())
        doc->reloadDocumentFromDisk();
}

void EditorVCAdapter::highlightAllMarkdown()
{
    if (m_editor && m_editor->highlighter())
        m_editor->highlighter()->highlightAllMarkdown();
}

void EditorVCAdapter::removeAllAttachmentImageView()
{
    if (m_editor && m_editor->highlighter())
        m_editor->highlighter()->removeAllAttachment();
}

// Makes the same highlighter call as highlightAllMarkdown(); there is no separate path for
// attachments here.
void EditorVCAdapter::reloadAllAttachmentImageView()
{
    if (m_editor && m_editor->highlighter())
        m_editor->highlighter()->highlightAllMarkdown();
}

void EditorVCAdapter::reloadImagesAttachmentAndPreview()
{
    if (m_editor)
        m_editor->reloadImagesAttachmentAndPreview();
}

// 0 means that no library document is open. The kind is checked first, so other documents are not
// asked for a UUID.
qint64 EditorVCAdapter::libraryDocumentUUID() const
{
    const auto doc = document();
    return doc && doc->isLibraryDocument() ? doc->libraryDocumentUUID() : 0;
}

// The text view wins even when its text is empty; the document's string is used only when there is
// no text view. With neither, the result is an empty string.
QString EditorVCAdapter::textViewString() const
{
    if (m_editor && m_editor->textView())
        return m_editor->textView()->toPlainText();
    const auto doc = document();
    return doc ? doc->documentPureString() : QString();
}

velto::platform::TextRange EditorVCAdapter::documentCurrentPosRange() const
{
    return m_editor ? m_editor->documentCurrentPosRange() : velto::platform::TextRange{};
}

// False means that the editor reported no jump or that it is gone.
bool EditorVCAdapter::jumpToPositionByTitleDicData(const QVariantMap &row)
{
    return m_editor && m_editor->jumpToPositionByTitleDicData(row);
}

// The editor does the posting, here and in the two methods below, so nothing is posted once it is
// gone.
void EditorVCAdapter::postInfoPanelWordCountDidChangedNotification()
{
    if (m_editor)
        m_editor->postInfoPanelWordCountDidChangedNotification();
}

void EditorVCAdapter::postInfoPanelOutlineDataDidChangedNotification()
{
    if (m_editor)
        m_editor->postInfoPanelOutlineDataDidChangedNotification();
}

void EditorVCAdapter::postWebViewLinePositionToEditor()
{
    if (m_editor)
        m_editor->postWebViewLinePositionToEditor();
}

// The conversion to QWidget needs the full QMREditorVC class, so its header must stay included. No
// ownership passes to the caller.
QWidget *EditorVCAdapter::editorView() const
{
    return m_editor;
}
