/*
 * Lays out one row for a publishing service, with the icon on the left, name above address in the
 * middle and the edit button on the right. The constructor builds the widgets once;
 * fillWithServiceItem() then copies a record's values into them. The row keeps no link to the
 * record, so it has to be filled again after the record changes.
 */
#include "publishing/services/QMRPublishingServiceItemView.h"

#include "platform/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

QMRPublishingServiceItemView::QMRPublishingServiceItemView(QWidget *parent)
    : QWidget(parent), m_imageView(new QLabel(this))
{
    // The same size as PublishingServiceIcons::kPixelSize, but written separately, so the two have
    // to change together to avoid scaling.
    m_imageView->setFixedSize(32, 32);
    m_imageView->setScaledContents(true);
    auto *name = new QLabel(this);
    auto *url = new QLabel(this);
    url->setEnabled(false); // the secondary line reads lighter
    auto *edit = new QPushButton(this);
    edit->setObjectName(QStringLiteral("editServiceButton"));
    edit->setText(velto::platform::localizedString("Edit"));
    lbServiceName = name;
    lbServiceURL = url;
    editServiceButton = edit;

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(name);
    texts->addWidget(url);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(m_imageView);
    // Stretch 1 gives the spare width to the texts, which keeps the button at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(edit);
}

bool QMRPublishingServiceItemView::hasEditDialog(quint64 serviceType)
{
    return serviceType == QMRPublishingServiceItem::WordPress || serviceType == QMRPublishingServiceItem::MetaWeblog
           || serviceType == QMRPublishingServiceItem::WizNote || serviceType == QMRPublishingServiceItem::RunScript;
}

void QMRPublishingServiceItemView::fillWithServiceItem(const QMRPublishingServiceItem &item)
{
    m_imageView->setPixmap(QPixmap::fromImage(item.displayImage()));
    lbServiceName->setText(item.name());
    lbServiceURL->setText(item.url().isNull() ? QString() : item.url());
    editServiceButton->setEnabled(hasEditDialog(item.serviceType()));
}
