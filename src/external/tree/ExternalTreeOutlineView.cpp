/*
 * Turns mouse, key and drag events of the folder tree into signals and drag state, on top of the
 * base outline view. A click is a left press and release on the same row, carried from one handler
 * to the other by m_pressed. During a drag, m_dragged holds the rows under way, and
 * m_dragFromThisView tells whether the drag began in this view.
 */
#include "external/tree/ExternalTreeOutlineView.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

ExternalTreeOutlineView::ExternalTreeOutlineView(QWidget *parent)
    : QMRCustomOutlineView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void ExternalTreeOutlineView::mousePressEvent(QMouseEvent *event)
{
    // A press that the disclosure indicator takes never reaches the item view: no click follows.
    const bool wasExpanded = isExpanded(indexAt(event->position().toPoint()));
    // Cleared first, so a press that opens or closes a branch leaves no row for the release to
    // report.
    m_pressed = QPersistentModelIndex();
    QMRCustomOutlineView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && isExpanded(index) == wasExpanded)
        m_pressed = index;
}

void ExternalTreeOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    QMRCustomOutlineView::mouseReleaseEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Two invalid indexes are equal, so without isValid() a click on empty space would be reported
    // as a row.
    if (event->button() == Qt::LeftButton && index.isValid() && index == m_pressed)
        Q_EMIT rowClicked(index, event->modifiers());
    m_pressed = QPersistentModelIndex();
}

void ExternalTreeOutlineView::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base class, which therefore never sees Enter while a row is current.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT enterPressed();
        event->accept();
        return;
    }
    QMRCustomOutlineView::keyPressEvent(event);
}

void ExternalTreeOutlineView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (indexes.isEmpty() || !model())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    // exec() processes events until the drop, and the model may change meanwhile; persistent
    // indexes follow their rows or become invalid.
    m_dragged.clear();
    for (const QModelIndex &index : indexes)
        m_dragged << QPersistentModelIndex(index);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The rows are never taken out of the tree after the drag, whatever the target did with it.
    drag->exec(supportedActions, Qt::CopyAction);
    m_dragged.clear();
}

void ExternalTreeOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Set before the base handler, so code called from there finds the current answer. source() is
    // null when the drag comes from another application.
    m_dragFromThisView = event->source() == this;
    QMRCustomOutlineView::dragEnterEvent(event);
}

void ExternalTreeOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    m_dragFromThisView = event->source() == this;
    QMRCustomOutlineView::dragMoveEvent(event);
}

void ExternalTreeOutlineView::dropEvent(QDropEvent *event)
{
    m_dragFromThisView = event->source() == this;
    QMRCustomOutlineView::dropEvent(event);
    // Reset after the base handler, which may still need it while the drop is carried out.
    m_dragFromThisView = false;
}
