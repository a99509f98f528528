#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include "platform/ArchivableRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class ImageUploadServices;
class QMRPublishingServiceManager;

// What an export or import did, for the Publishing pane to show.
struct ServiceTransferResult
{
    QString error;         // why the file could not be written or read; empty when it could
    int exported = 0;      // services written into the file
    int added = 0;         // services added by an import
    int present = 0;       // services skipped because they are configured already (and note services)
    int invalid = 0;       // records skipped because a value in them is not acceptable
    QStringList refused;   // run-script services the user chose not to add
    QStringList failed;    // services not added because the keychain refused their secret

    bool ok() const { return error.isEmpty(); }
};

// Moves all configured services, publishing and image-upload alike, to another machine: an export
// writes them with their keychain secrets into one file sealed under a passphrase the user chooses
// (PassphraseSealedFile, extension "veltoPublishData"); an import opens such a file and adds every
// service that is not configured yet, putting the carried secrets back into the keychain. The
// stored lists never hold a secret: they travel in copies of the records only.
//
// Inside the seal: a secure archive whose root is the list of records, first the publishing
// services in list order, then the image-upload services; a publishing record carries its secret
// in `exString2`, an image-upload record in its `extData` under "savedSecrectKeyVal".
//
// An import reads only the two record classes; it checks every record (a known type, a UUID as
// keychain account, http(s) addresses, no control characters) and skips the others. A run-script
// service, which runs a shell script on publishing, is added only when the confirm callback, shown
// the script, agrees. A file that cannot be opened changes nothing.
//
// Threading: main thread, synchronous (the key derivation takes a moment).
class QMRVLSharedHelper
{
public:
    static inline const QString kFileExtension = QStringLiteral("veltoPublishData");
    static inline const QString kSecretKeyInExtData = QStringLiteral("savedSecrectKeyVal");
    static inline const QString kImagesUploadKeychainService = QStringLiteral("VeltoImagesUploadService");

    // Asked before a run-script service is added; answers whether to add it. The script is the
    // service's `exString1`.
    using ConfirmRunScript = std::function<bool(const QMRPublishingServiceItem &service)>;

    static QMRVLSharedHelper &shared();

    // `uploadSM` may be null (no image-upload services).
    ServiceTransferResult exportServicesWithSaveURL(const QUrl &fileURL, QMRPublishingServiceManager &publishSM,
                                                    ImageUploadServices *uploadSM, const QString &passphrase);
    // A null `confirmRunScript` refuses every run-script service.
    ServiceTransferResult importServicesWithURL(const QUrl &fileURL, QMRPublishingServiceManager &publishSM,
                                                ImageUploadServices *uploadSM, const QString &passphrase,
                                                const ConfirmRunScript &confirmRunScript);

    // The records of an export: copies of every publishing and image-upload service, in list order,
    // carrying their keychain secrets. Nothing (and the reason) when a secret could not be read
    // for another reason than its absence.
    static std::optional<QVariantList> archivedServiceRecords(QMRPublishingServiceManager &publishSM,
                                                              ImageUploadServices *uploadSM, QString *error);
    // The record classes an import may decode.
    static QStringList serviceRecordClasses(ImageUploadServices *uploadSM);
    // Adds the records that are not configured yet (see the class comment), storing their secrets
    // in the keychain, then saves both lists; counts what it did into `result`. Values that are
    // no service record count as invalid.
    static void importServiceRecords(const QVariantList &records, QMRPublishingServiceManager &publishSM,
                                     ImageUploadServices *uploadSM, const ConfirmRunScript &confirmRunScript,
                                     ServiceTransferResult &result);

    // True when the publishing record counts as configured already: note services always, a
    // WizNote service when one has the same name and address, any other when one has the same
    // `serviceValue`. An absent value equals nothing.
    static bool isHavePublishServiceItem(const QMRPublishingServiceItem &item,
                                         const QList<QMRPublishingServiceItemPtr> &publishArr);
    // True when the image-upload record counts as configured already: a custom service (202)
    // when one has the same name, API address, file field and response path, any other when one
    // has the same `serviceValue`.
    static bool isHaveImagesUploadItem(const QList<velto::platform::ArchivableRecordPtr> &imgArr,
                                       const velto::platform::ArchivableRecordPtr &imgItem);

    // Why an imported record is not acceptable; empty when it is.
    static QString problemOfPublishingRecord(const QMRPublishingServiceItem &item);
    static QString problemOfImagesUploadRecord(const QVariantMap &fields);
};
