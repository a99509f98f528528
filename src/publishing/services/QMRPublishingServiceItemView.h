#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// The cell in which the Publishing preferences pane lists one service: the service's icon, its name
// (lbServiceName), its address (lbServiceURL) and an edit button (editServiceButton), which the
// pane enables only for the types that have an edit dialog.
class QMRPublishingServiceItemView : public QWidget
{
    Q_OBJECT

public:
    explicit QMRPublishingServiceItemView(QWidget *parent = nullptr);

    QLabel *imageView() const { return m_imageView; }
    QPointer<QLabel> lbServiceName;
    QPointer<QLabel> lbServiceURL;
    QPointer<QPushButton> editServiceButton;

    // Fills the cell as the pane shows a record: icon, name, address (empty when absent), and the
    // edit button enabled for WordPress, MetaWeblog, WizNote and run-script services.
    void fillWithServiceItem(const QMRPublishingServiceItem &item);
    static bool hasEditDialog(quint64 serviceType);

private:
    QLabel *m_imageView;
};
