/*
 * Turns mouse and drag events on the tree's viewport into two kinds of drop: moving tree nodes,
 * and filing documents from the list under a node. eventFilter receives the events and starts the
 * tree's own drags; m_draggedNodes is the shared state that tells the two kinds apart.
 * proposedDropAt maps a position to a target, validateDrop asks QMRTreeDragDrop whether that
 * target is allowed, and acceptDrop then applies the change and updates the views. acceptDrop does
 * not repeat the validation, so validateDrop has to come first, as it does in dropEvent and
 * eventFilter.
 */
#include "library_window/tree/QMRTreeViewController.h"

#include "library/QMRDBManager.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRTreeDragDrop.h"
#include "library_window/tree/QMRTreeOutlineView.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>

void QMRTreeViewController::setupDragAndDrop()
{
    // Both drag tests call this function, so it must be set before the first drag event arrives.
    // Qt reports a null source for a drag from another application.
    dragSourceOf = [](const QDropEvent &event) -> const QObject * { return event.source(); };
    outline()->setAcceptDrops(true);
    outline()->viewport()->setAcceptDrops(true);
    // A scroll area's mouse and drag events arrive at its viewport, not at the view itself, so the
    // filter goes there.
    outline()->viewport()->installEventFilter(this);
}

QMimeData *QMRTreeViewController::beginDragWithNodes(const QList<Node> &nodes)
{
    // The nodes stay in this member and are not written to the mime data; the tree format only
    // marks the drag for dragIsLocalReorder.
    m_draggedNodes = nodes;
    auto *mime = new QMimeData;
    mime->setText(QString());
    mime->setData(kQMR_LIB_TREE_PASTEBOARD_TYPE, QByteArray());
    return mime;
}

bool QMRTreeViewController::dragIsLocalReorder(const QDropEvent &event) const
{
    return dragSourceOf(event) == outline() && !m_draggedNodes.isEmpty()
           && event.mimeData()->hasFormat(kQMR_LIB_TREE_PASTEBOARD_TYPE);
}

bool QMRTreeViewController::dragIsDocumentsToCat(const QDropEvent &event) const
{
    // Only this window's own document list may file documents: a drag from another widget or
    // another process offering the same format changes nothing.
    const QMRListViewController *list = m_window.libraryListVC();
    const QObject *source = dragSourceOf(event);
    if (!list || !list->table() || source == nullptr)
        return false;
    const bool fromList = source == list->table() || source == list->table()->viewport();
    // Requiring no dragged nodes keeps the two kinds of drag exclusive, since dragIsLocalReorder
    // needs that list to be non-empty.
    return fromList && m_draggedNodes.isEmpty() && event.mimeData()->hasFormat(kQMR_LIB_DOC_PASTEBOARD_TYPE);
}

// Returns the node with child index -1 for a drop on it, or the parent with the row to insert at
// for a drop between rows. A null node means no target: empty space, a gap between top-level rows,
// or an item that is not a QMRCatTreeItem.
std::pair<QMRTreeViewController::Node, int> QMRTreeViewController::proposedDropAt(const QPoint &viewportPos) const
{
    const QModelIndex index = outline()->indexAt(viewportPos);
    if (!index.isValid())
        return {nullptr, -1};
    const QRect rect = outline()->visualRect(index);
    // The top and bottom quarter of a row, at least 2 pixels each, count as the gap beside it. For
    // a row with top 100 and height 22 the margin is 5: y 105 to 116 means on the node, y 103
    // inserts before it at its own row, and y 119 after it at row + 1.
    const int margin = std::max(2, rect.height() / 4);
    const Node node = std::dynamic_pointer_cast<QMRCatTreeItem>(treeController()->nodePtrAt(index));
    if (viewportPos.y() - rect.top() >= margin && rect.bottom() - viewportPos.y() >= margin)
        return {node, -1};
    const QModelIndex parent = index.parent();
    if (!parent.isValid())
        return {nullptr, -1}; // between top-level rows
    const Node parentNode = std::dynamic_pointer_cast<QMRCatTreeItem>(treeController()->nodePtrAt(parent));
    const int row = index.row() + (viewportPos.y() - rect.top() < margin ? 0 : 1);
    return {parentNode, row};
}

int QMRTreeViewController::validateDrop(const QDropEvent &event) const
{
    const auto [node, childIndex] = proposedDropAt(event.position().toPoint());
    if (!node)
        return QMRTreeDragDrop::None;
    if (dragIsLocalReorder(event))
        return QMRTreeDragDrop::validateLocalReorder(m_draggedNodes, node, childIndex);
    if (dragIsDocumentsToCat(event))
        return QMRTreeDragDrop::validateDocumentsDrop(node, childIndex, event.modifiers());
    return QMRTreeDragDrop::None;
}

