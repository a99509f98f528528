#pragma once

#include <QColor>
#include <QWidget>

// A plain container that draws a border on the edges its mask names (1 top, 2 left, 4 bottom,
// 8 right), with one width and colour, over an optional background colour.
class QMRBorderContainerView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBorderTop = 1;
    static constexpr int kBorderLeft = 2;
    static constexpr int kBorderBottom = 4;
    static constexpr int kBorderRight = 8;

    explicit QMRBorderContainerView(QWidget *parent = nullptr);

    int borderMask() const { return m_borderMask; }
    void setBorderMask(int mask);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_borderMask = 0;
    double m_borderWidth = 0;
    QColor m_borderColor = QColor(0xd0, 0xd0, 0xd0);
    QColor m_backgroundColor;
};
