#pragma once

#include <QString>
#include <QtGlobal>

class QMenu;

class QMREditorTextView;

// What the editor decides for the keys the text view hands over (Tab, Return, Shift+Return and
// Backspace). The text view sends each key as a command name ("insertTab:", "insertNewline:",
// "insertLineBreak:", "deleteBackward:") to doCommandBySelector(); true means the delegate handled
// the key, false lets the text view do its own default (a tab character, a line break, deleting
// the selection or the character before the caret).
//
// The default routing below asks the three textViewShould… questions, which answer true when the
// text view is to do its default and false when the delegate did the work; an editor overrides
// those. Without a delegate the text view does its defaults.
class QMREditorTextViewDelegate
{
public:
    virtual ~QMREditorTextViewDelegate() = default;

    virtual bool textViewShouldInsertTab(QMREditorTextView *textView);
    virtual bool textViewShouldInsertNewline(QMREditorTextView *textView);
    virtual bool textViewShouldDeleteBackward(QMREditorTextView *textView);

    // "insertTab:", "insertNewline:" and "deleteBackward:" go to the questions above; the
    // line-break commands ("insertLineBreak:", "insertContainerBreak:",
    // "insertParagraphSeparator:") insert a plain line break without list or quote continuation;
    // anything else is not handled.
    virtual bool doCommandBySelector(QMREditorTextView *textView, const QString &selector);

    // The context menu for a click at a character index: `proposed` is the view's own menu (its
    // spelling items first, their object names ending in "SpellingFromMenu:"). The answer is the
    // menu to show: `proposed`, another one, or null for no menu at all.
    virtual QMenu *textViewMenuForEvent(QMREditorTextView *textView, QMenu *proposed, qsizetype index);
};
