#pragma once

#include "window/tabs/LITabCell.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class LITabControl;
#include <QMenu>

inline const QString LITabControlCloseButtonDidClickedNotification =
    QStringLiteral("LITabControlCloseButtonDidClickedNotification");

// The view of one document tab, and of the bar's more-tabs button (tag 999). It paints through its
// LITabCell, keeps its width at the cell's (214 px for a tab, 30 for the more-tabs button), shows
// the close button while hovered, closes on a click in the close area or a middle click, offers the
// tab's context menu, and turns a press into a selection, a double click into keeping the tab, and
// a press followed by a move past the drag distance into drag reordering (the bar runs the drag).
class LITabButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMoreTabsButtonTag = 999;

    explicit LITabButton(std::unique_ptr<LITabCell> cell, QWidget *parent = nullptr);
    ~LITabButton() override;

    LITabCell *cell() const { return m_cell.get(); }
    void setCell(std::unique_ptr<LITabCell> cell);
    // Keeps the width limits in step with the cell's minWidth and maxWidth (0 or less: none).
    void constrainSizeWithCell(const LITabCell &cell);

    LITabItemPtr item() const { return m_cell ? m_cell->representedObject() : nullptr; }
    // Made on first request as "tab_<uuid>", then kept.
    QString tabUUID() const;
    void setTabUUID(const QString &uuid) { m_tabUUID = uuid; }
    qint64 tabState() const { return m_tabState; }
    void setTabState(qint64 state);
    LITabControl *tabControl() const;
    void setTabControl(LITabControl *control);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The logical x the bar laid the button out at (before rounding to device pixels).
    double layoutX() const { return m_layoutX; }
    void setLayoutX(double x) { m_layoutX = x; }

    // The tab's context menu (null without an item or a bar); kept until the next one.
    QMenu *menuForEvent();
    QMenu *lastContextMenu() const { return m_contextMenu; }

    // The context menu's commands.
    void closeCurrentMenuItemAction(QAction *entry);
    void closeOthersMenuItemAction(QAction *entry);
    void closeLeftMenuItemAction(QAction *entry);
    void closeRightMenuItemAction(QAction *entry);
    void revealInNavigatorMenuItemAction(QAction *entry);
    void confirmOpenDocMenuItemAction(QAction *entry);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A press in the close area of a tab with a menu: true when it closed the tab.
    bool handleCloseAreaPress(const QPointF &pos);
    void postClose(const LITabItemPtr &item, const QString &type = QString());
    void postCloseList(QAction *entry);

    std::unique_ptr<LITabCell> m_cell;
    mutable QString m_tabUUID;
    qint64 m_tabState = 0;
    QPointer<LITabControl> m_tabControl;
    int m_tag = 0;
    double m_layoutX = 0;
    QPointer<QMenu> m_contextMenu;

    // The press/move/release state machine of a tab press.
    enum class PressState { Idle, Pressed, Dragging };
    PressState m_pressState = PressState::Idle;
    QPointF m_pressPos;
};
