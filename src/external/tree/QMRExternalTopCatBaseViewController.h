#pragma once

#include "external/QMRExternalCategoryItem.h"

#include <QPointer>
#include <QWidget>

#include <memory>

// The common base of the folder tree's edit popovers: the node being edited and the popover that
// shows the controller. The popover calls viewWillClose() once as it closes; the subclasses save
// there.
//
// Main thread only.
class QMRExternalTopCatBaseViewController : public QWidget
{
    Q_OBJECT

public:
    explicit QMRExternalTopCatBaseViewController(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    virtual void setCatData(const QMRExternalCategoryItem::Ptr &node) { m_catData = node; }
    QMRExternalCategoryItem::Ptr catData() const { return m_catData.lock(); }
    void setPopover(QWidget *popover) { m_popover = popover; }
    QWidget *popover() const { return m_popover; }

    virtual void viewWillClose() {}
    virtual void viewDidClose() {}

protected:
    // Closes the popover (Return in a field).
    void closePopover();

private:
    std::weak_ptr<QMRExternalCategoryItem> m_catData;
    QPointer<QWidget> m_popover;
};
