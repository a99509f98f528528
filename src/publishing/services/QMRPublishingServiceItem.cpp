/*
 * Implements the record of one configured publishing service: its archive form, its icon and its
 * access to the keychain. Archiving writes the fields into a map under fixed keys, and restoring
 * reads them back through the same keys, leaving a number unchanged when its value is unusable.
 * The secret is reached through serviceValue, which serves as the keychain account name. The icon
 * is derived from the service type, cached in the record and dropped when the type may have
 * changed.
 */
#include "publishing/services/QMRPublishingServiceItem.h"

#include "publishing/services/PublishingServiceIcons.h"

#include "platform/ArchiveRegistry.h"
#include "platform/Keychain.h"
#include "platform/Once.h"

namespace {

// These texts are the keys inside saved archives. Renaming one makes existing files lose that
// field on reading. A new field needs a key here and an entry in mutableKeys(), archiveFields()
// and restoreArchiveFields().
const QString kServiceType = QStringLiteral("serviceType");
const QString kBlogId = QStringLiteral("blogId");
const QString kServiceKey = QStringLiteral("serviceKey");
const QString kServiceValue = QStringLiteral("serviceValue");
const QString kName = QStringLiteral("name");
const QString kUrl = QStringLiteral("url");
const QString kXmlrpc = QStringLiteral("xmlrpc");
const QString kExNum1 = QStringLiteral("exNum1");
const QString kExNum2 = QStringLiteral("exNum2");
const QString kExFloat1 = QStringLiteral("exFloat1");
const QString kExFloat2 = QStringLiteral("exFloat2");
const QString kExString1 = QStringLiteral("exString1");
const QString kExString2 = QStringLiteral("exString2");

// The field keeps its value when the archive holds something else than a number under its key.
template<class Number>
void readNumber(const QVariantMap &fields, const QString &key, Number &field)
{
    // A missing key gives an invalid QVariant, which ends in the default branch and leaves the
    // field as it was.
    const QVariant value = fields.value(key);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
        field = Number(value.toLongLong());
        break;
    // Unsigned values are read separately because those above the signed 64-bit maximum would not
    // survive toLongLong().
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
        field = Number(value.toULongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // Going into an integer field, the fraction is cut off: 2.9 becomes 2.
        field = Number(value.toDouble());
        break;
    case QMetaType::Bool:
        field = Number(value.toBool() ? 1 : 0);
        break;
    default:
        break;
    }
}

} // namespace

// Creating a record also makes its class known to the archive registry; the Once guard makes
// repeated calls cheap.
QMRPublishingServiceItem::QMRPublishingServiceItem()
{
    registerArchiveClass();
}

void QMRPublishingServiceItem::registerArchiveClass()
{
    static velto::platform::Once once;
    once.run([] {
        velto::platform::ArchiveRegistry::shared().registerClass<QMRPublishingServiceItem>(kArchiveClassName);
    });
}

QStringList QMRPublishingServiceItem::mutableKeys()
{
    return {kServiceType, kBlogId, kServiceKey, kServiceValue, kName, kUrl, kXmlrpc,
            kExNum1, kExNum2, kExFloat1, kExFloat2, kExString1, kExString2};
}

// Registers first, so that the class name handed to a reader can already be resolved even if no
// record has been created yet.
QStringList QMRPublishingServiceItem::secureCodingClassArr()
{
    registerArchiveClass();
    return {kArchiveClassName};
}

// The names returned here are keys of the table in PublishingServiceIcons. Numbers outside the
// enum, such as 14 or the initial 0, fall to the default and so have no icon.
QString QMRPublishingServiceItem::displayImageNameForType(quint64 serviceType)
{
    switch (serviceType) {
    case WordPress:
        return QStringLiteral("publish-wordpress-org");
    case WordPressCom:
        return QStringLiteral("publish-wordpress-com");
    case MetaWeblog:
        return QStringLiteral("publish-metaweblogAPI");
    case TumblrLegacy:
    case Tumblr:
        return QStringLiteral("publish-tumblr");
    case Evernote:
    case Yinxiang:
        return QStringLiteral("publish-evernote");
    case Blogger:
        return QStringLiteral("publish-blogger");
    case Medium:
        return QStringLiteral("publish-medium");
    case WizNote:
        return QStringLiteral("publish-wizNote");
    case SSPAI:
        return QStringLiteral("publish-sspai");
    case RunScript:
        return QStringLiteral("publish-cmd");
    case Yuque:
        return QStringLiteral("publish-yuque");
    case Ghost:
        return QStringLiteral("publish-ghost");
    default:
        return {};
    }
}

