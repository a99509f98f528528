#pragma once

#include "foundation/views/TableRowView.h"

#include <QColor>

// A table row that draws the palette's row background and, over it, its own background colour
// at 94 % opacity (nothing more when the colour is unset or clear), then its selection.
class QMRBgColorTableRowView : public TableRowView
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
