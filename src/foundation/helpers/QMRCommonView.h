#pragma once

#include <QWidget>

// A plain view for the interface files whose coordinates start at the top left.
class QMRCommonView : public QWidget
{
public:
    using QWidget::QWidget;

    // Widgets already lay out from the top left; kept so layout code can ask.
    bool isFlipped() const { return true; }
};