// The optional tells "not looked up yet" from "looked up, no icon", so a null image is cached too
// and not searched for again. The cache is mutable because filling it changes nothing a caller can
// see as record data; setServiceType() and restoreArchiveFields() clear it.
QImage QMRPublishingServiceItem::displayImage() const
{
    if (!m_displayImage)
        m_displayImage = PublishingServiceIcons::imageNamed(displayImageNameForType(m_serviceType));
    return *m_displayImage;
}

velto::platform::KeychainResult QMRPublishingServiceItem::secret() const
{
    using velto::platform::KeychainResult;
    if (m_serviceValue.isEmpty())
        return KeychainResult::failure(KeychainResult::Error::NotFound, QStringLiteral("The service keeps no secret."));
    return velto::platform::Keychain::password(kKeychainService, m_serviceValue);
}

// Const because only the keychain changes. serviceValue must be set beforehand, and changing it
// later makes the record point to another keychain item without moving the secret.
velto::platform::KeychainResult QMRPublishingServiceItem::setSecret(const QString &secret) const
{
    using velto::platform::KeychainResult;
    if (m_serviceValue.isEmpty())
        return KeychainResult::failure(KeychainResult::Error::Failed, QStringLiteral("The service has no keychain account."));
    return velto::platform::Keychain::setPassword(kKeychainService, m_serviceValue, secret);
}

// Removes the keychain item but leaves serviceValue in place, so setSecret() can store a new
// secret under the same account.
velto::platform::KeychainResult QMRPublishingServiceItem::deleteSecret() const
{
    using velto::platform::KeychainResult;
    if (m_serviceValue.isEmpty())
        return KeychainResult::failure(KeychainResult::Error::NotFound, QStringLiteral("The service keeps no secret."));
    return velto::platform::Keychain::deletePassword(kKeychainService, m_serviceValue);
}

// The copy keeps serviceValue, so both records refer to the same keychain item: a secret replaced
// or deleted through one is replaced or deleted for the other.
QMRPublishingServiceItemPtr QMRPublishingServiceItem::copy() const
{
    auto item = std::make_shared<QMRPublishingServiceItem>(*this);
    item->m_displayImage.reset();
    return item;
}

// fromValue() keeps each number's own type: the service type is stored unsigned, the ids signed
// and the floats as double, all of which readNumber() accepts. The cached icon is left out, as it
// can be derived again.
QVariantMap QMRPublishingServiceItem::archiveFields() const
{
    return {
        {kServiceType, QVariant::fromValue(m_serviceType)},
        {kBlogId, QVariant::fromValue(m_blogId)},
        {kServiceKey, velto::platform::archivedTextValue(m_serviceKey)},
        {kServiceValue, velto::platform::archivedTextValue(m_serviceValue)},
        {kName, velto::platform::archivedTextValue(m_name)},
        {kUrl, velto::platform::archivedTextValue(m_url)},
        {kXmlrpc, velto::platform::archivedTextValue(m_xmlrpc)},
        {kExNum1, QVariant::fromValue(m_exNum1)},
        {kExNum2, QVariant::fromValue(m_exNum2)},
        {kExFloat1, QVariant::fromValue(m_exFloat1)},
        {kExFloat2, QVariant::fromValue(m_exFloat2)},
        {kExString1, velto::platform::archivedTextValue(m_exString1)},
        {kExString2, velto::platform::archivedTextValue(m_exString2)},
    };
}

void QMRPublishingServiceItem::restoreArchiveFields(const QVariantMap &fields)
{
    readNumber(fields, kServiceType, m_serviceType);
    readNumber(fields, kBlogId, m_blogId);
    velto::platform::readArchivedText(fields, kServiceKey, m_serviceKey);
    velto::platform::readArchivedText(fields, kServiceValue, m_serviceValue);
    velto::platform::readArchivedText(fields, kName, m_name);
    velto::platform::readArchivedText(fields, kUrl, m_url);
    velto::platform::readArchivedText(fields, kXmlrpc, m_xmlrpc);
    readNumber(fields, kExNum1, m_exNum1);
    readNumber(fields, kExNum2, m_exNum2);
    readNumber(fields, kExFloat1, m_exFloat1);
    readNumber(fields, kExFloat2, m_exFloat2);
    velto::platform::readArchivedText(fields, kExString1, m_exString1);
    velto::platform::readArchivedText(fields, kExString2, m_exString2);
    // The restored type may differ from the one the cached icon was drawn for.
    m_displayImage.reset();
}
