/*
 * Moves the user's publishing and image-upload services, with their secrets, to and from a
 * passphrase-sealed file. Export copies each record, puts its keychain secret into the copy, then
 * encodes, seals and writes the list. Import runs the other way: it opens and decodes the file,
 * then checks each record for duplicates and problems, moves its secret to the keychain and adds
 * it to its list. The lists' own records are not given the secrets; these travel in exString2 for
 * publishing services and in extData for image-upload ones.
 */
#include "publishing/transfer/QMRVLSharedHelper.h"

#include "publishing/services/ImageUploadServices.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include "platform/ArchiveRegistry.h"
#include "platform/HttpClient.h"
#include "platform/PassphraseSealedFile.h"
#include "platform/SecureArchive.h"
#include "platform/Localization.h"

#include <QFile>
#include <QRegularExpression>

using velto::platform::ArchivableRecordPtr;
using velto::platform::ArchiveRegistry;
using velto::platform::KeychainResult;
using velto::platform::PassphraseSealedFile;
using velto::platform::SecureArchive;

using velto::platform::localizedString;

namespace {

// Both ends of the range are valid types: 200 and 210 pass, 199 and 211 do not.
constexpr quint64 kFirstImagesUploadType = 200;
constexpr quint64 kLastImagesUploadType = 210;
constexpr quint64 kCustomImagesUploadType = 202;

// Exact equality of two present texts; an absent text equals nothing, not even another absent one.
bool sameText(const QString &a, const QString &b)
{
    // Null means absent, while an empty text that is not null counts as present, so two of those
    // are equal.
    return !a.isNull() && !b.isNull() && a == b;
}

// A missing key and a value of another type both give a null text, which sameText() then matches
// with nothing.
QString textField(const QVariantMap &fields, const QString &key)
{
    const QVariant value = fields.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A missing or non-numeric type becomes 0, which lies outside 200 to 210 and is therefore reported
// as unknown.
quint64 typeField(const QVariantMap &fields)
{
    bool ok = false;
    const quint64 type = fields.value(QStringLiteral("serviceType")).toULongLong(&ok);
    return ok ? type : 0;
}

// Expects the 8-4-4-4-12 hex form in either case and without braces; the default QUuid::toString()
// form, which has them, does not match.
bool isUuidShaped(const QString &text)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return uuid.match(text).hasMatch();
}

bool isWebAddressOrEmpty(const QString &text)
{
    if (text.isEmpty())
        return true;
    // StrictMode keeps Qt from repairing a malformed address, such as one with a space in it,
    // before it is judged.
    return velto::platform::HttpClient::isWebUrl(QUrl(text, QUrl::StrictMode));
}

// Other_Control is Unicode's control category, which includes NUL, escape and also tab and the
// line breaks. These last three pass only with allowLineBreaks.
bool hasControlCharacters(const QString &text, bool allowLineBreaks = false)
{
    for (const QChar c : text) {
        if (allowLineBreaks && (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')))
            continue;
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString fileError(const QString &what, const QString &why)
{
    return why.isEmpty() ? what : what + QLatin1Char(' ') + why;
}

// The keychain's secret of a publishing service; nothing when it has none. Fails (with the
// reason) only when the keychain could not be asked.
std::optional<QString> publishingSecret(const QMRPublishingServiceItem &item, QString *error)
{
    // The returned optional alone does not tell "no secret" from "could not ask", so callers pass
    // an empty `error` and test that text afterwards.
    const KeychainResult read = item.secret();
    if (read.ok())
        return read.secret;
    // A system without a secret service counts as having no secret, so an export can go on there.
    // Other failures always get a text, since an empty message would read as "no secret".
    if (read.error != KeychainResult::Error::NotFound && read.error != KeychainResult::Error::NoSecretService)
        *error = read.message.isEmpty() ? localizedString("The keychain could not be read.") : read.message;
    return std::nullopt;
}

} // namespace

QMRVLSharedHelper &QMRVLSharedHelper::shared()
{
    static QMRVLSharedHelper helper;
    return helper;
}

bool QMRVLSharedHelper::isHavePublishServiceItem(const QMRPublishingServiceItem &item,
                                                 const QList<QMRPublishingServiceItemPtr> &publishArr)
{
    // The note services' credentials are held by their own client and cannot travel.
    if (item.serviceType() == QMRPublishingServiceItem::Evernote || item.serviceType() == QMRPublishingServiceItem::Yinxiang)
        return true;
    // The existing entry's type picks the rule: a WizNote entry matches on name and serviceKey
    // together, every other entry on serviceValue alone.
    for (const QMRPublishingServiceItemPtr &existing : publishArr) {
        if (!existing)
            continue;
        if (existing->serviceType() == QMRPublishingServiceItem::WizNote) {
            if (sameText(existing->name(), item.name()) && sameText(existing->serviceKey(), item.serviceKey()))
                return true;
        } else if (sameText(existing->serviceValue(), item.serviceValue())) {
            return true;
        }
    }
    return false;
}

// Works on archive fields, so it needs nothing of the concrete record class. A null candidate is
// no duplicate, and null entries in the list are passed over.
bool QMRVLSharedHelper::isHaveImagesUploadItem(const QList<ArchivableRecordPtr> &imgArr, const ArchivableRecordPtr &imgItem)
{
    if (!imgItem)
        return false;
    const QVariantMap candidate = imgItem->archiveFields();
    for (const ArchivableRecordPtr &existing : imgArr) {
        if (!existing)
            continue;
        const QVariantMap fields = existing->archiveFields();
        if (typeField(fields) == kCustomImagesUploadType) {
            bool all = true;
            // A custom entry is a duplicate only when all four texts agree. One that is absent on
            // both sides already makes the two differ, because sameText() does not match absent
            // texts.
            for (const char *key : {"name", "apiURL", "fileDataName", "responseURLPath"})
                all = all && sameText(textField(fields, QLatin1String(key)), textField(candidate, QLatin1String(key)));
            if (all)
                return true;
        } else if (sameText(textField(fields, QStringLiteral("serviceValue")),
                            textField(candidate, QStringLiteral("serviceValue")))) {
            return true;
        }
    }
    return false;
}

// Returns the first reason to reject a record from a file, or an empty text when it may be
// imported. The reason goes to the log, so it is not localised.
QString QMRVLSharedHelper::problemOfPublishingRecord(const QMRPublishingServiceItem &item)
{
    // A type counts as known when it has a display image.
    if (QMRPublishingServiceItem::displayImageNameForType(item.serviceType()).isEmpty())
        return QStringLiteral("unknown service type %1").arg(item.serviceType());
    if (!item.serviceValue().isEmpty() && !isUuidShaped(item.serviceValue()))
        return QStringLiteral("its keychain account is no UUID");
    // The secret is filed in the keychain under the record's account, so a secret without an
    // account could not be stored.
    if (!item.exString2().isEmpty() && item.serviceValue().isEmpty())
        return QStringLiteral("it carries a secret but no keychain account");
    if (!isWebAddressOrEmpty(item.url()) || !isWebAddressOrEmpty(item.xmlrpc()))
        return QStringLiteral("an address is no http(s) address");
    for (const QString &text : {item.serviceKey(), item.serviceValue(), item.name(), item.url(), item.xmlrpc(),
                                item.exString2()}) {
        if (hasControlCharacters(text))
            return QStringLiteral("a value holds control characters");
    }
    // exString1 may span several lines, so tabs and line breaks are accepted in it, unlike in the
    // values above.
    if (hasControlCharacters(item.exString1(), true))
        return QStringLiteral("a value holds control characters");
    return {};
}

// The image-upload counterpart of problemOfPublishingRecord(), with the same meaning of the
// result. It reads plain fields, as the record class belongs to ImageUploadServices.
QString QMRVLSharedHelper::problemOfImagesUploadRecord(const QVariantMap &fields)
{
    const quint64 type = typeField(fields);
    if (type < kFirstImagesUploadType || type > kLastImagesUploadType)
        return QStringLiteral("unknown image-upload service type %1").arg(type);
    const QString serviceValue = textField(fields, QStringLiteral("serviceValue"));
    const QVariantMap extData = fields.value(QStringLiteral("extData")).toMap();
    // The keychain account of a carried secret: the record's serviceValue for the sign-in types
    // (200, 201); for the others a UUID of their own in extData "keychainAccount", given when the
    // list takes the record if the file has none (their serviceValue may be the secret itself).
    const bool signInType = type == kFirstImagesUploadType || type == kFirstImagesUploadType + 1;
    // Only types 200 and 201 are held to this: a type 205 record with a secret and a serviceValue
    // that is no UUID gets past this test.
    if (!extData.value(kSecretKeyInExtData).toString().isEmpty() && signInType && !isUuidShaped(serviceValue))
        return QStringLiteral("it carries a secret but its keychain account is no UUID");
    // A missing account is accepted here; one that is given must have the UUID form.
    const QString ownAccount = textField(extData, QStringLiteral("keychainAccount"));
    if (!ownAccount.isEmpty() && !isUuidShaped(ownAccount))
        return QStringLiteral("its keychain account is no UUID");
    if (!isWebAddressOrEmpty(textField(fields, QStringLiteral("apiURL"))))
        return QStringLiteral("an address is no http(s) address");
    for (const char *key : {"name", "serviceKey", "serviceValue", "apiURL", "fileDataName", "responseURLPath"}) {
        if (hasControlCharacters(textField(fields, QLatin1String(key))))
            return QStringLiteral("a value holds control characters");
    }
    return {};
}

// Builds the list to be sealed, publishing services first and then image-upload ones. One
// unreadable secret ends it with nothing and a reason in `error`, so no export leaves a secret out
// unnoticed. `error` must not be null.
std::optional<QVariantList> QMRVLSharedHelper::archivedServiceRecords(QMRPublishingServiceManager &publishSM,
                                                                   ImageUploadServices *uploadSM, QString *error)
{
    QVariantList root;
    for (const QMRPublishingServiceItemPtr &item : publishSM.services()) {
        // A fresh text for each item, because a non-empty one is the sign of failure.
        QString keychainError;
        const std::optional<QString> secret = publishingSecret(*item, &keychainError);
        if (!keychainError.isEmpty()) {
            *error = fileError(localizedString("The secret of \"%1\" could not be read.").arg(item->name()),
                               keychainError);
            return std::nullopt;
        }
        // The secret goes into a copy; set on the item itself, it would stay in the live list and
        // could be saved with it.
        QMRPublishingServiceItemPtr copy = item->copy();
        if (secret)
            copy->setExString2(*secret);
        root.append(velto::platform::archivedRecordValue(copy));
    }
    if (uploadSM) {
        for (const ArchivableRecordPtr &item : uploadSM->services()) {
            QString keychainError;
            const std::optional<QString> secret = uploadSM->secretOfServiceItem(item, &keychainError);
            if (!keychainError.isEmpty()) {
                *error = fileError(localizedString("The secret of an image-upload service could not be read."),
                                   keychainError);
                return std::nullopt;
            }
            // This map is a local value, so adding the secret changes nothing in the live record
            // until a record is restored from it.
            QVariantMap fields = item->archiveFields();
            if (secret) {
                QVariantMap extData = fields.value(QStringLiteral("extData")).toMap();
                extData.insert(kSecretKeyInExtData, *secret);
                fields.insert(QStringLiteral("extData"), extData);
            }
            // The concrete class is not known here, so the registry makes an empty record by its
            // class name, and the fields with the secret are restored into that one.
            ArchivableRecordPtr copy = ArchiveRegistry::shared().make(item->archiveClassName());
            if (!copy) {
                *error = localizedString("The image-upload services could not be written.");
                return std::nullopt;
            }
            copy->restoreArchiveFields(fields);
            root.append(velto::platform::archivedRecordValue(copy));
        }
    }
    return root;
}

// Checks the target and the passphrase first, so that a call that cannot succeed does not read the
// keychain. Failures come back as a text in the result's `error`.
ServiceTransferResult QMRVLSharedHelper::exportServicesWithSaveURL(const QUrl &fileURL,
                                                                   QMRPublishingServiceManager &publishSM,
                                                                   ImageUploadServices *uploadSM,
                                                                   const QString &passphrase)
{
    ServiceTransferResult result;
    if (!fileURL.isLocalFile()) {
        result.error = localizedString("The services can only be exported to a local file.");
        return result;
    }
    if (passphrase.isEmpty()) {
        result.error = localizedString("The export needs a passphrase.");
        return result;
    }

    // On failure the reason is already in result.error, as the call writes straight into it.
    const std::optional<QVariantList> root = archivedServiceRecords(publishSM, uploadSM, &result.error);
    if (!root)
        return result;

    QString encodeError;
    const auto plain = SecureArchive::encode(*root, &encodeError);
    // Encoding and sealing share one failure check: without encoded data nothing is sealed. Only
    // encoding supplies a reason, which is added to the general message.
    const auto sealed = plain ? PassphraseSealedFile::seal(*plain, passphrase) : std::nullopt;
    if (!sealed) {
        result.error = fileError(localizedString("The services could not be sealed."), encodeError);
        return result;
    }
    const auto written = PassphraseSealedFile::writeFile(fileURL.toLocalFile(), *sealed);
    if (!written) {
        result.error = fileError(localizedString("The file could not be written."), written.error());
        return result;
    }
    // Counts both kinds together: three publishing and two image-upload services give 5.
    result.exported = int(root->size());
    return result;
}

// Neither list is touched until the file has been read, opened and decoded to a list; an earlier
// failure returns with just `error` set. After that records are judged one by one, so some can be
// added while others are turned down.
ServiceTransferResult QMRVLSharedHelper::importServicesWithURL(const QUrl &fileURL,
                                                               QMRPublishingServiceManager &publishSM,
                                                               ImageUploadServices *uploadSM,
                                                               const QString &passphrase,
                                                               const ConfirmRunScript &confirmRunScript)
{
    ServiceTransferResult result;
    QFile file(fileURL.toLocalFile());
    // isLocalFile() is tested first, so open() is not tried for a remote address, whose local path
    // is empty.
    if (!fileURL.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
        result.error = localizedString("The file could not be read.");
        return result;
    }
    const PassphraseSealedFile::Opened opened = PassphraseSealedFile::open(file.readAll(), passphrase);
    if (!opened.plain) {
        result.error = opened.error;
        return result;
    }
    // The decoder gets the list of record classes this import handles, as the file's content comes
    // from outside.
    const auto root = SecureArchive::decode(*opened.plain, serviceRecordClasses(uploadSM));
    if (!root || root->typeId() != QMetaType::QVariantList) {
        result.error = localizedString("The file holds no service list this application can read.");
        return result;
    }
    importServiceRecords(root->toList(), publishSM, uploadSM, confirmRunScript, result);
    return result;
}

QStringList QMRVLSharedHelper::serviceRecordClasses(ImageUploadServices *uploadSM)
{
    // Without an image-upload manager its record class is not on the list, and
    // importServiceRecords() would count such a record as invalid.
    QStringList allowed = QMRPublishingServiceItem::secureCodingClassArr();
    if (uploadSM)
        allowed << uploadSM->recordClassName();
    return allowed;
}

// Gives each record exactly one outcome in `result`: present, invalid, refused, failed or added.
// Duplicates are tested first, so a faulty copy of a known service counts as present. With one
// known service, one of an unknown type and one new one, present, invalid and added each rise by
// 1.
void QMRVLSharedHelper::importServiceRecords(const QVariantList &records, QMRPublishingServiceManager &publishSM,
                                             ImageUploadServices *uploadSM, const ConfirmRunScript &confirmRunScript,
                                             ServiceTransferResult &result)
{
    // Duplicates are judged against the lists as they were before the import: two copies of one
    // service in the file are both added.
    const QList<QMRPublishingServiceItemPtr> publishSnapshot = publishSM.services();
    const QList<ArchivableRecordPtr> uploadSnapshot = uploadSM ? uploadSM->services() : QList<ArchivableRecordPtr>();

    for (const QVariant &value : records) {
        if (auto item = velto::platform::archivedRecord<QMRPublishingServiceItem>(value)) {
            if (isHavePublishServiceItem(*item, publishSnapshot)) {
                ++result.present;
                continue;
            }
            const QString problem = problemOfPublishingRecord(*item);
            if (!problem.isEmpty()) {
                qWarning().noquote() << "An imported publishing service was skipped:" << problem;
                ++result.invalid;
                continue;
            }
            // Without a callback a script service is refused. Asking comes before the secret is
            // stored, so a refusal leaves nothing in the keychain.
            if (item->serviceType() == QMRPublishingServiceItem::RunScript
                && (!confirmRunScript || !confirmRunScript(*item))) {
                result.refused << item->name();
                continue;
            }
            // The secret is taken out before the item can join the list, and the item is added
            // only once the keychain has accepted it. A failed write thus leaves no service
            // without its secret.
            const QString secret = item->exString2();
            item->setExString2(QString());
            if (!secret.isEmpty()) {
                if (!item->setSecret(secret).ok()) {
                    result.failed << item->name();
                    continue;
                }
            }
            publishSM.addServiceItem(item);
            ++result.added;
            continue;
        }
        // A value of any other type becomes null and is counted as invalid below, as is an
        // image-upload record when there is no manager for it.
        const ArchivableRecordPtr record = value.metaType() == QMetaType::fromType<ArchivableRecordPtr>()
                                               ? value.value<ArchivableRecordPtr>()
                                               : nullptr;
        if (!uploadSM || !record || record->archiveClassName() != uploadSM->recordClassName()) {
            ++result.invalid;
            continue;
        }
        if (isHaveImagesUploadItem(uploadSnapshot, record)) {
            ++result.present;
            continue;
        }
        // A copy of the record's fields: the removal of the secret below takes effect only through
        // restoreArchiveFields().
        QVariantMap fields = record->archiveFields();
        const QString problem = problemOfImagesUploadRecord(fields);
        if (!problem.isEmpty()) {
            qWarning().noquote() << "An imported image-upload service was skipped:" << problem;
            ++result.invalid;
            continue;
        }
        const QVariant extDataValue = fields.value(QStringLiteral("extData"));
        QVariantMap extData = extDataValue.toMap();
        const QString secret = extData.value(kSecretKeyInExtData).toString();
        if (extData.contains(kSecretKeyInExtData)) {
            // The secret lives in the keychain only, also when the file carried an empty one.
            extData.remove(kSecretKeyInExtData);
            fields.insert(QStringLiteral("extData"), extData);
            record->restoreArchiveFields(fields);
        }
        if (!secret.isEmpty()) {
            // As with publishing services, a record whose secret cannot be stored is reported by
            // name and not added.
            if (!uploadSM->setSecretOfServiceItem(record, secret)) {
                result.failed << textField(fields, QStringLiteral("name"));
                continue;
            }
        }
        uploadSM->addServiceItem(record);
        ++result.added;
    }
    // Saved once after the loop rather than per record, and also when nothing was added.
    publishSM.saveServices();
    if (uploadSM)
        uploadSM->saveServices();
}
