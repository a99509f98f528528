/*
 * Adapts the one image-upload service list to the interface the publishing side works with.
 * Callers pass records as general archivable pointers, and a method that takes one casts it to the
 * service item class first, so a null or foreign record ends in an empty result or a failure
 * before the manager is reached. List changes and secrets go on to the manager, and uploaders come
 * from QMRImagesUploadManager. The start-up function at the end gives the same manager to this
 * provider and to the image windows, so both work on the same records.
 */
#include "image_upload/ImagesUploadServicesProvider.h"

#include "image_upload/windows/ImageUploadWindows.h"

#include "image_upload/engine/QMRImagesUploadManager.h"
#include "image_upload/engine/UploadServiceHosts.h"

#include "platform/Keychain.h"
#include "platform/ServiceHosts.h"

#include <algorithm>

using velto::platform::ArchivableRecordPtr;
using Item = QMRImagesUploadServiceItem;

namespace {

// Casting a null pointer gives null again, so one test in the callers covers both a missing record
// and one of another class. The result shares ownership with the argument and is the same record,
// not a copy.
std::shared_ptr<Item> recordOf(const ArchivableRecordPtr &item)
{
    return std::dynamic_pointer_cast<Item>(item);
}

} // namespace

ImagesUploadServicesProvider::ImagesUploadServicesProvider(std::shared_ptr<QMRImagesUploadServiceManager> manager)
    : m_manager(std::move(manager))
{
}

QString ImagesUploadServicesProvider::recordClassName() const
{
    return Item::kArchiveClassName;
}

QList<ArchivableRecordPtr> ImagesUploadServicesProvider::services()
{
    QList<ArchivableRecordPtr> list;
    for (const auto &item : m_manager->services())
        list.append(item);
    return list;
}

// An empty result has three causes: a record of another class, no stored secret, or a failed read.
// Only the failed read writes to error, so a caller that must tell them apart passes an error
// string that starts empty and looks at it afterwards.
std::optional<QString> ImagesUploadServicesProvider::secretOfServiceItem(const ArchivableRecordPtr &item, QString *error)
{
    const auto record = recordOf(item);
    if (!record)
        return std::nullopt;
    const auto result = QMRImagesUploadServiceManager::secretOfServiceItem(*record);
    if (result.ok())
        return result.secret;
    if (error && result.error != velto::platform::KeychainResult::Error::NotFound)
        *error = result.message;
    return std::nullopt;
}

bool ImagesUploadServicesProvider::setSecretOfServiceItem(const ArchivableRecordPtr &item, const QString &secret,
                                                          QString *error)
{
    const auto record = recordOf(item);
    // A foreign record returns false with error left untouched, so false can come without a
    // message.
    if (!record)
        return false;
    const auto result = QMRImagesUploadServiceManager::setSecretOfServiceItem(*record, secret);
    if (!result.ok() && error)
        *error = result.message;
    return result.ok();
}

QString ImagesUploadServicesProvider::imagesUploadServiceHashWithServiceItem(const ArchivableRecordPtr &item) const
{
    const auto record = recordOf(item);
    return record ? QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*record) : QString();
}

QString ImagesUploadServicesProvider::kindOfServiceType(quint64 type)
{
    switch (type) {
    case Item::GooglePhotos:
        return QStringLiteral("Google Photos");
    case Item::Imgur:
        return QStringLiteral("Imgur");
    case Item::Custom:
        return QStringLiteral("Custom");
    case Item::Qiniu:
        return QStringLiteral("Qiniu");
    case Item::UPYun:
        return QStringLiteral("UPYun");
    case Item::TencentCOS:
        return QStringLiteral("Tencent COS");
    case Item::SMMS:
        return QStringLiteral("S.EE");
    case Item::AliyunOSS:
        return QStringLiteral("Aliyun OSS");
    case Item::AmazonS3:
        return QStringLiteral("Amazon S3");
    case Item::CloudflareR2:
        return QStringLiteral("Cloudflare R2");
    case Item::AzureBlob:
        return QStringLiteral("Azure Blob");
    // A type number without a case above still gets a label, so a title never has an empty kind.
    default:
        return QStringLiteral("Custom");
    }
}

QString ImagesUploadServicesProvider::titleOfServiceItem(const ArchivableRecordPtr &item) const
{
    const auto record = recordOf(item);
    // An Imgur record named Blog gives "Imgur (Blog)". Both values go in with a single arg call,
    // so a name that itself contains %1 is kept as typed.
    return record ? QStringLiteral("%1 (%2)").arg(kindOfServiceType(record->serviceType()), record->name()) : QString();
}

QImage ImagesUploadServicesProvider::displayImageOfServiceItem(const ArchivableRecordPtr &item) const
{
    const auto record = recordOf(item);
    return record ? record->displayImage() : QImage();
}

velto::platform::Outcome ImagesUploadServicesProvider::addServiceItem(const ArchivableRecordPtr &item)
{
    const auto record = recordOf(item);
    if (!record)
        return velto::platform::Outcome::failure(QStringLiteral("The record is no image-upload service."));
    return m_manager->addServiceItem(record);
}

velto::platform::Outcome ImagesUploadServicesProvider::removeServiceItem(const ArchivableRecordPtr &item)
{
    const auto record = recordOf(item);
    if (!record)
        return velto::platform::Outcome::failure(QStringLiteral("The record is no image-upload service."));
    const QList<QMRImagesUploadServiceItemPtr> list = m_manager->services();
    // The list holds pointers, so contains looks for this very record and not for one with equal
    // values. A record outside the list leaves the Keychain alone.
    if (!list.contains(record))
        return m_manager->saveServices();
    // A sign-in token is kept under the record's serviceValue; an import can list two records
    // with the same one, and the other keeps using that token.
    const QString account = record->serviceValue();
    if (Item::isOAuthType(record->serviceType()) && !account.isEmpty() && !m_manager->dataDir().isEmpty()) {
        // The record itself is skipped, or it would match its own account and the token would
        // never be deleted. With two sign-in records on one account, removing the first keeps the
        // token and removing the second deletes it.
        const bool shared = std::any_of(list.cbegin(), list.cend(), [&](const QMRImagesUploadServiceItemPtr &other) {
            return other && other != record && Item::isOAuthType(other->serviceType()) && other->serviceValue() == account;
        });
        if (!shared)
            velto::platform::Keychain::deletePassword(Item::kKeychainService, account);
    }
    return m_manager->removeServiceItem(record);
}

velto::platform::Outcome ImagesUploadServicesProvider::saveServices()
{
    return m_manager->saveServices();
}

std::shared_ptr<ImageUploader> ImagesUploadServicesProvider::uploaderForServiceItem(const ArchivableRecordPtr &item)
{
    const auto record = recordOf(item);
    // A type numbered above AzureBlob gets no uploader until this upper bound is moved.
    if (!record || record->serviceType() < Item::GooglePhotos || record->serviceType() > Item::AzureBlob)
        return nullptr;
    return QMRImagesUploadManager::initWithServiceItem(record);
}

void registerImageUploadServices(std::shared_ptr<QMRImagesUploadServiceManager> manager)
{
    Item::registerArchiveClass();
    upload_hosts::registerDefaults(velto::platform::ServiceHosts::shared());
    // The provider takes a copy of the pointer and the windows get it by move, so the move has to
    // stay the last use of manager.
    ImageUploadServices::setShared(std::make_shared<ImagesUploadServicesProvider>(manager));
    // The image windows: the document images upload sheet, the remote images sheet and the
    // Images Upload window work over the same list.
    ImageUploadWindows::install(std::move(manager));
}
