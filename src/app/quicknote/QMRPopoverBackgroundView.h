#pragma once

#include <QColor>
#include <QWidget>

// A plain view that fills itself with `bgColor`, or with white when none is set. Behind the
// quick note's pop-up, so that the whole pop-up takes the editor's background colour.
class QMRPopoverBackgroundView : public QWidget
{
public:
    explicit QMRPopoverBackgroundView(QWidget *parent = nullptr) : QWidget(parent) {}

    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_bgColor;
};
