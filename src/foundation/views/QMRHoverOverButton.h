#pragma once

#include <QColor>
#include <QPushButton>

// A flat button that shows a rounded highlight while the pointer is over it.
class QMRHoverOverButton : public QPushButton
{
public:
    static constexpr qreal kHighlightRadius = 4;
    static constexpr qreal kHighlightAlpha = 0.25;

    explicit QMRHoverOverButton(QWidget *parent = nullptr);

    bool isPointerInButton() const { return m_isPointerInButton; }
    void setIsPointerInButton(bool inside);

    // The colour the button's content is tinted with; invalid when none, in which case the
    // highlight is light grey.
    QColor contentTintColor() const { return m_contentTintColor; }
    void setContentTintColor(const QColor &color);

    // The highlight's alpha (kHighlightAlpha unless set).
    qreal highlightAlpha() const { return m_highlightAlpha; }
    void setHighlightAlpha(qreal alpha) { m_highlightAlpha = alpha; }

    // What the highlight is filled with while the pointer is inside; transparent otherwise.
    QColor highlightColor() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isPointerInButton = false;
    QColor m_contentTintColor;
    qreal m_highlightAlpha = kHighlightAlpha;
};
