/*
 * Turns keys, clicks and drags on a one-column list into notifications and hook calls, and leaves
 * their meaning to the receivers. A drag starts in startDrag, which gets its data from the
 * dragData hook and waits in exec. The enter, move and drop handlers turn the pointer position
 * into a row and ask dropAbove, with perform true only for the drop itself. The move handler also
 * stores the indicator row, which paintEvent draws as a line and the leave and drop handlers
 * clear. Hooks that are not set are skipped, so they can be installed after construction.
 */
#include "library_window/list/QMRTableView.h"

#include "window/QMRBaseWindowController.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>

QMRTableView::QMRTableView(velto::platform::NotificationCenter &center, QWidget *parent)
    : QListView(parent)
    , m_center(center)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    // Qt's own indicator is off because paintEvent draws one that marks the gap above a row.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void QMRTableView::post(const QString &name)
{
    m_center.post(name, notificationSender());
}

bool QMRTableView::isSelectableRow(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return false;
    return model()->flags(model()->index(row, 0)) & Qt::ItemIsSelectable;
}

bool QMRTableView::event(QEvent *event)
{
    // Tab and Shift+Tab are the list's own keys, not focus moves between widgets.
    if (event->type() == QEvent::KeyPress) {
        // This has to happen before QWidget::event, which tries to move the focus on Tab before it
        // calls keyPressEvent.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QListView::event(event);
}

void QMRTableView::keyPressEvent(QKeyEvent *event)
{
    // Keys on the numeric keypad carry KeypadModifier. Without the mask, Delete pressed there
    // would fail the NoModifier test below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool hasSelection = selectionModel() && selectionModel()->hasSelection();
    switch (event->key()) {
    case Qt::Key_Delete:
        if (modifiers == Qt::NoModifier && hasSelection) {
            post(kQMRTableViewDeleteKeyDidPressNotification);
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (modifiers == Qt::ControlModifier && hasSelection) {
            post(kQMRTableViewDeleteKeyDidPressNotification);
            return;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        post(kQMRTableViewTabKeyDownNotification);
        return;
    case Qt::Key_Left:
        post(kQMRTableViewLeftKeyDownNotification);
        return;
    case Qt::Key_Right:
        post(kQMRTableViewRightKeyDownNotification);
        return;
    // Up and Down break instead of returning, because QListView::keyPressEvent must still move the
    // selection. The notification goes out before that move.
    case Qt::Key_Up:
        post(kQMRTableViewUpKeyDownNotification);
        break;
    case Qt::Key_Down:
        post(kQMRTableViewDownKeyDownNotification);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        post(kQMRTableViewEnterKeyDownNotification);
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void QMRTableView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_clickedRow = index.isValid() ? index.row() : -1;
    // A click on a header neither selects it nor clears the selection; a right click leaves the
    // selection as it is (the context menu acts on the clicked row when it lies outside it).
    if ((index.isValid() && !isSelectableRow(index.row())) || event->button() == Qt::RightButton)
        return;
    // Read before the base class handles the press, since that call may change the selection. If
    // row 4 alone is selected, a plain left click on 4 stores 4; a click on 5, or one with Ctrl,
    // stores -1.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    m_pressedSoleSelectedRow = index.isValid() && event->button() == Qt::LeftButton
                                       && event->modifiers() == Qt::NoModifier && selected.size() == 1
                                       && selected.first().row() == index.row()
                                   ? index.row()
                                   : -1;
    QListView::mousePressEvent(event);
}

void QMRTableView::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken and reset before the hook runs, so one press leads to at most one call. A release over
    // another row makes none.
    const int row = m_pressedSoleSelectedRow;
    m_pressedSoleSelectedRow = -1;
    QListView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (row >= 0 && index.isValid() && index.row() == row && selectedRowClickedAgain)
        selectedRowClickedAgain(row);
}

void QMRTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Qt sends the second press of a double click here and not to mousePressEvent, so the clicked
    // row is recorded in both places.
    m_clickedRow = index.isValid() ? index.row() : -1;
    if (index.isValid() && !isSelectableRow(index.row()))
        return;
    QListView::mouseDoubleClickEvent(event);
}

QModelIndex QMRTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    QModelIndex next = QListView::moveCursor(cursorAction, modifiers);
    if (!model() || !next.isValid() || isSelectableRow(next.row()))
        return next;
    // Walk on in the direction of the move until a selectable row; none: stay.
    const bool up = current.isValid() ? next.row() < current.row()
                                      : (cursorAction == MoveUp || cursorAction == MovePageUp || cursorAction == MovePrevious);
    // Home and End start at the edge and search inwards. With headers at rows 0 and 3, Up from 4
    // proposes 3 and ends on 2. Up from 1 proposes 0, runs off the list and stays on 1, while Home
    // goes on to 1.
    const int step = cursorAction == MoveHome ? 1 : (cursorAction == MoveEnd ? -1 : (up ? -1 : 1));
    for (int row = next.row() + step; row >= 0 && row < model()->rowCount(); row += step)
        if (isSelectableRow(row))
            return model()->index(row, 0);
    return current.isValid() && isSelectableRow(current.row()) ? current : QModelIndex();
}

void QMRTableView::startDrag(Qt::DropActions)
{
    if (!dragData || !selectionModel())
        return;
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    // The selection model promises no order, so the rows are sorted to reach the hook from top to
    // bottom.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty())
        return;
    QMimeData *data = dragData(rows);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // Blocks until the drop or a cancel, so dragEnded runs after any drop in this view was
    // handled. The resulting action is ignored: no rows are removed here after a move, as changing
    // them is left to the dropAbove hook.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    m_dropIndicatorRow = -1;
    if (dragEnded)
        dragEnded();
    viewport()->update();
}

int QMRTableView::dropRowAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : (model() ? model()->rowCount() : 0);
}

