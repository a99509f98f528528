#pragma once

#include "platform/ArchivableRecord.h"
#include "platform/KeychainResult.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QMRPublishingServiceItem;
using QMRPublishingServiceItemPtr = std::shared_ptr<QMRPublishingServiceItem>;

// One publishing service the user added: a blog, a note service, an e-mail address or a shell
// script. The record holds no secret: the service's password or token is a keychain item under the
// service name kKeychainService and the record's `serviceValue` as account (secret(), setSecret()).
// `exString2` carries that secret only inside an exported file.
//
// Strings may be absent (a null QString), which the archive keeps apart from the empty text.
// Records have no equality of their own: lists compare them by identity.
//
// Threading: a plain value; main thread like the list that owns it.
class QMRPublishingServiceItem : public velto::platform::ArchivableRecord
{
public:
    static inline const QString kArchiveClassName = QStringLiteral("QMRPublishingServiceItem");
    static inline const QString kKeychainService = QStringLiteral("VeltoPublishingService");

    // The service types (Overview of the publishing services).
    enum ServiceType : quint64 {
        WordPress = 10,
        WordPressCom = 11,
        MetaWeblog = 12,
        TumblrLegacy = 13,
        Evernote = 15,
        Yinxiang = 16,
        Blogger = 17,
        Medium = 18,
        WizNote = 19,
        Tumblr = 20,
        SSPAI = 21,
        RunScript = 22,
        Yuque = 23,
        Ghost = 24,
    };
    static constexpr quint64 kFirstServiceType = 10;
    static constexpr quint64 kLastServiceType = 24;

    QMRPublishingServiceItem();

    quint64 serviceType() const { return m_serviceType; }
    void setServiceType(quint64 value) { m_serviceType = value; m_displayImage.reset(); }
    qint64 blogId() const { return m_blogId; }
    void setBlogId(qint64 value) { m_blogId = value; }
    QString serviceKey() const { return m_serviceKey; }
    void setServiceKey(const QString &value) { m_serviceKey = value; }
    QString serviceValue() const { return m_serviceValue; }
    void setServiceValue(const QString &value) { m_serviceValue = value; }
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    QString url() const { return m_url; }
    void setUrl(const QString &value) { m_url = value; }
    QString xmlrpc() const { return m_xmlrpc; }
    void setXmlrpc(const QString &value) { m_xmlrpc = value; }
    qint64 exNum1() const { return m_exNum1; }
    void setExNum1(qint64 value) { m_exNum1 = value; }
    qint64 exNum2() const { return m_exNum2; }
    void setExNum2(qint64 value) { m_exNum2 = value; }
    double exFloat1() const { return m_exFloat1; }
    void setExFloat1(double value) { m_exFloat1 = value; }
    double exFloat2() const { return m_exFloat2; }
    void setExFloat2(double value) { m_exFloat2 = value; }
    QString exString1() const { return m_exString1; }
    void setExString1(const QString &value) { m_exString1 = value; }
    QString exString2() const { return m_exString2; }
    void setExString2(const QString &value) { m_exString2 = value; }

    // The icon's image name for the service type ("publish-tumblr" for 13 and 20, ...); empty for
    // a type without one.
    static QString displayImageNameForType(quint64 serviceType);
    // The service's icon, drawn on first use and kept; a null image for a type without one.
    QImage displayImage() const;

    // The service's secret in the keychain. A record without `serviceValue` has none: reading
    // answers Error::NotFound, writing Error::Failed.
    velto::platform::KeychainResult secret() const;
    velto::platform::KeychainResult setSecret(const QString &secret) const;
    velto::platform::KeychainResult deleteSecret() const;

    // A new record with the same thirteen values (the icon is looked up again).
    QMRPublishingServiceItemPtr copy() const;

    // The thirteen archive keys, in order.
    static QStringList mutableKeys();
    // The record classes a reader of the service list accepts (lists, texts and numbers are plain
    // archive values).
    static QStringList secureCodingClassArr();
    static void registerArchiveClass();

    QString archiveClassName() const override { return kArchiveClassName; }
    QVariantMap archiveFields() const override;
    void restoreArchiveFields(const QVariantMap &fields) override;

private:
    quint64 m_serviceType = 0;
    qint64 m_blogId = 0;
    QString m_serviceKey;
    QString m_serviceValue;
    QString m_name;
    QString m_url;
    QString m_xmlrpc;
    qint64 m_exNum1 = 0;
    qint64 m_exNum2 = 0;
    double m_exFloat1 = 0;
    double m_exFloat2 = 0;
    QString m_exString1;
    QString m_exString2;
    mutable std::optional<QImage> m_displayImage;
};
