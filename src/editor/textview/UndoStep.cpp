#include "editor/textview/UndoStep.h"

#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/TextChangeClient.h"

#include <QAbstractUndoItem>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>

namespace velto::editor {

namespace {

constexpr const char *kPendingSelection = "veltoPendingSelection";

// The innermost open step; commands run on the main thread only, one at a time.
UndoStep *s_openStep = nullptr;

// Rides in the document's undo stack inside a step's edit block. Undo walks the block backwards,
// so the item added first restores the selection after the text is back; redo walks forwards,
// so the item added last restores the selection after the command.
class SelectionUndoItem : public QAbstractUndoItem
{
public:
    enum class When { Undo, Redo };

    SelectionUndoItem(QPlainTextEdit &edit, TextRange selection, When when)
        : m_edit(&edit)
        , m_selection(selection)
        , m_when(when)
    {
    }

    void undo() override
    {
        if (m_when == When::Undo)
            restore();
    }
    void redo() override
    {
        if (m_when == When::Redo)
            restore();
    }

private:
    // The document puts the view's cursor at the undone edit after the last item of the block
    // has run, so the selection is only noted here and placed once the undo has finished: at
    // once by a view that wraps its undo (QMREditorTextView), else from the event loop.
    void restore()
    {
        if (!m_edit)
            return;
        m_edit->setProperty(kPendingSelection, QVariant::fromValue(QPoint(int(m_selection.location), int(m_selection.length))));
        QTimer::singleShot(0, m_edit, [edit = m_edit] {
            if (edit)
                UndoStep::applyPendingSelection(*edit);
        });
    }

    QPointer<QPlainTextEdit> m_edit;
    TextRange m_selection;
    When m_when;
};

} // namespace

UndoStep::UndoStep(QPlainTextEdit &edit)
    : m_edit(edit)
    , m_outer(s_openStep)
{
    m_accepted = !edit.isReadOnly();
    if (!m_accepted)
        return;
    if (m_outer && &m_outer->m_edit == &edit)
        return; // joins the outer step
    m_selectionBefore = EditingPrimitives::selectedRange(edit);
    m_blockCursor = QTextCursor(edit.document());
    m_blockCursor.beginEditBlock();
    s_openStep = this;
}

UndoStep::~UndoStep()
{
    if (s_openStep != this)
        return;
    if (m_edited) {
        m_edit.document()->appendUndoItem(new SelectionUndoItem(
            m_edit, EditingPrimitives::selectedRange(m_edit), SelectionUndoItem::When::Redo));
    }
    m_blockCursor.endEditBlock();
    s_openStep = m_outer;
    if (auto *client = dynamic_cast<TextChangeClient *>(&m_edit))
        client->editGroupEnded();
}

bool UndoStep::isOpenOn(const QPlainTextEdit &edit)
{
    for (const UndoStep *step = s_openStep; step; step = step->m_outer) {
        if (&step->m_edit == &edit)
            return true;
    }
    return false;
}

void UndoStep::applyPendingSelection(QPlainTextEdit &edit)
{
    const QVariant pending = edit.property(kPendingSelection);
    if (!pending.isValid())
        return;
    edit.setProperty(kPendingSelection, QVariant());
    const QPoint selection = pending.toPoint();
    EditingPrimitives::setSelectedRange(edit, {selection.x(), selection.y()});
}

void UndoStep::aboutToEdit(QPlainTextEdit &edit)
{
    UndoStep *step = s_openStep;
    if (!step || &step->m_edit != &edit || step->m_edited)
        return;
    step->m_edited = true;
    edit.document()->appendUndoItem(
        new SelectionUndoItem(edit, step->m_selectionBefore, SelectionUndoItem::When::Undo));
}

} // namespace velto::editor
