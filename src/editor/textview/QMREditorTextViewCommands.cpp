// The Format and Insert commands of the editor text view: each is one undo step over the editing
// primitives, and a read-only view refuses it without an undo entry.
#include "editor/textview/QMREditorTextView.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/LinkImageDialog.h"
#include "editor/textview/TextLineLookup.h"
#include "editor/textview/UndoStep.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/DateFormatter.h"

#include <QDateTime>
#include <QTextBlock>

#include <functional>

using velto::editor::UndoStep;
using velto::platform::DateFormatter;
namespace primitives = velto::editor::EditingPrimitives;
namespace lines = velto::editor;

namespace {

// The pattern is anchored at the first column and needs the space after the marker: "* a", "+ a"
// and "- a" match, "*a" does not. The hyphen stands last in the character class so that it is a
// literal and not a range. A task line such as "- [ ] a" matches as well, and toggleTaskList
// relies on that by using this pattern for task lines too.
const QString kBulletPattern = QStringLiteral("^[\\*\\+-] .*");
// Any number of digits: "10. x" is a numbered line too.
const QString kOrderedPattern = QStringLiteral("^[0-9]+\\. .*");
// The space after the sign is required, so ">text" does not count as a quoted line here.
const QString kQuotePattern = QStringLiteral("^> .*");
// Six characters long. toggleTaskCheckOrUncheck shifts the selection by this size, so changing the
// prefix keeps that arithmetic right, but the searches for " [ ]" and " [x]" there depend on its
// exact spelling.
const QString kTaskPrefix = QStringLiteral("- [ ] ");
const QString kIndentPadding = QStringLiteral("    ");

// Formats the current local time. The callers choose between date, time or both by passing
// Style::None for the half they do not want.
QString formattedNow(DateFormatter::Style date, DateFormatter::Style time)
{
    const DateFormatter formatter(date, time);
    return formatter.format(QDateTime::currentDateTime());
}

} // namespace

bool QMREditorTextView::performCommandWithTag(int tag)
{
    // This comes before the tag is examined, so the commands below compute their ranges on the
    // complete text. It also runs for a tag that turns out to be unknown.
    needWholeText();
    // The last digit is the header level: 11003 gives 11003 - 11000 = 3. Tag 11007 lies just
    // outside the range and is handled in the switch, because it means level 0, a plain paragraph.
    if (tag >= 11001 && tag <= 11006) {
        convertToHeader(tag - 11000);
        return true;
    }
    // A true result says only that the tag was recognised. A read-only view still returns true
    // although the command changes nothing, and the link and image commands return as soon as
    // their dialog is open.
    switch (tag) {
    case 11007: convertToHeader(0); return true;
    case 11008: toggleStrong(); return true;
    case 11009: toggleEmphasis(); return true;
    case 11010: toggleUnderline(); return true;
    case 11011: toggleStrikethrough(); return true;
    case 11012: toggleLink(); return true;
    case 11013: toggleImage(); return true;
    case 11015: insertHR(); return true;
    case 11018: toggleInlineCode(); return true;
    case 11019: toggleBlockCode(); return true;
    case 11020: toggleComment(); return true;
    case 11022: toggleUnorderedList(); return true;
    case 11023: toggleOrderedList(); return true;
    case 11024: toggleTaskList(); return true;
    case 11025: toggleBlockquote(); return true;
    case 11026: indent(); return true;
    case 11027: unindent(); return true;
    case 11028: insertCurrentDate(); return true;
    case 11029: insertCurrentDateTime(); return true;
    case 11030: insertNewParagraph(); return true;
    case 11051: toggleInlineMath(); return true;
    case 11052: toggleBlockMath(); return true;
    case 12018: insertCurrentTime(); return true;
    case 3010: insertCommentReadMore(); return true;
    default: return false;
    }
}

void QMREditorTextView::convertToHeader(int level)
{
    UndoStep step(*this);
    if (step.accepted())
        primitives::makeHeaderForSelectedLinesWithLevel(*this, qBound(0, level, 6));
}

