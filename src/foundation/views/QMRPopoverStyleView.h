#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// The body of a popover-like bubble: a rounded rectangle with an arrow at its top middle pointing
// up. Mouse presses on it are swallowed, so clicks on the bubble's background do nothing.
class QMRPopoverStyleView : public QWidget
{
public:
    // Height of the arrow above the body, half the arrow's base, and the body's corner radius.
    static constexpr qreal kArrowHeight = 14;
    static constexpr qreal kArrowHalfWidth = 10;
    static constexpr qreal kCornerRadius = 8;

    explicit QMRPopoverStyleView(QWidget *parent = nullptr);

    bool isFlipped() const { return true; }

    // White until a colour is set; the answer is kept from then on.
    QColor bgColor() const;
    void setBgColor(const QColor &color);
    void setFrame(const QRect &frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    mutable std::optional<QColor> m_bgColor;
};
