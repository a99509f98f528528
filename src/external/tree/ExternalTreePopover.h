#pragma once

#include "external/tree/QMRExternalTopCatBaseViewController.h"

#include <QFrame>
#include <QPointer>

// A frameless popup that holds one edit controller under a tree row; a click outside or Return in
// a field closes it, and the controller learns viewWillClose() exactly once per showing.
class ExternalTreePopover : public QFrame
{
    Q_OBJECT

public:
    ExternalTreePopover(QMRExternalTopCatBaseViewController *content, QWidget *parent = nullptr);
    // Shows the popover below a rectangle in global coordinates.
    void showBelow(const QRect &globalRect);

Q_SIGNALS:
    // After the controller's viewWillClose(), once per showing.
    void didClose();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QMRExternalTopCatBaseViewController> m_content;
    bool m_closing = false;
};
