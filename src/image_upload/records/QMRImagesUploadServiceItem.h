#pragma once

#include "platform/ArchivableRecord.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QMRImagesUploadServiceItem;
using QMRImagesUploadServiceItemPtr = std::shared_ptr<QMRImagesUploadServiceItem>;

// One image-upload service the user set up: an OAuth account (Google Photos, Imgur), a custom
// HTTP form, or a bucket of an object store. Records are plain values: a copy shares nothing with
// its source (rows and the extra dictionary are Qt values), so editing one never changes the other.
//
// In memory a record carries its secret in `serviceValue` (for 200 and 201 the keychain account of
// the OAuth token instead) and, for the custom form, its header and form values. The service list
// moves them to the keychain on save (QMRImagesUploadServiceManager); the account of that keychain
// item is `keychainAccount()`, a UUID the list gives the record.
//
// Threading: main thread, like the list that owns it.
class QMRImagesUploadServiceItem : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kArchiveClassName = QStringLiteral("QMRImagesUploadServiceItem");
    static inline const QString kKeychainService = QStringLiteral("VeltoImagesUploadService");

    enum ServiceType : quint64 {
        GooglePhotos = 200,
        Imgur = 201,
        Custom = 202,
        Qiniu = 203,
        UPYun = 204,
        TencentCOS = 205,
        SMMS = 206,
        AliyunOSS = 207,
        AmazonS3 = 208,
        CloudflareR2 = 209,
        AzureBlob = 210,
    };

    // extData keys.
    static inline const QString kImgSaveKey = QStringLiteral("imgSaveKey");
    static inline const QString kImgSuffix = QStringLiteral("imgSuffix");
    static inline const QString kImgSaveEndpoint = QStringLiteral("imgSaveEndpoint");
    static inline const QString kNoDatePrefix = QStringLiteral("noDatePrefix");
    static inline const QString kKeychainAccount = QStringLiteral("keychainAccount");

    // A header or form row: name first, value last.
    using Row = QStringList;

    QMRImagesUploadServiceItem();

    quint64 serviceType() const { return m_serviceType; }
    void setServiceType(quint64 value) { m_serviceType = value; m_displayImage.reset(); }
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    QString serviceKey() const { return m_serviceKey; }
    void setServiceKey(const QString &value) { m_serviceKey = value; }
    QString serviceValue() const { return m_serviceValue; }
    void setServiceValue(const QString &value) { m_serviceValue = value; }
    QString fileDataName() const { return m_fileDataName; }
    void setFileDataName(const QString &value) { m_fileDataName = value; }
    QString responseURLPath() const { return m_responseURLPath; }
    void setResponseURLPath(const QString &value) { m_responseURLPath = value; }
    QList<Row> headerData() const { return m_headerData; }
    void setHeaderData(const QList<Row> &rows) { m_headerData = rows; }
    QList<Row> formData() const { return m_formData; }
    void setFormData(const QList<Row> &rows) { m_formData = rows; }
    QString apiURL() const { return m_apiURL; }
    void setApiURL(const QString &value) { m_apiURL = value; }
    QString responsePrefix() const { return m_responsePrefix; }
    void setResponsePrefix(const QString &value) { m_responsePrefix = value; }
    QVariantMap extData() const { return m_extData; }
    void setExtData(const QVariantMap &value) { m_extData = value; }
    // The text under an extData key; empty when absent or not a text.
    QString extString(const QString &key) const;
    void setExtValue(const QString &key, const QVariant &value) { m_extData.insert(key, value); }

    // Types whose secret is the record's own serviceValue (kept in the keychain under
    // keychainAccount()): 203 to 210.
    static bool keepsSecretInServiceValue(quint64 type);
    // Types that sign in through a provider: the token is a keychain item under serviceValue.
    static bool isOAuthType(quint64 type) { return type == GooglePhotos || type == Imgur; }
    // The keychain account of the record's own secret (empty until the list gives one).
    QString keychainAccount() const { return extString(kKeychainAccount); }

    // "%@-%@" of name and apiURL.
    QString itemKey() const;
    static QString displayImageNameForType(quint64 type);
    // The service's icon, loaded on first use and kept.
    QImage displayImage() const;

    // A new record with the eleven values (the icon is looked up again).
    QMRImagesUploadServiceItemPtr copy() const;

    // The eleven archive keys, in order.
    static QStringList mutableKeys();
    static QStringList secureCodingClassArr();
    static void registerArchiveClass();

    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;

private:
    quint64 m_serviceType = 0;
    QString m_name;
    QString m_serviceKey;
    QString m_serviceValue;
    QString m_fileDataName;
    QString m_responseURLPath;
    QList<Row> m_headerData;
    QList<Row> m_formData;
    QString m_apiURL;
    QString m_responsePrefix;
    QVariantMap m_extData;
    mutable std::optional<QImage> m_displayImage;
};
