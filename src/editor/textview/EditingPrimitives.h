#pragma once

#include "platform/IcuRegex.h"

#include <QRect>
#include <QString>

#include <vector>

class QPlainTextEdit;

namespace velto::editor {

using velto::platform::TextRange;

// The Markdown editing primitives of every plain-text editor: tab stops, indentation, inline
// markup, line prefixes and headers. Each works on the view's text and selection, edits through
// the one edit path below (so the change is checked, undoable and announced like typing) and
// then places the selection. Positions are UTF-16 indices of the document's text, in which every
// block separator is one line feed.
//
// A primitive called on its own is not grouped; the commands of the editor text view wrap each
// command in one UndoStep.
namespace EditingPrimitives {

// ---- text and selection ------------------------------------------------------------------------

// The document's text with its block separators as line feeds (no other character changed).
// A copy of the whole text: the primitives read only the lines they touch (below).
QString text(const QPlainTextEdit &edit);
qsizetype textLength(const QPlainTextEdit &edit);
// The text of a range (clamped into the text), block separators as line feeds.
QString textInRange(const QPlainTextEdit &edit, TextRange range);
// The character at a position, a line feed for a block separator, a null character outside.
QChar characterAt(const QPlainTextEdit &edit, qsizetype position);
// The whole lines (blocks) a range touches, each with its line feed; an empty range at the end
// of a text that ends with a line feed is the empty last line.
TextRange lineRangeForRange(const QPlainTextEdit &edit, TextRange range);
TextRange selectedRange(const QPlainTextEdit &edit);
// Selects the range, clamped into the text (a negative length collapses it at its start).
void setSelectedRange(QPlainTextEdit &edit, TextRange range);

// ---- the edit path -----------------------------------------------------------------------------

// The one edit function: refuses in a read-only view and when the view's change check refuses,
// replaces the range (no character format of its own: the highlighter's layout formats colour
// the text), announces the change and answers whether it was made. The selection is left where
// the document's cursor rules put it.
bool changeText(QPlainTextEdit &edit, TextRange range, const QString &replacement);
// A change of a few characters: the `cut` characters at `location` become `insert`.
struct SpotChange {
    qsizetype location = 0;
    qsizetype cut = 0;
    QString insert;
};
// Many small changes as changeText makes one each, with every range checked before the first is
// made (a refusal leaves the text as it was) and one notice: `changes` in text order, apart from
// each other, at positions of the text as it is. They are made from the last up through one
// cursor, so a change over every line of a long text costs about the document's own edits.
bool changeSpots(QPlainTextEdit &edit, const std::vector<SpotChange> &changes);

// The names the commands use; all reach changeText. Text carries no character attributes here,
// so the plain and the attributed insertion are one operation.
void insertStringWithDefaultFontAttribute(QPlainTextEdit &edit, const QString &string, TextRange range);
void myInsertText(QPlainTextEdit &edit, const QString &string, TextRange range);
void replaceText(QPlainTextEdit &edit, const QString &string, TextRange range);
// The bare pair: the change check with its answer dropped (it goes by the range; the replacement
// is not looked at), and the replacement without the check and without the notice. Qt cannot edit outside undo without clearing the stack, so the bare
// replacement is undoable too; it still refuses in a read-only view.
void myShouldChangeTextInRange(QPlainTextEdit &edit, TextRange range, const QString &replacement);
void myReplaceCharactersInRange(QPlainTextEdit &edit, TextRange range, const QString &replacement);
// Typing insertion: replaces the selection and leaves the caret after the text.
void insertText(QPlainTextEdit &edit, const QString &string);

// ---- the primitives ----------------------------------------------------------------------------

// Spaces up to the next tab stop (every 4 columns).
void insertSpacesForTab(QPlainTextEdit &edit);
// Backspace over indentation: with at least 2 spaces (and only spaces) before the caret on its
// line, deletes back to the previous tab stop; answers whether it deleted.
bool unindentForSpacesBefore(QPlainTextEdit &edit, qsizetype caret);
bool substringInRangeIsSurroundedBy(const QString &text, TextRange range, const QString &prefix,
                                    const QString &suffix);
// Adds the markup around the selection, or removes it when the selection already carries it;
// answers true when it added.
bool toggleForMarkupPrefix(QPlainTextEdit &edit, const QString &prefix, const QString &suffix);
// Removes the prefix of every selected line when all non-empty lines match the pattern (each
// line losing only the marker it carries), else puts the prefix in front of every line ("1. "
// numbers them).
void toggleBlockWithPattern(QPlainTextEdit &edit, const QString &pattern, const QString &prefix);
// "k. " for item k; `longerBy` receives how many characters it is longer than "1. ".
QString generateOrderListPrefix(qsizetype lineCount, qsizetype index, qsizetype *longerBy);
// Lines a command has just rewritten, as they now stand in the text: where the first starts and
// their text. A step that follows in the same command and reads these lines (renumbering the
// list they are in) takes them from here instead of reading the document again.
struct RewrittenLines {
    qsizetype location = -1;
    QString text;
    bool isKnown() const { return location >= 0; }
};

// Both fill `rewritten`, when given, only when they changed a line.
void indentSelectedLinesWithPadding(QPlainTextEdit &edit, const QString &padding, RewrittenLines *rewritten = nullptr);
void unindentSelectedLines(QPlainTextEdit &edit, RewrittenLines *rewritten = nullptr);
bool checkTextViewCurrentSelectRangeIsFirstRow(const QPlainTextEdit &edit);
bool checkTextViewCurrentSelectRangeIsString(QPlainTextEdit &edit, const QString &string, bool remove);
bool preCheckTextViewIsMakeHeaderWithLevel(QPlainTextEdit &edit, int level);
void makeHeaderForSelectedLinesWithLevel(QPlainTextEdit &edit, int level);

// ---- view forwards -----------------------------------------------------------------------------

// The characters of the blocks that are at least partly visible; {0, 0} when nothing is laid out.
TextRange theVisibleCharRange(const QPlainTextEdit &edit);
// Whether an input method is composing in the caret's block.
bool qmr_hasMarkedText(const QPlainTextEdit &edit);
QRect qmr_visibleRect(const QPlainTextEdit &edit);
// Qt has one selection: the list holds it alone.
QList<TextRange> qmr_selectedRanges(const QPlainTextEdit &edit);

} // namespace EditingPrimitives
} // namespace velto::editor
