#pragma once

#include <QWidget>

// The strip behind the tabs: a double click on its empty part posts
// kQMRViewDidDoubleClickNotification with its window as sender (the window zooms), and a drag on
// it moves the window.
class QMRTabControllBGView : public QWidget
{
    Q_OBJECT

public:
    explicit QMRTabControllBGView(QWidget *parent = nullptr);

    // Where a hand-moved window goes: the grabbed point follows the mouse, and the window stays
    // low enough that its bottom `viewHeight` pixels remain below the top of `screenFrame`.
    static QPoint clampedWindowOrigin(QPoint proposedTopLeft, int windowHeight, int viewHeight, const QRect &screenFrame);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
    QPointF m_pressPos;
    // The mouse position at the press relative to the window's frame origin, for the hand move
    // where the window system refuses a system move.
    QPoint m_initialLocation;
    bool m_handMoving = false;
};
