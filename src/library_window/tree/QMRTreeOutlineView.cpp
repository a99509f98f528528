/*
 * Turns keys and mouse presses on a sidebar tree into notifications, signals and expanding or
 * collapsing. A Tab press is routed from event() to keyPressEvent(), which posts through the
 * notification centre or falls back to the inherited handling. Mouse handlers find the row first,
 * let QTreeView do its own work, then emit a signal for the owner to act on. The clicked row is
 * shared state that the press and context menu handlers set only around their signal, so slots
 * have to read it while the signal is being delivered.
 */
#include "library_window/tree/QMRTreeOutlineView.h"

#include "library_window/tree/QMRBaseTreeModel.h"
#include "window/QMRBaseWindowController.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

QMRTreeOutlineView::QMRTreeOutlineView(velto::platform::NotificationCenter &center, QWidget *parent)
    : QTreeView(parent)
    , m_center(center)
{
    setHeaderHidden(true);
    // drawBranches() relies on this setting: top-level rows get no arrow while the root is
    // undecorated.
    setRootIsDecorated(false);
    // The row delegate gives group rows another height than the rest, so the view must ask for
    // each row's height.
    setUniformRowHeights(false);
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The double click is left to whoever receives rowDoubleClicked; with the built-in expansion
    // on as well, one double click would toggle the row twice.
    setExpandsOnDoubleClick(false);
    setIndentation(14);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void QMRTreeOutlineView::setIsDarkTheme(bool dark)
{
    m_isDarkTheme = dark;
    viewport()->update();
}

QMRBaseTreeModel *QMRTreeOutlineView::treeModel() const
{
    return qobject_cast<QMRBaseTreeModel *>(model());
}

void QMRTreeOutlineView::toggleItem(const QModelIndex &index, bool withDescendants)
{
    if (!index.isValid() || !model()->hasChildren(index))
        return;
    if (isExpanded(index)) {
        if (withDescendants) {
            // Children collapse before their parent, so when the row is opened again later its
            // whole subtree is still closed.
            std::function<void(const QModelIndex &)> collapseAll = [&](const QModelIndex &parent) {
                for (int row = 0; row < model()->rowCount(parent); ++row)
                    collapseAll(model()->index(row, 0, parent));
                collapse(parent);
            };
            collapseAll(index);
        } else {
            collapse(index);
        }
    } else if (withDescendants) {
        expandRecursively(index);
    } else {
        expand(index);
    }
}

bool QMRTreeOutlineView::event(QEvent *event)
{
    // Tab reaches keyPressEvent instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab with Ctrl or Alt keeps its normal handling, and so does Shift+Tab, which Qt normally
        // delivers as Key_Backtab.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTreeView::event(event);
}

void QMRTreeOutlineView::keyPressEvent(QKeyEvent *event)
{
    const QWidget *sender = this;
    switch (event->key()) {
    case Qt::Key_Tab:
        m_center.post(kQMROutlineViewTabKeyDownNotification, sender);
        event->accept();
        return;
    case Qt::Key_Right:
        m_center.post(kQMROutlineViewRightKeyDownNotification, sender);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QModelIndexList selection = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
        if (!selection.isEmpty()) {
            const QModelIndex current = selection.first();
            const QMRBaseTreeModel *tree = treeModel();
            const QMRBaseTreeItem *node = tree ? tree->nodeAt(current) : nullptr;
            if (node && node->catType == QMRBaseTreeItem::CatTypeExternalFile)
                m_center.post(kQMROutlineViewEnterKeyDownNotification, sender);
            else
                toggleItem(current);
            event->accept();
            return;
        }
        // With nothing selected the key is not consumed here and goes on to the inherited handling
        // below.
        break;
    }
    default:
        break;
    }
    ++m_inheritedKeys;
    QTreeView::keyPressEvent(event);
}

void QMRTreeOutlineView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The inherited handler changes the selection, so slots on the selection model have already
    // run when rowClicked is emitted.
    QTreeView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_clickedIndex = index;
    if (index.isValid() && (event->modifiers() & Qt::AltModifier))
        toggleItem(index, true);
    Q_EMIT rowClicked(index, event->modifiers());
    m_clickedIndex = QModelIndex();
}

void QMRTreeOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid())
        Q_EMIT rowDoubleClicked(index);
}

void QMRTreeOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    m_clickedIndex = index;
    // A slot that runs the menu with exec() blocks here, so the clicked row stays set until the
    // chosen action has finished.
    Q_EMIT contextMenuRequested(index, event->globalPos());
    m_clickedIndex = QModelIndex();
    event->accept();
}

void QMRTreeOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Only the disclosure arrow, no lines: right when collapsed, down when expanded.
    if (!model()->hasChildren(index) || (!rootIsDecorated() && !index.parent().isValid()))
        return;
    // An 8 by 8 box near the right end of the branch area. With the indentation of 14 and a right
    // edge at 27, it starts at 27 - 14 + 2 = 15 and its last column is 22.
    const QRect arrow(rect.right() - indentation() + 2, rect.center().y() - 4, 8, 8);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_isDarkTheme ? QColor(180, 180, 178) : QColor(120, 120, 118));
    QPainterPath path;
    if (isExpanded(index)) {
        path.moveTo(arrow.left(), arrow.top() + 2);
        path.lineTo(arrow.right(), arrow.top() + 2);
        path.lineTo(arrow.center().x(), arrow.bottom());
    } else {
        path.moveTo(arrow.left() + 2, arrow.top());
        path.lineTo(arrow.right(), arrow.center().y());
        path.lineTo(arrow.left() + 2, arrow.bottom());
    }
    path.closeSubpath();
    painter->drawPath(path);
    painter->restore();
}
