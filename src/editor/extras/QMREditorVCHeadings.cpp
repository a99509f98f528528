/*
 * Finds places in a document by heading ID, text, path or link fragment and moves the editor
 * there. Lookups yield a text range, which is then selected or scrolled into view; when
 * m_editorAreaViewState is 2, heading jumps go to the preview instead. Headings come from the
 * highlighter's outline, which may arrive later, so callbacks test m_alive before touching the
 * editor. Copying a link to the current note and inserting a table of contents rely on the same
 * highlighter.
 */
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/document/QMRTextViewStateData.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/QMRLibraryBackLinkHelper.h"

#include <QScrollBar>
#include <QTextBlock>

namespace EP = velto::editor::EditingPrimitives;
using TextRange = velto::platform::TextRange;

namespace {

// An entry without a usable range gives a default TextRange, so callers have to test isFound().
TextRange entryRange(const QVariantMap &entry)
{
    const QVariant value = entry.value(QStringLiteral("range"));
    if (value.canConvert<TextRange>())
        return value.value<TextRange>();
    return {};
}

// Selects the range and scrolls it into view.
void selectAndReveal(QMREditorTextView &textView, TextRange range)
{
    // The selection comes first, because ensureCursorVisible() scrolls to wherever the cursor is.
    EP::setSelectedRange(textView, range);
    textView.ensureCursorVisible();
}

} // namespace

// Returns the ID of the first heading that holds the first or last selected character. Selection
// {10, 5} tests 10 and 14, so a heading at {12, 3} matches by its end, while one at {11, 2},
// wholly inside, does not.
QString QMREditorVC::findGithubTitleIDWithSelectionRange(TextRange selection, const OutlineEntries &dataArr)
{
    if (selection.location < 0)
        return {};
    const qsizetype start = selection.location;
    const qsizetype end = selection.location + selection.length;
    // For a bare caret this is the character before it, so a caret right behind a heading still
    // matches. At position 0 it stays 0 instead of becoming -1.
    const qsizetype last = end > 0 ? end - 1 : end;
    for (const OutlineEntry &entry : dataArr) {
        const TextRange r = entry.range;
        if (!r.isFound())
            continue;
        const auto inside = [&r](qsizetype i) { return r.location <= i && i < r.location + r.length; };
        if (inside(start) || inside(last))
            return entry.ghTitleId();
    }
    return {};
}

void QMREditorVC::copyNoteLink()
{
    const auto doc = document();
    if (!doc || !doc->isLibraryDocument() || !m_textView)
        return;
    // The application's registered scheme, so that the copied link opens and is counted as a
    // back link.
    const QString title = doc->documentTitleRemoveMark();
    const qint64 uuid = doc->libraryDocumentUUID();
    QString link = QStringLiteral("[%1](zovazezi://%2)").arg(title).arg(uuid);
    if (m_highlighter) {
        // Without an outline, or with the selection outside the headings, the link points to the
        // note as a whole. With UUID 42 and heading ID intro, the target ends in 42#intro.
        const OutlineEntries outline = m_highlighter->outlineDataArr();
        if (!outline.isEmpty()) {
            const QString id = findGithubTitleIDWithSelectionRange(EP::selectedRange(*m_textView), outline);
            if (!id.isEmpty())
                link = QStringLiteral("[%1](zovazezi://%2#%3)").arg(title).arg(uuid).arg(id);
        }
    }
    qmr::pasteboard::qmr_setString(link);
}

void QMREditorVC::generateGithubStyleTOC()
{
    if (!m_highlighter || !m_textView)
        return;
    // The text can arrive after the controller is gone, so the weak m_alive is tested before any
    // member is read.
    m_highlighter->fetchTocStringWithCompletion([this, alive = std::weak_ptr<bool>(m_alive)](const QString &toc) {
        if (!alive.lock() || toc.isNull() || !m_textView)
            return;
        m_textView->qmr_insertTextToCurrentSelectRange(toc);
    });
}

// Returns true when the jump was made or handed to the preview, and false when the entry has no
// usable range.
bool QMREditorVC::jumpToPositionByTitleDicData(const QVariantMap &entry)
{
    if (!entry.contains(QStringLiteral("range")))
        return false;
    if (m_editorAreaViewState == 2) {
        const QString pos = entry.value(QStringLiteral("sourcePos")).toString();
        // A preview that is still loading cannot scroll yet, so the position is kept in
        // m_needToJumpPreviewSourcePos.
        if (m_isWkWebViewContentLoaded)
            jumpThePreviewPosWithSourcePos(pos);
        else
            m_needToJumpPreviewSourcePos = pos;
        return true;
    }
    const TextRange r = entryRange(entry);
    if (!r.isFound() || !m_textView)
        return false;
    selectAndReveal(*m_textView, r);
    return true;
}

bool QMREditorVC::findAndJumpToPosWithTitleID(const QString &titleID, const OutlineEntries &dataArr)
{
    if (titleID.isNull())
        return false;
    for (const OutlineEntry &entry : dataArr) {
        // Link entries are passed over, so a link sharing the ID cannot hide the heading. The
        // first match decides the result.
        if (!entry.isLink && entry.ghTitleId() == titleID)
            return jumpToPositionByTitleDicData(entry.entryMap());
    }
    return false;
}