// Generates one command per marker pair. It is a macro because QStringLiteral accepts only string
// literals, so the markers could not be passed to it as function arguments. The block variants
// start their suffix with a line break to put the closing fence on a line of its own.
#define VELTO_MARKUP_COMMAND(name, prefix, suffix)                                  \
    void QMREditorTextView::name()                                                  \
    {                                                                               \
        UndoStep step(*this);                                                       \
        if (step.accepted())                                                        \
            primitives::toggleForMarkupPrefix(*this, QStringLiteral(prefix), QStringLiteral(suffix)); \
    }
VELTO_MARKUP_COMMAND(toggleStrong, "**", "**")
VELTO_MARKUP_COMMAND(toggleEmphasis, "*", "*")
VELTO_MARKUP_COMMAND(toggleUnderline, "<u>", "</u>")
VELTO_MARKUP_COMMAND(toggleStrikethrough, "~~", "~~")
VELTO_MARKUP_COMMAND(toggleInlineCode, "`", "`")
VELTO_MARKUP_COMMAND(toggleBlockCode, "```", "\n```")
VELTO_MARKUP_COMMAND(toggleComment, "<!--", "-->")
VELTO_MARKUP_COMMAND(toggleInlineMath, "``", "``")
VELTO_MARKUP_COMMAND(toggleBlockMath, "```math", "\n```")
VELTO_MARKUP_COMMAND(toggleHighlight, "==", "==")
#undef VELTO_MARKUP_COMMAND

namespace {

// The list toggles: a caret at a line start types the marker; a caret on a line that begins with
// the marker takes it off; anything else toggles the selected lines.
void toggleList(QMREditorTextView &view, const QString &marker, const QString &pattern)
{
    // This test has to come first: with the caret at a line start the marker is typed even when
    // the line already begins with one.
    if (primitives::checkTextViewCurrentSelectRangeIsFirstRow(view)) {
        view.qmr_insertTextToCurrentSelectRange(marker);
        return;
    }
    // A true result means the call has already dealt with the marker, so the toggle below must not
    // run on the same line again.
    if (primitives::checkTextViewCurrentSelectRangeIsString(view, marker, true))
        return;
    primitives::toggleBlockWithPattern(view, pattern, marker);
}

} // namespace

void QMREditorTextView::toggleUnorderedList()
{
    UndoStep step(*this);
    if (step.accepted())
        toggleList(*this, QStringLiteral("* "), kBulletPattern);
}

void QMREditorTextView::toggleOrderedList()
{
    UndoStep step(*this);
    if (step.accepted())
        toggleList(*this, QStringLiteral("1. "), kOrderedPattern);
}

void QMREditorTextView::toggleTaskList()
{
    UndoStep step(*this);
    if (!step.accepted())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    const QTextBlock block = document()->findBlock(int(selection.location));
    const qsizetype lineStart = block.position();
    const QString lineText = block.text();
    // A plain bullet becomes a task in two stages: its old marker is removed here, then control
    // falls through to the code below, which adds the task prefix. With the caret at the end, "*
    // milk" first becomes "milk" and then "- [ ] milk". A line that already has a box skips this
    // stage, since its marker and box are toggled together below.
    if (currentLineListItemTypeWithRange(selection) == 2 && !lineText.contains(QLatin1String("[ ]"))
        && !lineText.contains(QLatin1String("[x]"))) {
        if (selection.length == 0) {
            // The bullet marker of the caret's line goes, also with the caret at its very start.
            const qsizetype markerStart
                = lineStart + lines::locationOfFirstNonWhitespaceCharacterInLineBefore(lineText, lineText.size());
            primitives::myInsertText(*this, QString(), {markerStart, 2});
            // The caret follows the two removed characters. For a line starting at 10 with its
            // marker at 12, a caret at 15 moves to 13, one at 13 (inside the marker) goes to 12,
            // and one at 11 stays. It never ends up before the line start, which matters because
            // the next check looks at where the caret is.
            const qsizetype caret = selection.location >= markerStart + 2 ? selection.location - 2
                                                                           : qMax(lineStart, qMin(selection.location, markerStart));
            primitives::setSelectedRange(*this, {caret, 0});
        } else {
            primitives::toggleBlockWithPattern(*this, kBulletPattern, QStringLiteral("* "));
        }
    }
    // This reads the selection afresh, after any bullet was removed above, so the saved selection
    // must not be used from here on.
    if (primitives::checkTextViewCurrentSelectRangeIsFirstRow(*this))
        qmr_insertTextToCurrentSelectRange(kTaskPrefix);
    else
        primitives::toggleBlockWithPattern(*this, kBulletPattern, kTaskPrefix);
}

