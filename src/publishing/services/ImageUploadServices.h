#pragma once

#include "platform/ArchivableRecord.h"
#include "platform/Outcome.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Uploads images to one image-upload service. One uploader serves any number of concurrent
// uploads; each completes exactly once, on the main thread, with (the remote URL, no error) or
// (no URL, the error's description). A service that only collects images (a shared album) may
// complete with neither.
class ImageUploader
{
public:
    using Completion = std::function<void(const std::optional<QString> &url, const std::optional<QString> &error)>;

    virtual ~ImageUploader() = default;
    virtual void uploadImage(const QByteArray &bytes, const QString &fileName, Completion completion) = 0;
};

// The user's image-upload services as the publishing side sees them. The image-upload subsystem,
// which builds on this one, implements it with its service list and registers it at start-up
// (setShared); until then there is none, and the publishing side works without upload services.
// Records are archivable records of recordClassName(); their archive fields carry the keys of the
// upload record ("serviceType", "name", "serviceValue", "apiURL", "fileDataName",
// "responseURLPath", "extData").
//
// Threading: main thread only.
class ImageUploadServices
{
public:
    virtual ~ImageUploadServices() = default;

    static void setShared(std::shared_ptr<ImageUploadServices> services);
    // The registered services; null when none is registered.
    static std::shared_ptr<ImageUploadServices> shared();

    // The archive class name of the records ("QMRImagesUploadServiceItem").
    virtual QString recordClassName() const = 0;
    // The records in their stored order.
    virtual QList<velto::platform::ArchivableRecordPtr> services() = 0;
    // The secret of a service that keeps it in the keychain; nothing when it has none there.
    // A keychain that cannot be read answers the reason in `error`.
    virtual std::optional<QString> secretOfServiceItem(const velto::platform::ArchivableRecordPtr &item,
                                                       QString *error = nullptr) = 0;
    // Stores the service's secret in the keychain; false (and the reason) when it was refused.
    virtual bool setSecretOfServiceItem(const velto::platform::ArchivableRecordPtr &item, const QString &secret,
                                        QString *error = nullptr) = 0;
    // The service hash (MD5 of the type and address or name) that publish sheets remember.
    virtual QString imagesUploadServiceHashWithServiceItem(const velto::platform::ArchivableRecordPtr &item) const = 0;
    // The title shown in menus: "%@ (%@)" of the service's kind and name.
    virtual QString titleOfServiceItem(const velto::platform::ArchivableRecordPtr &item) const = 0;
    virtual QImage displayImageOfServiceItem(const velto::platform::ArchivableRecordPtr &item) const = 0;
    // Appends the record to the list and saves it.
    virtual velto::platform::Outcome addServiceItem(const velto::platform::ArchivableRecordPtr &item) = 0;
    // Removes that very record, drops the keychain secret only it uses (a secret another listed
    // record shares stays) and saves.
    virtual velto::platform::Outcome removeServiceItem(const velto::platform::ArchivableRecordPtr &item) = 0;
    virtual velto::platform::Outcome saveServices() = 0;
    // An uploader bound to the service; null for a service type no uploader serves.
    virtual std::shared_ptr<ImageUploader> uploaderForServiceItem(const velto::platform::ArchivableRecordPtr &item) = 0;
};
