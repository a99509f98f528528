#pragma once

#include "image_upload/records/QMRImagesUploadServiceManager.h"

#include "publishing/services/ImageUploadServices.h"

#include <memory>

// The image-upload services as the publishing side sees them (ImageUploadServices), over the one
// service list. registerImageUploadServices() installs it at start-up.
//
// Threading: main thread only.
class ImagesUploadServicesProvider : public ImageUploadServices
{
public:
    explicit ImagesUploadServicesProvider(std::shared_ptr<QMRImagesUploadServiceManager> manager);

    QMRImagesUploadServiceManager &manager() const { return *m_manager; }

    QString recordClassName() const override;
    QList<velto::platform::ArchivableRecordPtr> services() override;
    std::optional<QString> secretOfServiceItem(const velto::platform::ArchivableRecordPtr &item,
                                               QString *error = nullptr) override;
    bool setSecretOfServiceItem(const velto::platform::ArchivableRecordPtr &item, const QString &secret,
                                QString *error = nullptr) override;
    QString imagesUploadServiceHashWithServiceItem(const velto::platform::ArchivableRecordPtr &item) const override;
    QString titleOfServiceItem(const velto::platform::ArchivableRecordPtr &item) const override;
    QImage displayImageOfServiceItem(const velto::platform::ArchivableRecordPtr &item) const override;
    velto::platform::Outcome addServiceItem(const velto::platform::ArchivableRecordPtr &item) override;
    velto::platform::Outcome removeServiceItem(const velto::platform::ArchivableRecordPtr &item) override;
    velto::platform::Outcome saveServices() override;
    std::shared_ptr<ImageUploader> uploaderForServiceItem(const velto::platform::ArchivableRecordPtr &item) override;

    // The kind of service shown in menus ("Amazon S3", ...).
    static QString kindOfServiceType(quint64 type);

private:
    std::shared_ptr<QMRImagesUploadServiceManager> m_manager;
};

// Start-up of the image-upload subsystem: registers the record class, the providers' hosts, the
// services for the publishing side and the image windows (ImageUploadWindows::install). The
// application calls it once with its one list, then gives ImageUploadWindows its publishing
// preferences hook; its showImagesUploadPanel calls ImageUploadWindows::showImagesUploadPanel.
void registerImageUploadServices(std::shared_ptr<QMRImagesUploadServiceManager> manager);
