#pragma once

#include <QColor>
#include <QWidget>

// A table row that draws its selection in its own colour: the background colour at 13 % opacity
// when its table has the focus (emphasized) and 11 % otherwise; without one, the palette's
// highlight at 15 %. A row with another highlight style than the regular one draws the platform's
// selection; an unselected row draws none.
class QMRCustomTableRowView : public QWidget
{
    Q_OBJECT

public:
    enum class SelectionHighlightStyle { Regular = 0, None = -1, SourceList = 1 };

    explicit QMRCustomTableRowView(QWidget *parent = nullptr);

    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    bool isEmphasized() const { return m_emphasized; }
    void setEmphasized(bool on);
    SelectionHighlightStyle selectionHighlightStyle() const { return m_style; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);

    // The colour the selection is filled with; invalid when the row draws none of its own.
    QColor selectionFillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_bgColor;
    bool m_selected = false;
    bool m_emphasized = false;
    SelectionHighlightStyle m_style = SelectionHighlightStyle::Regular;
};
