#pragma once

#include "platform/IcuRegex.h"

#include <QPointer>
#include <QTextCursor>

class QPlainTextEdit;

namespace velto::editor {

using velto::platform::TextRange;

// One command as one undo step: every edit made while the step is open joins one edit block of
// the document, and undoing it brings back the text and the selection from before the command
// (redoing, the selection after it). A step in which nothing was edited leaves no undo entry.
//
// Steps nest: an inner step on the same view joins the outer one. A read-only view refuses the
// command: accepted() is false and the caller does nothing.
class UndoStep
{
public:
    explicit UndoStep(QPlainTextEdit &edit);
    ~UndoStep();
    UndoStep(const UndoStep &) = delete;
    UndoStep &operator=(const UndoStep &) = delete;

    bool accepted() const { return m_accepted; }

    // Called by the edit path before each change: the first change of the outermost open step
    // on `edit` records the selection to restore on undo.
    static void aboutToEdit(QPlainTextEdit &edit);
    // Whether a step is open on the view.
    static bool isOpenOn(const QPlainTextEdit &edit);
    // Places the selection an undo or redo of a step noted; the view calls it right after
    // QPlainTextEdit::undo() and redo(), the event loop does otherwise.
    static void applyPendingSelection(QPlainTextEdit &edit);

private:
    QPlainTextEdit &m_edit;
    QTextCursor m_blockCursor;
    UndoStep *m_outer = nullptr;
    TextRange m_selectionBefore;
    bool m_accepted = false;
    bool m_edited = false;
};

} // namespace velto::editor
