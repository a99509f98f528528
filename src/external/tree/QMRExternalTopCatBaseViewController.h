#pragma once

#include "external/QMRExternalCategoryItem.h"

#include <QFrame>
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
    void closePopover()
    {
        if (m_popover)
            m_popover->close();
    }

private:
    std::weak_ptr<QMRExternalCategoryItem> m_catData;
    QPointer<QWidget> m_popover;
};

// A frameless popup that holds one edit controller under a tree row; a click outside or Return in
// a field closes it, and the controller learns viewWillClose() exactly once per showing.
class ExternalTreePopover : public QFrame
{
    Q_OBJECT

public:
    ExternalTreePopover(QMRExternalTopCatBaseViewController *content, QWidget *parent = nullptr);
    // Shows the popover below a rectangle in global coordinates.
    void showBelow(const QRect &globalRect);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QMRExternalTopCatBaseViewController> m_content;
    bool m_closing = false;
};
