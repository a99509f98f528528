#pragma once

#include "platform/NotificationCenter.h"

#include <QListView>
#include <QPointer>

#include <functional>

inline const QString kQMRTableViewDeleteKeyDidPressNotification = QStringLiteral("kQMRTableViewDeleteKeyDidPressNotification");
inline const QString kQMRTableViewEnterKeyDownNotification = QStringLiteral("kQMRTableViewEnterKeyDownNotification");
inline const QString kQMRTableViewUpKeyDownNotification = QStringLiteral("kQMRTableViewUpKeyDownNotification");
inline const QString kQMRTableViewDownKeyDownNotification = QStringLiteral("kQMRTableViewDownKeyDownNotification");

// The document list's view: one column of rows painted by a delegate. Keys become notifications
// whose sender is the view: Tab, Left and Right are posted and go no further; Up and Down are
// posted and move the selection; Return and Enter post Enter; Delete (no modifier) and
// Ctrl+Backspace post the delete notification while a row is selected. Rows that cannot be
// selected (group headers) are skipped by the arrow keys and ignored by clicks.
// Drags and drops go to the hooks the list controller installs.
class QMRTableView : public QListView
{
    Q_OBJECT

public:
    explicit QMRTableView(velto::platform::NotificationCenter &center, QWidget *parent = nullptr);

    const void *notificationSender() const { return static_cast<const QWidget *>(this); }

    // The row under the last right click (-1 when it hit no row), kept until the next click.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }

    // Drag and drop hooks: the data of the dragged rows (none: no drag), the end of a drag, and
    // the drop of data above a row (answers whether it is accepted; `perform` false only asks).
    std::function<QMimeData *(const QList<int> &rows)> dragData;
    std::function<void()> dragEnded;
    std::function<bool(const QDropEvent &event, int row, bool perform)> dropAbove;
    // The row a drop at that point lands above (the row count below the last row).
    int dropRowAt(const QPoint &point) const;
    // Told the first and last row a paint of the viewport shows, before it paints them.
    std::function<void(int first, int last)> aboutToPaintRows;
    // Told the row of a plain left click on the row that already was the only one selected: the
    // selection does not change, yet the user asked for that row again.
    std::function<void(int row)> selectedRowClickedAgain;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool isSelectableRow(int row) const;
    void post(const QString &name);

    velto::platform::NotificationCenter &m_center;
    int m_clickedRow = -1;
    int m_pressedSoleSelectedRow = -1; // the press hit the only selected row
    int m_dropIndicatorRow = -1;
};
