#pragma once

#include "publishing/services/ImageUploadServices.h"

#include <QVariantMap>

namespace velto::test {

// An image-upload record for tests: keeps whatever fields it is given under the record class name
// of the image-upload subsystem.
class FakeImagesUploadServiceItem : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kClassName = QStringLiteral("QMRImagesUploadServiceItem");

    QVariantMap fields;

    QString archiveClassName() const override { return kClassName; }
    QVariantMap archiveFields() const override { return fields; }
    void restoreArchiveFields(const QVariantMap &restored) override
    {
        for (auto it = restored.cbegin(); it != restored.cend(); ++it)
            fields.insert(it.key(), it.value());
    }
};

// The image-upload services as the upload subsystem will provide them: a list in memory, secrets
// in the keychain under "VeltoImagesUploadService" and the record's serviceValue, for the types
// signed in through a provider (200, 201, 206).
class FakeImageUploadServices : public ImageUploadServices
{
public:
    FakeImageUploadServices();

    static std::shared_ptr<FakeImagesUploadServiceItem> item(quint64 type, const QString &name,
                                                              const QString &serviceValue, const QVariantMap &extra = {});

    QList<velto::platform::ArchivableRecordPtr> list;
    int saves = 0;
    QList<velto::platform::ArchivableRecordPtr> removed;

    QString recordClassName() const override { return FakeImagesUploadServiceItem::kClassName; }
    QList<velto::platform::ArchivableRecordPtr> services() override { return list; }
    std::optional<QString> secretOfServiceItem(const velto::platform::ArchivableRecordPtr &item,
                                               QString *error) override;
    bool setSecretOfServiceItem(const velto::platform::ArchivableRecordPtr &item, const QString &secret,
                                QString *error) override;
    QString imagesUploadServiceHashWithServiceItem(const velto::platform::ArchivableRecordPtr &item) const override;
    QString titleOfServiceItem(const velto::platform::ArchivableRecordPtr &item) const override;
    QImage displayImageOfServiceItem(const velto::platform::ArchivableRecordPtr &) const override { return {}; }
    velto::platform::Outcome addServiceItem(const velto::platform::ArchivableRecordPtr &item) override;
    velto::platform::Outcome removeServiceItem(const velto::platform::ArchivableRecordPtr &item) override;
    velto::platform::Outcome saveServices() override;
    std::shared_ptr<ImageUploader> uploaderForServiceItem(const velto::platform::ArchivableRecordPtr &) override
    {
        return nullptr;
    }
};

// An uploader that answers every upload on the next turn of the event loop with
// "https://img.example/<file name>", and lists the names it was given.
class InstantUploader : public ImageUploader
{
public:
    QStringList names;
    void uploadImage(const QByteArray &bytes, const QString &fileName, Completion completion) override;
};

// Upload services whose every service uploads through one InstantUploader.
class InstantUploadServices : public FakeImageUploadServices
{
public:
    std::shared_ptr<InstantUploader> uploader = std::make_shared<InstantUploader>();
    std::shared_ptr<ImageUploader> uploaderForServiceItem(const velto::platform::ArchivableRecordPtr &) override { return uploader; }
};

} // namespace velto::test