void QMREditorTextView::toggleBlockquote()
{
    UndoStep step(*this);
    if (!step.accepted())
        return;
    // Only a real selection is toggled. With a bare caret the marker is inserted right where the
    // caret stands, even in the middle of a line, and repeating the command adds another one.
    const TextRange selection = primitives::selectedRange(*this);
    if (selection.length > 0) {
        primitives::toggleBlockWithPattern(*this, kQuotePattern, QStringLiteral("> "));
        return;
    }
    primitives::myInsertText(*this, QStringLiteral("> "), selection);
    primitives::setSelectedRange(*this, {selection.location + 2, 0});
}

namespace {

// Changes the indentation of the selected lines; a numbered item that moved is then numbered
// within its new level, reading the rewritten lines from what the change made of them.
void reindent(QMREditorTextView &view, const std::function<void(primitives::RewrittenLines *)> &change)
{
    // The step is opened around both the indentation and the renumbering, so one undo takes back
    // the two together.
    UndoStep step(view);
    if (!step.accepted())
        return;
    primitives::RewrittenLines rewritten;
    change(&rewritten);
    // The selection is read after the change because the padding has moved it. Only its first line
    // decides whether renumbering runs, so a selection that begins on a bullet or on plain text
    // leaves the numbers alone.
    if (view.currentLineListItemTypeWithRange(primitives::selectedRange(view)) == 1)
        view.processOrderListItem(rewritten);
}

} // namespace

void QMREditorTextView::indent()
{
    reindent(*this, [this](primitives::RewrittenLines *rewritten) {
        primitives::indentSelectedLinesWithPadding(*this, kIndentPadding, rewritten);
    });
}

void QMREditorTextView::unindent()
{
    reindent(*this, [this](primitives::RewrittenLines *rewritten) { primitives::unindentSelectedLines(*this, rewritten); });
}

void QMREditorTextView::toggleTaskCheckOrUncheck()
{
    UndoStep step(*this);
    if (!step.accepted())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    // A selection across several lines is handed to toggleTaskList, which opens its own UndoStep
    // inside this one. Only a selection within one line reaches the box handling below.
    if (selection.length > 0 && primitives::textInRange(*this, selection).contains(u'\n')) {
        toggleTaskList();
        return;
    }
    const TextRange line = primitives::lineRangeForRange(*this, selection);
    const QString lineText = primitives::textInRange(*this, line);
    // The match starts at the space before the bracket, so the character to swap is two further
    // on. In "- [ ] buy" the match is at 1 and the blank inside the box at 3. One character
    // replaces one, so the old selection is still valid and can be put back unchanged.
    if (const qsizetype open = lineText.indexOf(QLatin1String(" [ ]")); open >= 0) {
        primitives::replaceText(*this, QStringLiteral("x"), {line.location + open + 2, 1});
        primitives::setSelectedRange(*this, selection);
    } else if (const qsizetype checked = lineText.indexOf(QLatin1String(" [x]")); checked >= 0) {
        primitives::replaceText(*this, QStringLiteral(" "), {line.location + checked + 2, 1});
        primitives::setSelectedRange(*this, selection);
    } else {
        // A line without a box gets the prefix at its very start, in front of any indentation or
        // marker, and the selection moves right by the same six characters so that it covers the
        // same text.
        primitives::replaceText(*this, kTaskPrefix, {line.location, 0});
        primitives::setSelectedRange(*this, {selection.location + kTaskPrefix.size(), selection.length});
    }
}

