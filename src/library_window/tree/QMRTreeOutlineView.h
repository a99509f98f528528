#pragma once

#include "platform/NotificationCenter.h"

#include <QPersistentModelIndex>
#include <QTreeView>

inline const QString kQMROutlineViewEnterKeyDownNotification = QStringLiteral("kQMROutlineViewEnterKeyDownNotification");

class QMRBaseTreeModel;

// The outline view of both sidebars. Tab and the right arrow post their notifications (with the
// view as sender) and go no further; Return and Enter toggle the selected row (on a file node of
// the external tree they post the Enter notification instead). Alt+click expands or collapses a
// row with all its descendants. The row a click or a context menu was made on is the clicked row
// while its action runs.
class QMRTreeOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit QMRTreeOutlineView(velto::platform::NotificationCenter &center =
                                    velto::platform::NotificationCenter::defaultCenter(),
                                QWidget *parent = nullptr);

    bool isDarkTheme() const { return m_isDarkTheme; }
    void setIsDarkTheme(bool dark);
    QMRBaseTreeModel *treeModel() const;

    // The clicked row (invalid when none).
    QModelIndex clickedIndex() const { return m_clickedIndex; }
    void setClickedIndex(const QModelIndex &index) { m_clickedIndex = index; }
    // Expands or collapses the row's item, or the whole subtree.
    void toggleItem(const QModelIndex &index, bool withDescendants = false);
    // Counts how often a key reached the inherited handling (tests check Tab and Right never do).
    int inheritedKeyCount() const { return m_inheritedKeys; }

Q_SIGNALS:
    // A left click on a row, after the selection changed (modifiers as pressed).
    void rowClicked(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void rowDoubleClicked(const QModelIndex &index);
    // A context menu was asked for at the point (clicked index set to its row).
    void contextMenuRequested(const QModelIndex &index, const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;

private:
    velto::platform::NotificationCenter &m_center;
    bool m_isDarkTheme = false;
    QPersistentModelIndex m_clickedIndex;
    int m_inheritedKeys = 0;
};
