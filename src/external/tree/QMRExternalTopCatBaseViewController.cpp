/*
 * Asks the popover to close; does nothing once it is gone.
 */
#include "external/tree/QMRExternalTopCatBaseViewController.h"

void QMRExternalTopCatBaseViewController::closePopover()
{
    if (m_popover)
        m_popover->close();
}
