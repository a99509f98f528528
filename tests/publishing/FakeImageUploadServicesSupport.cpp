/*
 * Stands in for the image upload services in tests: items live in a list in memory, while secrets
 * go through the keychain under one service name. Some types keep a secret there, with the item's
 * serviceValue as the account, so items with the same value share one entry and removal has to
 * respect that. Saving only counts, and a separate uploader answers each upload with a made-up
 * address.
 */
#include "FakeImageUploadServicesSupport.h"

#include "platform/ArchiveRegistry.h"
#include "platform/Digest.h"
#include "platform/Keychain.h"

#include <QTimer>

#include <algorithm>

namespace velto::test {

namespace {

const QString kKeychainService = QStringLiteral("VeltoImagesUploadService");

// Only the types 200, 201 and 206 have a keychain entry. A record without a serviceType converts
// to 0 and so counts as having none.
bool keepsSecretInKeychain(const velto::platform::ArchivableRecordPtr &item)
{
    const quint64 type = item->archiveFields().value("serviceType").toULongLong();
    return type == 200 || type == 201 || type == 206;
}

} // namespace

FakeImageUploadServices::FakeImageUploadServices()
{
    // The registry finds a class by its name, so the item class must be registered before an
    // archived item can be turned back into an object.
    velto::platform::ArchiveRegistry::shared().registerClass<FakeImagesUploadServiceItem>(
        FakeImagesUploadServiceItem::kClassName);
}

std::shared_ptr<FakeImagesUploadServiceItem> FakeImageUploadServices::item(quint64 type, const QString &name,
                                                                           const QString &serviceValue,
                                                                           const QVariantMap &extra)
{
    auto record = std::make_shared<FakeImagesUploadServiceItem>();
    record->fields = {{"serviceType", QVariant::fromValue(type)}, {"name", name}, {"serviceValue", serviceValue}};
    // The extra fields go in last and replace a basic field of the same key, so passing "name"
    // here overrides the name argument.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        record->fields.insert(it.key(), it.value());
    return record;
}

std::optional<QString> FakeImageUploadServices::secretOfServiceItem(const velto::platform::ArchivableRecordPtr &item,
                                                                    QString *)
{
    // nullopt stands for a type that keeps no secret as well as for a failed read; the unnamed
    // error parameter receives no text in either case.
    if (!keepsSecretInKeychain(item))
        return std::nullopt;
    const auto read = velto::platform::Keychain::password(kKeychainService,
                                                          item->archiveFields().value("serviceValue").toString());
    return read.ok() ? std::optional<QString>(read.secret) : std::nullopt;
}

bool FakeImageUploadServices::setSecretOfServiceItem(const velto::platform::ArchivableRecordPtr &item,
                                                     const QString &secret, QString *error)
{
    const auto written = velto::platform::Keychain::setPassword(
        kKeychainService, item->archiveFields().value("serviceValue").toString(), secret);
    if (!written.ok() && error)
        *error = written.message;
    return written.ok();
}

QString FakeImageUploadServices::imagesUploadServiceHashWithServiceItem(
    const velto::platform::ArchivableRecordPtr &item) const
{
    const QVariantMap fields = item->archiveFields();
    // Type 200 with the name "A" hashes the text "200-A", written as upper-case hex. Renaming an
    // item therefore changes its hash.
    const QString text = QStringLiteral("%1-%2").arg(fields.value("serviceType").toULongLong()).arg(fields.value("name").toString());
    return QString::fromLatin1(velto::platform::Digest::md5(text.toUtf8()).toHex().toUpper());
}

QString FakeImageUploadServices::titleOfServiceItem(const velto::platform::ArchivableRecordPtr &item) const
{
    return QStringLiteral("%1 (%2)").arg("Upload", item->archiveFields().value("name").toString());
}

velto::platform::Outcome FakeImageUploadServices::addServiceItem(const velto::platform::ArchivableRecordPtr &item)
{
    list.append(item);
    return saveServices();
}

velto::platform::Outcome FakeImageUploadServices::removeServiceItem(const velto::platform::ArchivableRecordPtr &item)
{
    // An item that is not in the list changes nothing, neither the removed list nor the keychain,
    // but the call still counts as a save.
    if (!list.removeOne(item))
        return saveServices();
    removed.append(item);
    const QString account = item->archiveFields().value("serviceValue").toString();
    // The item has already left the list, so a match here is another item using the same account.
    // Its secret must then stay, or that item would lose its own.
    const bool shared = std::any_of(list.cbegin(), list.cend(), [&](const velto::platform::ArchivableRecordPtr &other) {
        return other->archiveFields().value("serviceValue").toString() == account;
    });
    if (keepsSecretInKeychain(item) && !account.isEmpty() && !shared)
        velto::platform::Keychain::deletePassword(kKeychainService, account);
    return saveServices();
}

velto::platform::Outcome FakeImageUploadServices::saveServices()
{
    // Nothing is written; the counter lets a test see how often a change asked for a save.
    ++saves;
    return velto::platform::Outcome::success();
}

void InstantUploader::uploadImage(const QByteArray &, const QString &fileName, Completion completion)
{
    names.append(fileName);
    // The completion runs from the event loop after this method has returned, as with a real
    // upload, so a caller needs a running loop. Both values are captured by copy because the
    // references end with the call.
    QTimer::singleShot(0, [fileName, completion] { completion(QStringLiteral("https://img.example/") + fileName, std::nullopt); });
}

} // namespace velto::test
