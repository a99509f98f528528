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

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
    QPointF m_pressPos;
};