void QMREditorTextView::insertNewParagraph()
{
    UndoStep step(*this);
    if (!step.accepted())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    const QTextBlock block = document()->findBlock(int(selection.location));
    // A block's length includes its separator, so a length of 1 means an empty line. One line
    // break is enough there; elsewhere two are needed to leave a blank line between the
    // paragraphs.
    if (selection.length == 0 && block.length() == 1) {
        primitives::insertText(*this, QStringLiteral("\n"));
        return;
    }
    const QTextBlock last = document()->findBlock(int(selection.end()));
    // The separator is subtracted to land just after the last visible character: a block at 10
    // holding "abc" has length 4, which gives 13. Collapsing the selection to this point before
    // inserting keeps the selected text from being replaced.
    const qsizetype lineEnd = last.position() + last.length() - 1;
    primitives::setSelectedRange(*this, {lineEnd, 0});
    primitives::insertText(*this, QStringLiteral("\n\n"));
}

void QMREditorTextView::insertInOneStep(const QString &text)
{
    UndoStep step(*this);
    if (step.accepted())
        qmr_insertTextToCurrentSelectRange(text);
}

void QMREditorTextView::insertHR()
{
    insertInOneStep(QStringLiteral("\n-------\n"));
}

void QMREditorTextView::insertCommentReadMore()
{
    insertInOneStep(QStringLiteral("\n<!-- more -->\n"));
}

void QMREditorTextView::insertEntity(const QString &entity)
{
    insertInOneStep(entity);
}

void QMREditorTextView::insertCurrentDate()
{
    insertInOneStep(formattedNow(DateFormatter::Style::Medium, DateFormatter::Style::None));
}

void QMREditorTextView::insertCurrentDateTime()
{
    insertInOneStep(formattedNow(DateFormatter::Style::Medium, DateFormatter::Style::Medium));
}

void QMREditorTextView::insertCurrentTime()
{
    insertInOneStep(formattedNow(DateFormatter::Style::None, DateFormatter::Style::Medium));
}

void QMREditorTextView::insertCurrentDateQuickNoteFormater()
{
    const DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm:ss aa"));
    insertInOneStep(formatter.format(QDateTime::currentDateTime()));
}

void QMREditorTextView::toggleLink()
{
    insertImageOrLinkAction(false);
}

void QMREditorTextView::toggleImage()
{
    insertImageOrLinkAction(true);
}

void QMREditorTextView::insertImageOrLinkAction(bool image)
{
    // No UndoStep is open while the dialog is up, so read-only is tested here, and cancelling
    // leaves no undo entry. insertImageOrLink opens the step later and checks again.
    if (isReadOnly())
        return;
    const TextRange selection = primitives::selectedRange(*this);
    const QString selected = primitives::textInRange(*this, selection);
    auto *dialog = new LinkImageDialog(image, selected, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The selection is captured by value, so the text goes to the range that was selected when the
    // dialog opened, wherever the caret is by then. Passing the view as context drops the
    // connection if the view is destroyed first.
    connect(dialog, &QDialog::accepted, this, [this, dialog, image, selection] {
        insertImageOrLink(image, selection, dialog->address(), dialog->title());
    });
    // open() returns at once, so the dialog must live on the heap; WA_DeleteOnClose disposes of it
    // after it closes.
    dialog->open();
}

void QMREditorTextView::insertImageOrLink(bool image, TextRange range, const QString &address, const QString &title)
{
    UndoStep step(*this);
    if (!step.accepted())
        return;
    // An address that does not decode (a lone "%") is encoded as it stands.
    const QString encoded = qmr::string::stringByURLDecodeFirstAndEncodeIt(address)
                                .value_or(qmr::string::stringByFullURLEncodeString(address));
    // Both values go into a single arg() call, which replaces the placeholders in one pass.
    // Chained calls would treat a "%1" or "%2" in the title, or an escape such as "%20" in the
    // encoded address, as a placeholder.
    const QString markdown = image ? QStringLiteral("![%1](%2)\n").arg(title, encoded)
                                   : QStringLiteral("[%1](%2)").arg(title, encoded);
    primitives::myInsertText(*this, markdown, range);
    // The caret goes behind the inserted text: "[a](b)" is 6 characters, so over a range at 5 it
    // lands at 11. For an image the trailing line break is counted, which puts the caret on the
    // following line.
    primitives::setSelectedRange(*this, {range.location + markdown.size(), 0});
}
