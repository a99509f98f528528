#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QWidget>

inline const QString kQMRViewDidDoubleClickNotification = QStringLiteral("kQMRViewDidDoubleClickNotification");

// A view that fills itself with its background colour (clear until set) and posts
// kQMRViewDidDoubleClickNotification, with its window as sender, for every click of a click count
// of two or more (a triple click posts again); single clicks go on to the parent.
class QMRDoubleClickView : public QWidget
{
    Q_OBJECT

public:
    explicit QMRDoubleClickView(QWidget *parent = nullptr);

    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);

    // One click with its click count.
    void handleClick(int clickCount, QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QColor m_bgColor = Qt::transparent;
    QElapsedTimer m_lastClick;
    QPoint m_lastPosition;
    int m_clickCount = 0;
};
