#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A view that fills itself with one colour, transparent until a colour is set.
class QMRContainerView : public QWidget
{
public:
    explicit QMRContainerView(QWidget *parent = nullptr);

    // Transparent until a colour is set; the answer is kept from then on.
    QColor bgColor() const;
    void setBgColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    mutable std::optional<QColor> m_bgColor;
};
