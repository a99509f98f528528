#pragma once

#include "foundation/views/QMRHoverOverButton.h"

// The small borderless open button shown over the link under the pointer: 28 x 28, the
// "btn_mouse_over_link" picture, a rounded tinted background at alpha 0.3 while the pointer is
// over it and the pointing hand while it moves there.
class QMRMouseOverLinkButton : public QMRHoverOverButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 28;

    explicit QMRMouseOverLinkButton(QWidget *parent = nullptr);

    // The button's picture: an arrow leaving a box, drawn for the device pixel ratio.
    static QIcon mouseOverLinkIcon();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
};
