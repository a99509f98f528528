#pragma once

#include <QWidget>

// A top-left-origin container whose owner fills it with controls made in code (theme editor,
// custom upload service fields, advanced settings).
class QMRDynamicControllListView : public QWidget
{
public:
    using QWidget::QWidget;

    bool isFlipped() const { return true; }
};
