#pragma once

#include <QColor>
#include <QWidget>

// A table row that draws the platform's row background and, over it, its own background colour
// at 94 % opacity (nothing more when the colour is unset or clear).
class QMRBgColorTableRowView : public QWidget
{
    Q_OBJECT

public:
    explicit QMRBgColorTableRowView(QWidget *parent = nullptr);

    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_bgColor;
};