void QMRTableView::dragEnterEvent(QDragEnterEvent *event)
{
    const int row = dropRowAt(event->position().toPoint());
    if (dropAbove && dropAbove(*event, row, false)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void QMRTableView::dragMoveEvent(QDragMoveEvent *event)
{
    const int row = dropRowAt(event->position().toPoint());
    if (dropAbove && dropAbove(*event, row, false)) {
        m_dropIndicatorRow = row;
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        m_dropIndicatorRow = -1;
        event->ignore();
    }
    viewport()->update();
}

void QMRTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropIndicatorRow = -1;
    viewport()->update();
    event->accept();
}

void QMRTableView::dropEvent(QDropEvent *event)
{
    const int row = dropRowAt(event->position().toPoint());
    // The line is cleared before the hook runs, so none remains after a refused drop.
    m_dropIndicatorRow = -1;
    viewport()->update();
    if (dropAbove && dropAbove(*event, row, true)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void QMRTableView::paintEvent(QPaintEvent *event)
{
    if (aboutToPaintRows && model() && model()->rowCount() > 0) {
        const QRect area = event->rect();
        // Only the area being repainted counts, not the whole viewport. If its bottom lies below
        // the last row, the last index is invalid and the final row stands in; with no row at the
        // top, the hook is not called.
        const QModelIndex first = indexAt(QPoint(area.left() + 1, area.top()));
        const QModelIndex last = indexAt(QPoint(area.left() + 1, area.bottom()));
        if (first.isValid())
            aboutToPaintRows(first.row(), last.isValid() ? last.row() : model()->rowCount() - 1);
    }
    QListView::paintEvent(event);
    if (m_dropIndicatorRow < 0 || !model())
        return;
    // The drop always lands between rows, above the row under the pointer.
    int y = 0;
    // An indicator row equal to the row count means the end of the list. QRect::bottom() is the
    // last pixel inside the row, so a last row with top 90 and height 30 gives 119 + 1 = 120.
    if (m_dropIndicatorRow < model()->rowCount())
        y = visualRect(model()->index(m_dropIndicatorRow, 0)).top();
    else if (model()->rowCount() > 0)
        y = visualRect(model()->index(model()->rowCount() - 1, 0)).bottom() + 1;
    // Drawn after QListView::paintEvent, so the line lies over the rows.
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(QPoint(8, y), QPoint(viewport()->width() - 8, y));
}
