/*
 * The default answers leave Tab, Return and Backspace to the text view: each question says true,
 * which doCommandBySelector() negates into false, "not handled". An override that did the work
 * itself answers false and so comes out as true.
 */
#include "editor/textview/QMREditorTextViewDelegate.h"

#include "editor/textview/QMREditorTextView.h"

bool QMREditorTextViewDelegate::textViewShouldInsertTab(QMREditorTextView *)
{
    return true;
}

bool QMREditorTextViewDelegate::textViewShouldInsertNewline(QMREditorTextView *)
{
    return true;
}

bool QMREditorTextViewDelegate::textViewShouldDeleteBackward(QMREditorTextView *)
{
    return true;
}

bool QMREditorTextViewDelegate::doCommandBySelector(QMREditorTextView *textView, const QString &selector)
{
    if (selector == QLatin1String("insertTab:"))
        return !textViewShouldInsertTab(textView);
    if (selector == QLatin1String("insertNewline:"))
        return !textViewShouldInsertNewline(textView);
    if (selector == QLatin1String("deleteBackward:"))
        return !textViewShouldDeleteBackward(textView);
    if (selector == QLatin1String("insertLineBreak:") || selector == QLatin1String("insertContainerBreak:")
        || selector == QLatin1String("insertParagraphSeparator:")) {
        // This branch asks no question, and its true keeps the view from adding a second break.
        textView->insertNewline();
        return true;
    }
    return false;
}

QMenu *QMREditorTextViewDelegate::textViewMenuForEvent(QMREditorTextView *, QMenu *proposed, qsizetype)
{
    return proposed;
}
