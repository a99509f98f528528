#pragma once

#include "window/views/QMRBorderContainerView.h"

#include <QString>

inline const QString kQMRDragBorderContainerViewWidthNeedChangeNotification =
    QStringLiteral("kQMRDragBorderContainerViewWidthNeedChangeNotification");

// A border container whose side border can be dragged to resize the panel it holds: the left
// border (mask bit 2) of a panel on the right, else the right border (bit 4) of a panel on the
// left. A drag posts kQMRDragBorderContainerViewWidthNeedChangeNotification (sender the view,
// "width": the width asked for) while that width lies within the minimum and maximum; the view
// never resizes itself. Over the strip the pointer shows the resize cursor.
class QMRDragBorderContainerView : public QMRBorderContainerView
{
    Q_OBJECT

public:
    explicit QMRDragBorderContainerView(QWidget *parent = nullptr);

    double mininalDragWidth() const { return m_mininalDragWidth; }
    void setMininalDragWidth(double width) { m_mininalDragWidth = width; }
    double maxDragWidth() const { return m_maxDragWidth; }
    void setMaxDragWidth(double width) { m_maxDragWidth = width; }
    bool isInBorder() const { return m_isInBorder; }

    // The draggable strip; empty without a side bit.
    QRectF fetchDragBorderRect() const;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void dragTo(double x);

    double m_mininalDragWidth = 0;
    double m_maxDragWidth = 0;
    bool m_isInBorder = false;
};
