#pragma once

#include "foundation/views/QMRContainerView.h"

#include <QColor>
#include <QList>
#include <QRectF>

// The slices of `rect` along the edges that `mask` names, `width` thick, in the order of the bits
// (1 bottom, 2 left, 4 right, 8 top); each is cut from the whole rectangle, so the corners belong
// to two slices. Empty when no bit is set.
QList<QRectF> qmr_border_edge_rects(int mask, double width, const QRectF &rect);

// A container that fills itself with its background colour and draws a border on the edges its
// mask names, with one width and colour (white until one is set).
class QMRBorderContainerView : public QMRContainerView
{
    Q_OBJECT

public:
    static constexpr int kBorderBottom = 1;
    static constexpr int kBorderLeft = 2;
    static constexpr int kBorderRight = 4;
    static constexpr int kBorderTop = 8;

    explicit QMRBorderContainerView(QWidget *parent = nullptr);

    int borderMask() const { return m_borderMask; }
    void setBorderMask(int mask);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor backgroundColor() const { return bgColor(); }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_borderMask = 0;
    double m_borderWidth = 0;
    QColor m_borderColor = Qt::white;
};
