/*
 * Loads, edits and saves a list of upload service records, moving their secrets between memory,
 * the list file and the keychain. Reading unarchives the records, gives those that need one an
 * account through prepareForList, then lets fillSecretFromKeychain complete them. Saving runs the
 * other way: fileCopyOf stores the secret under that account and hands back a stripped copy, which
 * saveServices archives. The set m_secretInFile links both directions by remembering which records
 * still depend on the file for their secret. The static functions at the end work on a single
 * record and leave the list and that set alone.
 */
#include "image_upload/records/QMRImagesUploadServiceManager.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureArchive.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>

using velto::platform::Files;
using velto::platform::Keychain;
using velto::platform::KeychainResult;
using velto::platform::Outcome;
using Item = QMRImagesUploadServiceItem;

Q_LOGGING_CATEGORY(lcUploadList, "velto.upload")

namespace {

// The custom form spreads its secret over many rows, so it can't be held in serviceValue like the
// other types. The type tests below branch on this to pick the JSON form of the secret.
bool keepsRowsSecret(quint64 type)
{
    return type == Item::Custom;
}

// True for the types whose secret sits under the record's own keychainAccount. OAuth records are
// handled separately, because there serviceValue itself is the account name.
bool hasOwnKeychainItem(quint64 type)
{
    return Item::keepsSecretInServiceValue(type) || keepsRowsSecret(type);
}

QJsonArray rowsJson(const QList<Item::Row> &rows)
{
    QJsonArray array;
    for (const auto &row : rows)
        array.append(QJsonArray::fromStringList(row));
    return array;
}

// Lenient on malformed input: an entry that is not an array becomes an empty row, and a text that
// is not a string becomes an empty text, so the remaining rows and columns keep their positions.
QList<Item::Row> rowsFromJson(const QJsonArray &array)
{
    QList<Item::Row> rows;
    for (const auto &row : array) {
        QStringList texts;
        for (const auto &text : row.toArray())
            texts.append(text.toString());
        rows.append(texts);
    }
    return rows;
}

// The custom form's rows as one keychain secret.
QString rowsSecret(const Item &item)
{
    // A header row ["A","1"] and no form rows give {"formData":[],"headerData":[["A","1"]]}.
    // restoreRowsSecret looks up the same two keys, so renaming one here alone would lose those
    // rows on the next read.
    const QJsonObject object{{QStringLiteral("headerData"), rowsJson(item.headerData())},
                             {QStringLiteral("formData"), rowsJson(item.formData())}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Changes the item only once the text has parsed as a JSON object. On false the rows are
// untouched, which lets callers fall back to what the record already held. A missing key counts as
// an empty list and clears those rows.
bool restoreRowsSecret(Item &item, const QString &secret)
{
    const QJsonDocument document = QJsonDocument::fromJson(secret.toUtf8());
    if (!document.isObject())
        return false;
    item.setHeaderData(rowsFromJson(document.object().value(QStringLiteral("headerData")).toArray()));
    item.setFormData(rowsFromJson(document.object().value(QStringLiteral("formData")).toArray()));
    return true;
}

// Rows with their names only: what the file keeps of a custom form.
QList<Item::Row> namesOnly(const QList<Item::Row> &rows)
{
    // The empty second column keeps the two-column shape, so ["Token","abc"] becomes ["Token",""].
    // An empty row becomes two empty texts, because value(0) tolerates a missing index.
    QList<Item::Row> names;
    for (const auto &row : rows)
        names.append(Item::Row{row.value(0), QString()});
    return names;
}

// Tells a filled-in form from the stripped one that namesOnly leaves. ["Token","abc"] counts as a
// value; ["Token",""] does not, and neither does ["Token"], since a lone text is a name.
bool rowsHoldValues(const Item &item)
{
    const auto anyValue = [](const QList<Item::Row> &rows) {
        return std::any_of(rows.cbegin(), rows.cend(), [](const Item::Row &row) {
            return row.size() > 1 && !row.constLast().isEmpty();
        });
    };
    return anyValue(item.headerData()) || anyValue(item.formData());
}

QString newAccount()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QMRImagesUploadServiceManager::QMRImagesUploadServiceManager(const QString &dataDir)
    : m_dataDir(dataDir)
{
    Item::registerArchiveClass();
}

QString QMRImagesUploadServiceManager::servicesFilePath() const
{
    return m_dataDir.isEmpty() ? QString() : QDir(m_dataDir).filePath(kServicesFileName);
}

// The optional separates "not read yet" from "read and empty". Without a data folder fetchServices
// leaves it unset, so an empty list is put in here and later calls don't try to read again.
QList<QMRImagesUploadServiceItemPtr> QMRImagesUploadServiceManager::services()
{
    if (!m_services) {
        fetchServices();
        if (!m_services)
            m_services = QList<QMRImagesUploadServiceItemPtr>();
    }
    return *m_services;
}

void QMRImagesUploadServiceManager::fetchServices()
{
    if (m_dataDir.isEmpty())
        return;
    QList<QMRImagesUploadServiceItemPtr> list;
    // The set holds raw pointers to records of the list being replaced, so it has to be emptied
    // before the new records are entered.
    m_secretInFile.clear();
    const auto root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(servicesFilePath(), Item::secureCodingClassArr());
    if (root && root->typeId() == QMetaType::QVariantList) {
        for (const QVariant &value : root->toList()) {
            auto item = velto::platform::archivedRecord<Item>(value);
            // An archived value that does not yield a record is skipped, and the rest of the list
            // still loads.
            if (!item)
                continue;
            // The order matters: the account must be settled before the keychain is asked, and the
            // record is compared with those already in the list before it joins them.
            prepareForList(item, list);
            fillSecretFromKeychain(item);
            list.append(item);
        }
    }
    m_services = list;
}

// Keeps the rule that no two listed records share a keychain account, as otherwise saving one
// would overwrite the other's secret and removing one would delete it. If two records arrive with
// account "A", the first keeps it and the second gets a new UUID. Existing unique accounts stay as
// they are, so stored secrets remain reachable.
void QMRImagesUploadServiceManager::prepareForList(const QMRImagesUploadServiceItemPtr &item,
                                                   const QList<QMRImagesUploadServiceItemPtr> &list)
{
    if (!item || !hasOwnKeychainItem(item->serviceType()))
        return;
    const QString account = item->keychainAccount();
    // The check other != item lets a record that is already in the list keep its account when it
    // is passed in again.
    const bool taken = std::any_of(list.cbegin(), list.cend(), [&](const QMRImagesUploadServiceItemPtr &other) {
        return other && other != item && other->keychainAccount() == account;
    });
    if (account.isEmpty() || taken)
        item->setExtValue(Item::kKeychainAccount, newAccount());
}

void QMRImagesUploadServiceManager::fillSecretFromKeychain(const QMRImagesUploadServiceItemPtr &item)
{
    const quint64 type = item->serviceType();
    if (Item::keepsSecretInServiceValue(type)) {
        // A value found in the file wins over the keychain. The record is marked so that
        // fileCopyOf keeps the value in the file until the keychain has accepted it.
        if (!item->serviceValue().isEmpty()) {
            m_secretInFile.insert(item.get());
            return;
        }
        const KeychainResult stored = Keychain::password(Item::kKeychainService, item->keychainAccount());
        // NotFound is an ordinary state, for instance for a record whose secret was never entered,
        // so only other errors are logged. In both cases the record stays in the list with an
        // empty serviceValue.
        if (stored.ok())
            item->setServiceValue(stored.secret);
        else if (stored.error != KeychainResult::Error::NotFound)
            qCWarning(lcUploadList).noquote() << "The secret of an upload service could not be read:" << stored.message;
    } else if (keepsRowsSecret(type)) {
        // Here the keychain is asked first, because the file holds row names even after the values
        // have moved out. Only when the keychain gives no usable rows do values from the file
        // count, and then the record is marked as depending on the file.
        const KeychainResult stored = Keychain::password(Item::kKeychainService, item->keychainAccount());
        if (stored.ok() && restoreRowsSecret(*item, stored.secret))
            return;
        if (rowsHoldValues(*item))
            m_secretInFile.insert(item.get());
    }
}

// Null entries are dropped, and each record is checked against those accepted before it, so
// duplicates within the new list are caught too.
void QMRImagesUploadServiceManager::setServices(const QList<QMRImagesUploadServiceItemPtr> &services)
{
    QList<QMRImagesUploadServiceItemPtr> list;
    for (const auto &item : services) {
        if (!item)
            continue;
        prepareForList(item, list);
        list.append(item);
    }
    m_services = list;
}

// services() is called first so that the stored list is loaded before the record is appended;
// otherwise the save would replace the file with just the new record. A null item adds nothing,
// but the list is still saved.
Outcome QMRImagesUploadServiceManager::addServiceItem(const QMRImagesUploadServiceItemPtr &item)
{
    QList<QMRImagesUploadServiceItemPtr> list = services();
    if (item) {
        prepareForList(item, list);
        list.append(item);
    }
    m_services = list;
    return saveServices();
}

Outcome QMRImagesUploadServiceManager::removeServiceItem(const QMRImagesUploadServiceItemPtr &item)
{
    QList<QMRImagesUploadServiceItemPtr> list = services();
    // Compares pointers, so an equal copy of a record removes nothing. The list takes in no null
    // entries, hence a count above zero also means that item is not null and may be dereferenced
    // below.
    const qsizetype removed = list.removeIf([&](const QMRImagesUploadServiceItemPtr &entry) { return entry == item; });
    m_services = list;
    if (removed > 0 && !m_dataDir.isEmpty() && hasOwnKeychainItem(item->serviceType())
        && !item->keychainAccount().isEmpty()) {
        Keychain::deletePassword(Item::kKeychainService, item->keychainAccount());
    }
    // Dropped because the set doesn't own its records: once this one is freed, a new record could
    // get the same address and be mistaken for one whose secret is in the file.
    if (item)
        m_secretInFile.remove(item.get());
    return saveServices();
}

// Works on a copy so that the listed record keeps its secret in memory. Types without a keychain
// item of their own return early, with the copy unchanged.
QMRImagesUploadServiceItemPtr QMRImagesUploadServiceManager::fileCopyOf(const QMRImagesUploadServiceItemPtr &item,
                                                                       QString *failure)
{
    QMRImagesUploadServiceItemPtr copy = item->copy();
    const quint64 type = item->serviceType();
    QString secret;
    if (Item::keepsSecretInServiceValue(type))
        secret = item->serviceValue();
    else if (keepsRowsSecret(type) && (rowsHoldValues(*item) || m_secretInFile.contains(item.get())))
        secret = rowsSecret(*item);
    else
        return copy;
    if (secret.isEmpty())
        return copy;

    const KeychainResult written = Keychain::setPassword(Item::kKeychainService, item->keychainAccount(), secret);
    // The copy keeps its secret only if the keychain refused it and the file already had it, since
    // dropping it then would destroy the one stored copy. A secret that never was in the file is
    // stripped even when refused, and the record's name is reported.
    const bool keepInFile = !written.ok() && m_secretInFile.contains(item.get());
    if (written.ok())
        m_secretInFile.remove(item.get());
    else
        *failure = item->name();
    if (!keepInFile) {
        copy->setServiceValue(Item::keepsSecretInServiceValue(type) ? QString() : item->serviceValue());
        if (keepsRowsSecret(type)) {
            copy->setHeaderData(namesOnly(item->headerData()));
            copy->setFormData(namesOnly(item->formData()));
        }
    }
    return copy;
}

// Going through services() reads the list first if needed, so saving early does not empty an
// existing file. Keychain writes happen in the loop, before the file is replaced, so a secret
// leaves the file only after the keychain has taken it. One refusal does not stop the others from
// being saved.
Outcome QMRImagesUploadServiceManager::saveServices()
{
    if (m_dataDir.isEmpty())
        return Outcome::success();
    QVariantList root;
    QStringList refused;
    for (const QMRImagesUploadServiceItemPtr &item : services()) {
        QString failure;
        root.append(velto::platform::archivedRecordValue(fileCopyOf(item, &failure)));
        if (!failure.isNull())
            refused.append(failure);
    }
    Outcome written = Files::createFolder(m_dataDir);
    // The file is written only if the folder could be created; otherwise the folder's error is the
    // one reported.
    if (written)
        written = velto::platform::SecureArchive::writeToFile(root, servicesFilePath());
    QStringList problems;
    if (!written)
        problems.append(QStringLiteral("The upload service list could not be saved: %1").arg(written.error()));
    if (!refused.isEmpty())
        problems.append(QStringLiteral("The keychain refused the secret of: %1").arg(refused.join(QStringLiteral(", "))));
    if (!problems.isEmpty())
        qCWarning(lcUploadList).noquote() << problems.join(QStringLiteral("; "));
    velto::platform::NotificationCenter::defaultCenter().post(kQMRImagesUploadServiceManagerServicesDidChanged, this);
    return problems.isEmpty() ? Outcome::success() : Outcome::failure(problems.join(QStringLiteral("; ")));
}

// The hash follows the fields it is built from: a non-OAuth record of type 203 named "Pic" hashes
// "203-Pic", so renaming it gives another hash. An OAuth record can be renamed freely, as its
// apiURL is used instead.
QString QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(const QMRImagesUploadServiceItem &item)
{
    const QString distinguishing = Item::isOAuthType(item.serviceType()) ? item.apiURL() : item.name();
    return qmr::string::MD5Hash(QStringLiteral("%1-%2").arg(item.serviceType()).arg(distinguishing));
}

// Prefers what the record holds in memory and asks the keychain only when serviceValue is empty.
// For the custom form the answer is built from the current rows, so it succeeds even when they
// have no values.
KeychainResult QMRImagesUploadServiceManager::secretOfServiceItem(const QMRImagesUploadServiceItem &item)
{
    const quint64 type = item.serviceType();
    if (Item::isOAuthType(type)) {
        if (item.serviceValue().isEmpty())
            return KeychainResult::failure(KeychainResult::Error::NotFound, QStringLiteral("The service keeps no token."));
        return Keychain::password(Item::kKeychainService, item.serviceValue());
    }
    if (Item::keepsSecretInServiceValue(type)) {
        if (!item.serviceValue().isEmpty())
            return KeychainResult::success(item.serviceValue());
    } else if (keepsRowsSecret(type)) {
        return KeychainResult::success(rowsSecret(item));
    }
    if (item.keychainAccount().isEmpty())
        return KeychainResult::failure(KeychainResult::Error::NotFound, QStringLiteral("The service keeps no secret."));
    return Keychain::password(Item::kKeychainService, item.keychainAccount());
}

// Updates the record before the keychain, so a failed write still leaves the new secret in memory
// for a later save. The list file is not written here: an account created on the way lasts only if
// the caller saves the list afterwards.
KeychainResult QMRImagesUploadServiceManager::setSecretOfServiceItem(QMRImagesUploadServiceItem &item,
                                                                      const QString &secret)
{
    const quint64 type = item.serviceType();
    if (Item::isOAuthType(type)) {
        if (item.serviceValue().isEmpty())
            item.setServiceValue(newAccount());
        return Keychain::setPassword(Item::kKeychainService, item.serviceValue(), secret);
    }
    if (!hasOwnKeychainItem(type))
        return KeychainResult::failure(KeychainResult::Error::Failed, QStringLiteral("The service keeps no secret."));
    // Parsed before anything is stored, so invalid rows change neither the record nor the
    // keychain.
    if (keepsRowsSecret(type) && !restoreRowsSecret(item, secret))
        return KeychainResult::failure(KeychainResult::Error::Failed, QStringLiteral("The rows are not valid."));
    if (Item::keepsSecretInServiceValue(type))
        item.setServiceValue(secret);
    if (item.keychainAccount().isEmpty())
        item.setExtValue(Item::kKeychainAccount, newAccount());
    return Keychain::setPassword(Item::kKeychainService, item.keychainAccount(), secret);
}
