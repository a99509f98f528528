#pragma once

#include <QWidget>

// One row of a list or tree drawn as a widget of its own (placed with setIndexWidget or in a
// layout): it knows whether it and its neighbours are selected and draws its selection
// background. Subclasses change how the selection is drawn.
class TableRowView : public QWidget
{
public:
    enum class SelectionHighlightStyle { None, Regular, SourceList };

    explicit TableRowView(QWidget *parent = nullptr);

    bool isSelected() const { return m_isSelected; }
    virtual void setSelected(bool selected);
    // Whether the selection is the one with keyboard focus (drawn stronger).
    bool isEmphasized() const { return m_isEmphasized; }
    void setEmphasized(bool emphasized);
    bool isPreviousRowSelected() const { return m_isPreviousRowSelected; }
    void setPreviousRowSelected(bool selected);
    bool isNextRowSelected() const { return m_isNextRowSelected; }
    void setNextRowSelected(bool selected);
    SelectionHighlightStyle selectionHighlightStyle() const { return m_selectionHighlightStyle; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Fills the rectangle with the palette's highlight colour, or nothing for the None style.
    virtual void drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect);

private:
    bool m_isSelected = false;
    bool m_isEmphasized = false;
    bool m_isPreviousRowSelected = false;
    bool m_isNextRowSelected = false;
    SelectionHighlightStyle m_selectionHighlightStyle = SelectionHighlightStyle::Regular;
};
