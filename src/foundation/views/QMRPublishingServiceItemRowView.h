#pragma once

#include "foundation/views/TableRowView.h"

// A row of the publishing service list, redrawn whenever its selection changes.
class QMRPublishingServiceItemRowView : public TableRowView
{
public:
    using TableRowView::TableRowView;

    void setSelected(bool selected) override
    {
        TableRowView::setSelected(selected);
        update();
    }
};
