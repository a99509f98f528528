#pragma once

#include "foundation/views/QMRCustomOutlineView.h"

#include <QPersistentModelIndex>

// The folder tree's outline: a left click on a row (not on its disclosure indicator) and Return
// or Enter on the selection are reported as signals; drags start from the selected rows and are
// remembered while they run, so the drop handling can tell a reorder inside this view from a drop
// of another source; the row a context menu was opened on is the clicked row until the next one.
//
// Main thread only.
class ExternalTreeOutlineView : public QMRCustomOutlineView
{
    Q_OBJECT

public:
    explicit ExternalTreeOutlineView(QWidget *parent = nullptr);

    // The rows of the drag that started here and runs now (empty otherwise).
    const QList<QPersistentModelIndex> &draggedIndexes() const { return m_dragged; }
    // Whether the drag over the view now came from this view.
    bool isDragFromThisView() const { return m_dragFromThisView; }

    // Test entry points: what a drag from this view would carry and how a drop is handled.
    void setDraggedIndexes(const QList<QPersistentModelIndex> &indexes) { m_dragged = indexes; }
    void setDragFromThisView(bool local) { m_dragFromThisView = local; }

Q_SIGNALS:
    void rowClicked(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void enterPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPersistentModelIndex m_pressed;
    QList<QPersistentModelIndex> m_dragged;
    bool m_dragFromThisView = false;
};