bool QMREditorVC::jumpToPositionByText(const QString &text)
{
    if (text.isNull() || !m_textView)
        return false;
    // Finds the first occurrence from the start of the text, with case respected.
    const qsizetype at = m_textView->toPlainText().indexOf(text);
    if (at < 0)
        return false;
    selectAndReveal(*m_textView, {at, text.size()});
    return true;
}

// Tries the text as given, then in its URL-encoded form. The length returned is that of the form
// found: 9 if a name of 7 characters stands in the text as 9 encoded ones. {-1, 0} means not
// found.
TextRange QMREditorVC::fetchTextViewRangeWithString(const QString &text) const
{
    if (!m_textView || text.isEmpty())
        return {-1, 0};
    const QString all = m_textView->toPlainText();
    qsizetype at = all.indexOf(text);
    if (at >= 0)
        return {at, text.size()};
    const QString encoded = qmr::string::stringByURLEncodedString(text);
    at = all.indexOf(encoded);
    if (at >= 0)
        return {at, encoded.size()};
    return {-1, 0};
}

// True means that a link fragment was waiting for this document, even if it has no title ID or its
// heading is not found. The caller then leaves the saved view state alone.
bool QMREditorVC::libJumpToLinkFragmentWhenNeeded()
{
    const auto doc = document();
    if (!doc || !doc->isLibraryDocument())
        return false;
    const auto item = QMRLibraryBackLinkHelper::shared().fetchAndRemoveLinkFragmentItemWithArticleUUID(doc->libraryDocumentUUID());
    if (!item)
        return false;
    if (item->titleID && m_highlighter) {
        const QString id = *item->titleID;
        // The ID is captured by value because the jump may run after this method has returned. If
        // no heading has the ID, it is searched for as plain text.
        const auto jump = [this, id](const OutlineEntries &headings) {
            if (!findAndJumpToPosWithTitleID(id, headings))
                jumpToPositionByText(id);
        };
        const OutlineEntries outline = m_highlighter->outlineDataArr();
        // An outline that is ready is used at once; otherwise the jump waits for the highlighter
        // to deliver one.
        if (!outline.isEmpty()) {
            jump(outline);
        } else {
            m_highlighter->fetchOutlineDataWithCompletion(
                [alive = std::weak_ptr<bool>(m_alive), jump](const OutlineEntries &headings, const OutlineEntries &) {
                    if (alive.lock())
                        jump(headings);
                });
        }
    }
    return true;
}

void QMREditorVC::libJumpToOpenedDocumentLinkFragment()
{
    if (m_isDocumentOpenedForInput)
        libJumpToLinkFragmentWhenNeeded();
}

void QMREditorVC::updateCurrentDocumentTextViewStateDataWithData(const std::shared_ptr<QMRTextViewStateData> &state)
{
    // The fragment is asked for first, so it wins over the saved state and is also fetched when
    // the preview is showing.
    if (libJumpToLinkFragmentWhenNeeded() || m_editorAreaViewState == 2)
        return;
    m_orgEditorCurrentLineNumber = 0;
    updateDocumentWithTextViewState(state);
}

void QMREditorVC::libraryMediaSelectionDidChangeNotification(const QVariantMap &userInfo)
{
    const auto doc = document();
    if (!doc || !m_textView)
        return;
    const QString path = userInfo.value(QStringLiteral("path")).toString();
    const QVariant docUUID = userInfo.value(QStringLiteral("docUUID"));
    if (path.isEmpty() || !docUUID.isValid())
        return;
    bool ok = false;
    // Going through a string accepts the UUID as a number or as text. Another document's UUID ends
    // the call.
    const qint64 uuid = docUUID.toString().toLongLong(&ok);
    if (!ok || uuid != doc->libraryDocumentUUID())
        return;
    const TextRange r = fetchTextViewRangeWithString(path);
    if (!r.isFound())
        return;
    // Scrolled into view; the selection stays where it is.
    QTextCursor cursor(m_textView->document());
    cursor.setPosition(int(r.location));
    const QRect rect = m_textView->cursorRect(cursor);
    // A place already fully visible causes no scrolling.
    if (!m_textView->viewport()->rect().contains(rect)) {
        QScrollBar *bar = m_textView->verticalScrollBar();
        const QTextBlock block = m_textView->document()->findBlock(int(r.location));
        // The bar is set to a line number, not to a pixel offset.
        bar->setValue(block.firstLineNumber());
    }
}

void QMREditorVC::textViewScrollToEndAndBecomeFocus()
{
    if (!m_textView)
        return;
    QScrollBar *bar = m_textView->verticalScrollBar();
    bar->setValue(bar->maximum());
    m_textView->setFocus();
    after(200, [this] {
        // characterCount() includes the closing paragraph separator, so the text "abc" counts 4
        // and its end is position 3. The view is tested again, since this runs later.
        if (m_textView)
            EP::setSelectedRange(*m_textView, {m_textView->document()->characterCount() - 1, 0});
    });
}

void QMREditorVC::textViewSelectionMoveToFirstLineIfInBegin()
{
    if (!m_textView)
        return;
    const TextRange sel = EP::selectedRange(*m_textView);
    if (sel.location != 0 || sel.length != 0)
        return;
    // Moves a caret at 0 to the end of the first line: position 5 for "Title" followed by more
    // lines. A text of one line leaves it at 0.
    const qsizetype at = m_textView->toPlainText().indexOf(QLatin1Char('\n'));
    if (at >= 0)
        EP::setSelectedRange(*m_textView, {at, 0});
}
