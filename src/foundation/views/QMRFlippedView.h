#pragma once

#include <QWidget>

// A plain view whose coordinates start at the top left, for panels that lay out from the top.
class QMRFlippedView : public QWidget
{
public:
    using QWidget::QWidget;

    // Widgets already lay out from the top left; kept so layout code can ask.
    bool isFlipped() const { return true; }
};
