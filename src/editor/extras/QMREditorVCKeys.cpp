/*
 * Answers the editor's keys and context menu, draws the current-line band, changes the font size
 * and inserts files. The key handlers return false when they have dealt with the key and true to
 * leave it to the text view. Backspace and the context menu share one lookup for inline pictures.
 * Functions registered in EditorExtrasHooks take over parts of the work, with plain behaviour
 * where none is set.
 */
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/table/QMREditorTableEditViewController.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

using velto::platform::localizedString;
namespace EP = velto::editor::EditingPrimitives;

// One set of hooks serves all editors. It is filled from media() on first use and returned by
// reference, so a later change is seen by everyone.
EditorExtrasHooks &EditorExtrasHooks::shared()
{
    static EditorExtrasHooks hooks = media();
    return hooks;
}

// Defined here and not in the header, so the members' types need to be complete only in this file.
EditorExtrasState::EditorExtrasState() = default;
EditorExtrasState::~EditorExtrasState() = default;

// Creates the state on first use. Code that only wants to look reads m_extras directly and has to
// expect null.
EditorExtrasState &QMREditorVC::extras()
{
    if (!m_extras)
        m_extras = std::make_unique<EditorExtrasState>();
    return *m_extras;
}

namespace {

// The inline picture whose image text covers the position: images are drawn below their line
// when the display type is 0 or 1, except inside tables.
std::optional<EditorHighlighter::LinkRun> inlinePictureRunAt(EditorHighlighter *highlighter, qint64 displayType,
                                                             qsizetype position)
{
    // A negative position is refused before the highlighter is asked.
    if (!highlighter || (displayType != 0 && displayType != 1) || position < 0)
        return std::nullopt;
    const auto run = highlighter->linkAt(position);
    if (!run || !run->link || !run->link->isImage || run->location < 0)
        return std::nullopt;
    if (highlighter->tableAt(position))
        return std::nullopt;
    return run;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tab, Return, Backspace

bool QMREditorVC::textViewShouldInsertTab(QMREditorTextView *textView)
{
    const TextRange sel = EP::selectedRange(*textView);
    // Only a bare caret outside a list gets spaces; a selection or a list item is indented
    // instead.
    if (sel.length == 0 && textView->currentLineListItemTypeWithRange(sel) == 0)
        EP::insertSpacesForTab(*textView);
    else
        textView->indent();
    // False in both cases, so the view does not add a tab of its own.
    return false;
}

bool QMREditorVC::textViewShouldInsertNewline(QMREditorTextView *textView)
{
    // The helpers are tried in turn, and the first that handles the key ends the search, so a list
    // item goes before a quote and a quote before plain indentation.
    if (textView->completeNextListItem(true))
        return false;
    if (textView->completeNextBlockquoteLine())
        return false;
    if (textView->completeNextIndentedLine())
        return false;
    return true;
}

bool QMREditorVC::textViewShouldDeleteBackward(QMREditorTextView *textView)
{
    const TextRange sel = EP::selectedRange(*textView);
    // Indentation made of spaces is removed first, and the ordered-list check then runs on the
    // changed text.
    if (sel.length == 0 && EP::unindentForSpacesBefore(*textView, sel.location)) {
        textView->checkIsDeleteCharactsInOrderListAndIsDoDelelte(false);
        return false;
    }
    if (textView->checkIsDeleteCharactsInOrderListAndIsDoDelelte(true))
        return false;
    TextRange range = sel;
    if (sel.length == 0) {
        // With nothing before the caret there is no range to examine, so the view handles the key.
        if (sel.location == 0)
            return true;
        // Backspace removes the character before the caret: a caret at 15 gives {14, 1}.
        range = {sel.location - 1, 1};
    }
    // The pictures whose image text ends inside the range lose their views; the last one is
    // remembered.
    std::optional<EditorHighlighter::LinkRun> last;
    for (qsizetype i = range.location; i < range.location + range.length; ++i) {
        const auto run = inlinePictureRunAt(m_highlighter.get(), m_prfsEditorImageDisplayType, i);
        // Only the last character of an image text counts. For an image at 5 with length 10 that
        // is 14, so Backspace at 15 matches, while a caret at 10, inside the image text, does not.
        if (run && run->location + run->length - 1 == i)
            last = run;
    }
    if (last) {
        // The views go before the text changes, because the range refers to the text as it is now.
        if (const auto &remove = EditorExtrasHooks::shared().removeImageViewsInRange)
            remove(*this, range.location, range.length);
        Q_EMIT textView->pictureViewsShouldBeRemovedInRange(range);
    }
    // A longer selection is left to the view, which deletes exactly what was selected.
    if (sel.length < 2 && last) {
        // The whole image Markdown goes in one undoable edit.
        EP::changeText(*textView, {last->location, last->length}, QString());
        EP::setSelectedRange(*textView, {last->location, 0});
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Context menu

QMenu *QMREditorVC::textViewMenuForEvent(QMREditorTextView *textView, QMenu *proposed, qsizetype index)
{
    // characterCount() includes the closing paragraph separator. An index at or past the end of
    // the text gives no menu, so an empty document has none either.
    const qsizetype length = textView->document()->characterCount() - 1;
    if (index >= length || index < 0)
        return nullptr;
    if (const auto run = inlinePictureRunAt(m_highlighter.get(), m_prfsEditorImageDisplayType, index)) {
        if (const auto &imageMenu = EditorExtrasHooks::shared().imageContextMenu) {
            // The hook receives the position just after the image. If it returns no menu, the
            // normal text menu follows.
            if (QMenu *menu = imageMenu(*this, run->location + run->length))
                return menu;
        }
    }
    // Has to run before m_wordCounterMenuItem is read further down.
    updateWordCounterMenuItemState();
    const QList<QAction *> items = proposed->actions();
    // Becomes the index after the last spelling item: with such items at 0 and 1 it is 2. Without
    // any it stays 0, and the additions go to the top with no leading separator.
    qsizetype a = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->objectName().contains(QLatin1String("SpellingFromMenu:")))
            a = i + 1;
    }
    // Null, when the spelling items end the menu, makes insertActions() append.
    QAction *before = a < items.size() ? items[a] : nullptr;
    const auto separator = [proposed] {
        auto *s = new QAction(proposed);
        s->setSeparator(true);
        return s;
    };
    QList<QAction *> added;
    if (a > 0)
        added << separator();
    // The new actions and separators are children of the proposed menu and are deleted with it.
    auto *copyHTML = new QAction(localizedString("Copy HTML"), proposed);
    copyHTML->setObjectName(QStringLiteral("copyHTMLAction:"));
    connect(copyHTML, &QAction::triggered, this, [this] { copyHTMLAction(); });
    added << copyHTML << separator();
    auto *spacing = new QAction(localizedString("Insert whitespace between CJK (Chinese, Japanese, Korean)"), proposed);
    spacing->setObjectName(QStringLiteral("spacingEngWordWithChinese:"));
    connect(spacing, &QAction::triggered, this, [this] { spacingEngWordWithChinese(); });
    added << spacing << separator();
    if (m_wordCounterMenuItem)
        added << m_wordCounterMenuItem << separator();
    proposed->insertActions(before, added);
    return proposed;
}

// ---------------------------------------------------------------------------------------------
// Current-line band

void QMREditorVC::highlightCurrentLine()
{
    if (!m_textView)
        return;
    if (!m_prfsChangeCurrentLineBGColorState) {
        // The band goes with the setting.
        if (!m_textView->highlightLineRect().isNull())
            m_textView->setHighlightLineRect(QRect());
        return;
    }
    // Ready once the text has been laid out and highlighted, or edited.
    if (!m_isDocumentReadyToEditing && !m_isFirstDidEndHighlight) {
        // Clears a band left from before, as the line positions cannot be relied on yet.
        m_textView->setHighlightLineRect(QRect());
        return;
    }
    // While the window is hidden the band is left as it is.
    if (!m_textView->window() || !m_textView->window()->isVisible())
        return;
    const TextRange sel = EP::selectedRange(*m_textView);
    if (sel.location < 0)
        return;
    // Works on a copy of the cursor, so the real selection does not move. The band follows the end
    // of the selection.
    QTextCursor end = m_textView->textCursor();
    end.setPosition(int(sel.location + sel.length));
    const QRect r = m_textView->cursorRect(end);
    // Spans the viewport and is at least the minimum line height, rounded up: with 21.2 and a
    // cursor 18 high, the band is 22.
    const QRect band(0, r.top(), m_textView->viewport()->width(), qMax(int(std::ceil(m_editorMinLineHeight)), r.height()));
    // An unchanged band is not set again, which saves needless work on repeated calls.
    if (band == m_textView->highlightLineRect())
        return;
    m_textView->setHighlightLineRect(band);
}

// ---------------------------------------------------------------------------------------------
// Font size

namespace {

// Reads the font from the preferences, lets the given function turn the current size into the new
// one and stores the result.
void storeEditorFontSize(MyPreferences &prfs, const std::function<double(double)> &size)
{
    QFont font = prfs.editorFont();
    // A font sized in pixels reports a point size of -1, so 16 serves as the starting value.
    const double current = font.pointSizeF() > 0 ? font.pointSizeF() : 16.0;
    font.setPointSizeF(size(current));
    prfs.setEditorFont(font);
}

} // namespace

void QMREditorVC::biggerEditorTextFontSize()
{
    storeEditorFontSize(prfs(), [](double s) { return s + 1; });
}

void QMREditorVC::smallerEditorTextFontSize()
{
    // Stops at 8 points: 8.5 becomes 8, and 8 stays 8.
    storeEditorFontSize(prfs(), [](double s) { return qMax(8.0, s - 1); });
}

void QMREditorVC::resetEditorTextFontSize()
{
    storeEditorFontSize(prfs(), [](double) { return 16.0; });
}

// ---------------------------------------------------------------------------------------------
// Insert pictures or files, find panel

void EditorExtrasHooks::requestWrite(QMREditorVC &editor, const QUrl &folder, std::function<void(bool)> done)
{
    // A hook may answer later, whereas the plain check calls done before this method returns.
    // Callers have to cope with both.
    if (const auto &hook = shared().requestUserAllowURLCanWrite) {
        hook(editor, folder, std::move(done));
        return;
    }
    done(plainCanWrite(folder));
}

bool EditorExtrasHooks::plainCanWrite(const QUrl &folder)
{
    // A URL that is not a local file gives an empty path here, which does not exist and so counts
    // as not writable.
    const QFileInfo info(folder.toLocalFile());
    return !folder.isEmpty() && info.exists() && info.isWritable();
}

void QMREditorVC::insertPhotoOrFilesAction()
{
    const auto doc = document();
    if (!doc || !m_textView)
        return;
    // The answer may come after the editor is gone, so m_alive is tested before window() is used.
    EditorExtrasHooks::requestWrite(*this, doc->assetSaveToURL(), [this, alive = std::weak_ptr<bool>(m_alive)](bool granted) {
        if (!granted || !alive.lock())
            return;
        auto *panel = new QFileDialog(window(), localizedString("Images/RequestChooseImageFileToInsert"));
        // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setWindowModality(Qt::WindowModal);
        panel->setFileMode(QFileDialog::ExistingFiles);
        panel->setOption(QFileDialog::DontUseNativeDialog);
        panel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
        panel->setLabelText(QFileDialog::Accept, localizedString("Insert"));
        connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList &paths) {
            if (!m_textView || paths.isEmpty())
                return;
            // The position is read when the files are chosen, not when the dialog was opened.
            const qsizetype at = EP::selectedRange(*m_textView).location;
            if (const auto &copy = EditorExtrasHooks::shared().doCopyFilesInLibrary) {
                copy(*this, paths, at, false);
            } else {
                QString links;
                for (const QString &path : paths)
                    links += QStringLiteral("[%1](%2)\n").arg(QFileInfo(path).fileName(),
                                                               QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
                m_textView->qmr_insertTextToCurrentSelectRange(links);
            }
            m_textView->setFocus();
        });
        panel->open();
    });
}

void QMREditorVC::showFindPanelIfNeeded()
{
    if (!m_viewLoaded || !m_textView)
        return;
    // Cleared only once the view is loaded, so a request made too early stays pending.
    m_isNeedShowFindPanel = false;
    m_textView->showFindPanelAndFindNext();
}
