#pragma once

#include <QComboBox>

// A pop-up whose rows show their nesting by leading spaces in the list (as the preferences'
// font chooser does); the closed button shows the chosen row's title without them.
class IndentedPopUpButton : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};
