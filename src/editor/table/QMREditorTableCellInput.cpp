/*
 * Turns a cell's key presses into calls on its m_vc and measures the cell's text so that the grid
 * can be sized. commandForKey maps a key to a member function pointer: event uses it to claim the
 * key at the ShortcutOverride stage, and keyPressEvent uses it again to run the command, so both
 * agree on which keys count. Typing is reported to m_vc too. The focus events keep
 * m_isCurrentFocus, which the table controller reads to find the cell being edited.
 */
#include "editor/table/QMREditorTableCellInput.h"

#include "editor/table/QMREditorTableEditVCInfo.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTextOption>

namespace {

using Command = void (QMREditorTableEditVCInfo::*)();

// Room the layout of a text needs within the bounds, as the field lays it out (wrapping by words).
QSizeF neededSize(const QFont &font, const QString &text, const QSizeF &bounds)
{
    const QFontMetricsF metrics(font);
    // An empty text is measured as one space, so an empty cell still has the height of a line.
    return metrics.boundingRect(QRectF(QPointF(0, 0), bounds), Qt::TextWordWrap, text.isEmpty() ? QStringLiteral(" ") : text)
        .size();
}

} // namespace

QMREditorTableCellInput::QMREditorTableCellInput(QWidget *parent)
    : QPlainTextEdit(parent)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(kFontSize);
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setViewportMargins(int(Padding_LeftRight), int(Padding_TopBottom), int(Padding_LeftRight), int(Padding_TopBottom));
    setFocusPolicy(Qt::StrongFocus);
    // A field has no controller until the layout adopts it, so filling a new cell with text
    // triggers no layout.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_vc)
            m_vc->upateTableLayoutOnly();
    });
}

void QMREditorTableCellInput::setStringValue(const QString &text)
{
    // Setting an equal text would still reset the cursor and the undo history and emit
    // textChanged.
    if (text != toPlainText())
        setPlainText(text);
}

void QMREditorTableCellInput::setAlignment(int alignment)
{
    m_alignment = alignment;
    QTextOption option = document()->defaultTextOption();
    switch (alignment) {
    case 0:
        // AlignAbsolute keeps left at the left in right-to-left text too; the natural case below
        // follows the text direction instead.
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        break;
    case 1:
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        break;
    case 2:
        option.setAlignment(Qt::AlignHCenter);
        break;
    default:
        option.setAlignment(Qt::AlignLeading);
        break;
    }
    document()->setDefaultTextOption(option);
}

double QMREditorTableCellInput::contentActureWidth() const
{
    // A text 20 wide gives 40 + 12 = 52, one 100 wide gives 112.
    return qMax(neededSize(font(), toPlainText(), QSizeF(99999, 22)).width(), 40.0) + 12;
}

double QMREditorTableCellInput::contentActureHeightByMaxWidth() const
{
    // 146 lies within the 152 points that a column of 160 leaves between the side paddings of 4.
    return neededSize(font(), toPlainText(), QSizeF(146, 1e7)).height();
}

Command QMREditorTableCellInput::commandForKey(const QKeyEvent &event)
{
    Qt::KeyboardModifiers modifiers = event.modifiers();
    // The keypad's Enter always carries the keypad flag here; it is the same key as Return.
    if (event.key() == Qt::Key_Enter)
        modifiers &= ~Qt::KeypadModifier;
    // The comparison is exact: Ctrl+Shift+K is no command and goes on to the field.
    if (modifiers != Qt::ControlModifier)
        return nullptr;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return &QMREditorTableEditVCInfo::insertMarkdown;
    case Qt::Key_BracketLeft:
        return &QMREditorTableEditVCInfo::removeRow;
    case Qt::Key_BracketRight:
        return &QMREditorTableEditVCInfo::removeCol;
    case Qt::Key_I:
        return &QMREditorTableEditVCInfo::addNewCol;
    case Qt::Key_U:
        return &QMREditorTableEditVCInfo::addNewRow;
    case Qt::Key_J:
        return &QMREditorTableEditVCInfo::alignmentLeft;
    case Qt::Key_K:
        return &QMREditorTableEditVCInfo::alignmentCenter;
    case Qt::Key_L:
        return &QMREditorTableEditVCInfo::alignmentRight;
    default:
        return nullptr;
    }
}

bool QMREditorTableCellInput::event(QEvent *event)
{
    // Claiming the key here keeps it from window shortcuts; keyPressEvent then runs the command
    // before the field's own bindings (Ctrl+K would delete to the end of the line).
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (commandForKey(*key) || (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void QMREditorTableCellInput::keyPressEvent(QKeyEvent *event)
{
    if (const Command command = commandForKey(*event)) {
        // The key is consumed even without a controller.
        event->accept();
        if (m_vc)
            (m_vc->*command)();
        // Nothing of the field is touched after the command, which may have taken this field out
        // of the grid and cleared m_vc.
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (m_vc)
            m_vc->closeVC();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void QMREditorTableCellInput::focusInEvent(QFocusEvent *event)
{
    m_isCurrentFocus = true;
    QPlainTextEdit::focusInEvent(event);
}

void QMREditorTableCellInput::focusOutEvent(QFocusEvent *event)
{
    // Another window or a popup such as the context menu takes the focus only for a while, so the
    // cell still counts as the one being edited.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_isCurrentFocus = false;
    QPlainTextEdit::focusOutEvent(event);
}

bool QMREditorTableCellInput::focusNextPrevChild(bool next)
{
    QMREditorTableCellInput *target = m_nextKeyView;
    if (!next) {
        // The field whose next key view this one is.
        for (QMREditorTableCellInput *field = m_nextKeyView; field && field != this; field = field->nextKeyView())
            target = field;
    }
    if (!target)
        return QPlainTextEdit::focusNextPrevChild(next);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