bool QMRTreeViewController::acceptDrop(const QDropEvent &event)
{
    const auto [node, childIndex] = proposedDropAt(event.position().toPoint());
    const auto db = dbManager();
    if (!node || !db)
        return false;
    if (dragIsLocalReorder(event)) {
        const auto moved = QMRTreeDragDrop::acceptLocalReorder(*db, m_draggedNodes, m_treeData.root(), node,
                                                               childIndex, center());
        if (!moved)
            return false;
        QItemSelection selection;
        // Rows may differ after the move, so the nodes are looked up again. One without an index
        // is skipped, and if none is found the selection is not touched here.
        for (const Node &n : *moved) {
            const QModelIndex index = indexOfNode(n.get());
            if (index.isValid())
                selection.select(index, index);
        }
        if (!selection.isEmpty())
            outline()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        return true;
    }
    if (!dragIsDocumentsToCat(event))
        return false;
    const auto documents = QMRTreeDragDrop::decodeDocuments(event.mimeData()->data(kQMR_LIB_DOC_PASTEBOARD_TYPE));
    if (!documents)
        return false;
    // Not null here: dragIsDocumentsToCat has just checked the list.
    QMRListViewController *list = m_window.libraryListVC();
    const QMRTreeDragDrop::ListedSource listed {list->fetchUUID, list->isFetchTag, list->fetchTagName,
                                                list->fetchInCatUUID};
    const auto result = QMRTreeDragDrop::acceptDocumentsDrop(
        *db, *documents, node, listed, QMRTreeDragDrop::operationForModifiers(event.modifiers()), center());
    if (!result.accepted)
        return false;
    if (node->catType == QMRBaseTreeItem::CatTypeTag)
        m_treeData.updateLibraryTreeTagsData();
    m_window.fetchAndReloadListDataByCatUUID(listed.fetchUUID, listed.isFetchTag, listed.fetchInCatUUID);
    return true;
}

void QMRTreeViewController::dropEvent(QDropEvent *event)
{
    if (validateDrop(*event) != QMRTreeDragDrop::None && acceptDrop(*event))
        event->accept();
    else
        event->ignore();
}

bool QMRTreeViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != outline()->viewport())
        return QMRBaseTreeViewController::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        placeCloudSyncButton();
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressPos = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!(mouse->buttons() & Qt::LeftButton)
            || (mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            break;
        // The node under the press is what gets dragged, as the pointer may already be over
        // another row. A drag cannot start on a group.
        const QModelIndex pressed = outline()->indexAt(m_pressPos);
        const Node node = std::dynamic_pointer_cast<QMRCatTreeItem>(treeController()->nodePtrAt(pressed));
        if (!node || node->catType == QMRBaseTreeItem::CatTypeGroup)
            break;
        QList<Node> nodes;
        for (const QModelIndex &index : outline()->selectionModel()->selectedRows())
            if (Node n = std::dynamic_pointer_cast<QMRCatTreeItem>(treeController()->nodePtrAt(index)))
                nodes.append(n);
        // A press on a node outside the selection drags that node alone.
        if (!nodes.contains(node))
            nodes = {node};
        auto *drag = new QDrag(outline());
        drag->setMimeData(beginDragWithNodes(nodes));
        // exec returns only when the drag is over, and the tree's own drag and drop events pass
        // through this filter meanwhile. So m_draggedNodes must be set before it, and endDrag must
        // come after.
        drag->exec(Qt::MoveAction);
        endDrag();
        // Puts the press point far outside the viewport, so that no row lies under it until the
        // next left press.
        m_pressPos = QPoint(-10000, -10000);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drop = static_cast<QDropEvent *>(event);
        const int operation = validateDrop(*drop);
        // Entering is accepted when either kind of drag is under way, so that moves are seen.
        if (event->type() == QEvent::DragEnter && (dragIsLocalReorder(*drop) || dragIsDocumentsToCat(*drop))) {
            drop->acceptProposedAction();
            return true;
        }
        if (operation == QMRTreeDragDrop::None) {
            drop->ignore();
        } else {
            drop->setDropAction(operation == QMRTreeDragDrop::Copy ? Qt::CopyAction : Qt::MoveAction);
            drop->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
                if (validateDrop(*drop) != QMRTreeDragDrop::None && acceptDrop(*drop))
            drop->accept();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QMRBaseTreeViewController::eventFilter(watched, event);
}
