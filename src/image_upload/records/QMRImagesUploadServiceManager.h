#pragma once

#include "image_upload/records/QMRImagesUploadServiceItem.h"

#include "platform/KeychainResult.h"
#include "platform/Outcome.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The ordered list of the user's image-upload services, kept in "imagesUploadService.sdata" in the
// data folder (a secure archive whose root is the list of records; while it is missing the earlier
// "imagesUploadService.data" is read). The list is read on the first call of services(); every
// add and remove saves, and every save posts kQMRImagesUploadServiceManagerServicesDidChanged
// (sender the manager) on the default notification centre. A manager without a data folder keeps
// its list in memory, touches no file or keychain and posts nothing.
//
// Secrets never reach the file. Each record of types 202 to 210 gets a keychain account of its
// own (a UUID in extData "keychainAccount") when it enters the list; on save its secret (types
// 203 to 210: serviceValue; 202: the header and form rows, whose values carry API keys) is written
// to the keychain item of that account and the file gets a copy without it; on reading the secret
// is filled back from the keychain. A secret read from an older file stays in that file until its
// keychain write has succeeded; a new secret whose keychain write fails stays in memory only and the
// save reports it. OAuth types (200, 201) keep their token under their serviceValue; the
// Publish preferences store and remove it.
//
// Threading: main thread only.
class QMRImagesUploadServiceManager
{
public:
    static inline const QString kQMRImagesUploadServiceManagerServicesDidChanged =
        QStringLiteral("kQMRImagesUploadServiceManagerServicesDidChanged");
    static inline const QString kServicesFileName = QStringLiteral("imagesUploadService.sdata");

    explicit QMRImagesUploadServiceManager(const QString &dataDir);

    QString dataDir() const { return m_dataDir; }
    // The list file's path; empty without a data folder.
    QString servicesFilePath() const;

    // The records (the list's own objects, which dialogs edit in place); read on first call.
    QList<QMRImagesUploadServiceItemPtr> services();
    // (Re)reads the list file; does nothing without a data folder. A missing or unreadable file
    // leaves the list empty.
    void fetchServices();
    // Replaces the list without saving.
    void setServices(const QList<QMRImagesUploadServiceItemPtr> &services);
    // Appends the record and saves.
    velto::platform::Outcome addServiceItem(const QMRImagesUploadServiceItemPtr &item);
    // Removes that very record (identity), deletes its keychain item (types 202 to 210) and saves.
    velto::platform::Outcome removeServiceItem(const QMRImagesUploadServiceItemPtr &item);
    // Writes the list and posts the notification, also when something failed; the outcome names
    // what failed (the file, or the services whose secret the keychain refused).
    velto::platform::Outcome saveServices();

    // The service hash: MD5 of "%ld-%@" of the type and (200, 201) apiURL or (others) name, as 32
    // upper-case hex digits.
    static QString imagesUploadServiceHashWithServiceItem(const QMRImagesUploadServiceItem &item);

    // The secret the keychain keeps for a record: the OAuth token (200, 201), the secret (203 to
    // 210) or the rows as JSON (202). Error::NotFound for a record without one.
    static velto::platform::KeychainResult secretOfServiceItem(const QMRImagesUploadServiceItem &item);
    // Stores it; for types 203 to 210 and 202 the record takes it back in memory too.
    static velto::platform::KeychainResult setSecretOfServiceItem(QMRImagesUploadServiceItem &item,
                                                                  const QString &secret);

private:
    void prepareForList(const QMRImagesUploadServiceItemPtr &item, const QList<QMRImagesUploadServiceItemPtr> &list);
    void fillSecretFromKeychain(const QMRImagesUploadServiceItemPtr &item);
    // The copy written to the file; `failure` gets the record's name when its secret could not be
    // moved to the keychain.
    QMRImagesUploadServiceItemPtr fileCopyOf(const QMRImagesUploadServiceItemPtr &item, QString *failure);

    QString m_dataDir;
    std::optional<QList<QMRImagesUploadServiceItemPtr>> m_services;
    // Records whose secret was read from the list file itself (an older file).
    QSet<const QMRImagesUploadServiceItem *> m_secretInFile;
};
