#pragma once

#include "publishing/servicesb/PublishSheetSupport.h"
#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

class QFormLayout;

// The frame of the sheets that publish to a signed-in service (WordPress.com, Blogger, Yuque,
// Tumblr): the common form widgets, the service's secret read from the keychain when the service is
// set, the local images, the form's layout with the update box and the button row, the result
// notification and the alerts. Main thread only.
class SignedInPublishSheet : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;

    bool isBusy() const { return m_form.isBusy(); }
    QString publishHTML() const { return m_images.publishHTML; }
    QVariantMap documentAllPublishedMedia() const { return m_images.documentAllPublishedMedia; }

    publish_sheet::CommonForm m_form;

protected:
    // `resultNotification` is posted with "tag" 11 or 12; empty for a sheet that ends itself.
    SignedInPublishSheet(const QString &name, const QString &resultNotification, QWidget *parent);

    // The application's alert with the localised "Error:" as title.
    virtual void alertWithMessage(const QString &message);
    virtual void alertWithTitle(const QString &title, const QString &text);
    virtual void openBlogURL(const QUrl &url);

    // Lays out the rows, then the update box and the buttons.
    void layOut(QFormLayout *rows);
    // The record of this document on the service, its media pairs copied into the local images.
    QMRPublishUpdateDataPtr loadRecord();
    void postResult(int tag);
    // Opens the service's address when the user wants the blog opened after publishing.
    void openBlogIfWanted();

    QString m_servicePassword;
    QMRPublishUpdateDataPtr m_publishedUpdateData;
    PublishLocalImages m_images;

private:
    QString m_resultNotification;
};
