#pragma once

#include <QToolButton>

// The disclosure (expand/collapse) button of outline rows made in interface code; it never takes
// on the translucency of a vibrant background.
class QMRCustomDisclosureButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    bool allowsVibrancy() const { return false; }
};
