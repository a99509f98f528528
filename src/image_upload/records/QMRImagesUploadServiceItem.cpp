/*
 * Holds one upload service's settings and converts them to and from an archive map. Writing and
 * restoring share the key constants below, and restoring checks value types so that unsuitable
 * entries leave the current fields alone. The class registers itself with the archive registry
 * when a record is constructed or its class list is requested. The icon is not archived: it is
 * derived from the service type and cached, so a change of type has to drop it.
 */
#include "image_upload/records/QMRImagesUploadServiceItem.h"

#include "publishing/services/PublishingServiceIcons.h"

#include "platform/ArchiveRegistry.h"
#include "platform/Once.h"

namespace {

// These strings are the stored format: changing one makes values saved under the old key
// unreadable.
const QString kServiceType = QStringLiteral("serviceType");
const QString kName = QStringLiteral("name");
const QString kServiceKey = QStringLiteral("serviceKey");
const QString kServiceValue = QStringLiteral("serviceValue");
const QString kFileDataName = QStringLiteral("fileDataName");
const QString kResponseURLPath = QStringLiteral("responseURLPath");
const QString kHeaderData = QStringLiteral("headerData");
const QString kFormData = QStringLiteral("formData");
const QString kApiURL = QStringLiteral("apiURL");
const QString kResponsePrefix = QStringLiteral("responsePrefix");
const QString kExtData = QStringLiteral("extData");

// Builds a QVariantList explicitly because readRows accepts no other outer type.
QVariantList rowsValue(const QList<QMRImagesUploadServiceItem::Row> &rows)
{
    QVariantList list;
    for (const auto &row : rows)
        list.append(QVariant(row));
    return list;
}

// Rows as the archive holds them: lists of texts. A row that is not a list reads as an empty row,
// so the positions of the others stay.
void readRows(const QVariantMap &fields, const QString &key, QList<QMRImagesUploadServiceItem::Row> &rows)
{
    // A missing key or another type leaves the existing rows in place, while an empty list clears
    // them.
    const QVariant value = fields.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return;
    rows.clear();
    // For example, [["a","1"], 5, ["b","2"]] reads as ["a","1"], an empty row and ["b","2"].
    for (const QVariant &row : value.toList()) {
        QStringList texts;
        if (row.canConvert<QStringList>())
            texts = row.toStringList();
        rows.append(texts);
    }
}

} // namespace

// Constructing any record makes the class known to the archive; later calls do nothing more.
QMRImagesUploadServiceItem::QMRImagesUploadServiceItem()
{
    registerArchiveClass();
}

void QMRImagesUploadServiceItem::registerArchiveClass()
{
    static velto::platform::Once once;
    once.run([] {
        velto::platform::ArchiveRegistry::shared().registerClass<QMRImagesUploadServiceItem>(kArchiveClassName);
    });
}

QStringList QMRImagesUploadServiceItem::mutableKeys()
{
    // Must stay in step with archiveFields() and restoreArchiveFields(), which handle the same
    // keys.
    return {kServiceType, kName, kServiceKey, kServiceValue, kFileDataName, kResponseURLPath,
            kHeaderData, kFormData, kApiURL, kResponsePrefix, kExtData};
}

QStringList QMRImagesUploadServiceItem::secureCodingClassArr()
{
    // This can be called before any record exists, so it registers the class itself.
    registerArchiveClass();
    return {kArchiveClassName};
}

QString QMRImagesUploadServiceItem::extString(const QString &key) const
{
    // Other types are not converted: a number 5 under the key reads as empty, not "5".
    const QVariant value = m_extData.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool QMRImagesUploadServiceItem::keepsSecretInServiceValue(quint64 type)
{
    // The range test relies on the enum values being consecutive. Custom (202) falls outside it,
    // as its header and form rows carry its values.
    return type >= Qiniu && type <= AzureBlob;
}

QString QMRImagesUploadServiceItem::itemKey() const
{
    // Both values are substituted in one pass, so a "%2" inside the name stays as typed. Records
    // with equal name and apiURL get the same key.
    return QStringLiteral("%1-%2").arg(m_name, m_apiURL);
}

QString QMRImagesUploadServiceItem::displayImageNameForType(quint64 type)
{
    switch (type) {
    case GooglePhotos:
        return QStringLiteral("publish-google-photo");
    case Imgur:
        return QStringLiteral("publish-imgur");
    case Qiniu:
        return QStringLiteral("publish-qiniu");
    case UPYun:
        return QStringLiteral("publish-upyun");
    case TencentCOS:
        return QStringLiteral("publish-tencentCOS");
    case SMMS:
        return QStringLiteral("publish-smms");
    case AliyunOSS:
        return QStringLiteral("publish-aliyun");
    case AmazonS3:
        return QStringLiteral("publish-amazonS3");
    case CloudflareR2:
        return QStringLiteral("publish-cloudflareR2");
    case AzureBlob:
        return QStringLiteral("publish-azureblob");
    // Covers Custom, the initial 0 and any unknown number restored from an archive.
    default:
        return QStringLiteral("publish-upload-custom");
    }
}

QImage QMRImagesUploadServiceItem::displayImage() const
{
    // Fills the cache from a const method, so even reading the icon modifies the record.
    if (!m_displayImage)
        m_displayImage = PublishingServiceIcons::imageNamed(displayImageNameForType(m_serviceType));
    return *m_displayImage;
}

QMRImagesUploadServiceItemPtr QMRImagesUploadServiceItem::copy() const
{
    // The copy includes the cached icon, which is then dropped so that the new record loads its
    // own.
    auto item = std::make_shared<QMRImagesUploadServiceItem>(*this);
    item->m_displayImage.reset();
    return item;
}

QVariantMap QMRImagesUploadServiceItem::archiveFields() const
{
    // Values go in as the record holds them at this moment, including serviceValue and the rows.
    return {
        {kServiceType, QVariant::fromValue(m_serviceType)},
        {kName, velto::platform::archivedTextValue(m_name)},
        {kServiceKey, velto::platform::archivedTextValue(m_serviceKey)},
        {kServiceValue, velto::platform::archivedTextValue(m_serviceValue)},
        {kFileDataName, velto::platform::archivedTextValue(m_fileDataName)},
        {kResponseURLPath, velto::platform::archivedTextValue(m_responseURLPath)},
        {kHeaderData, rowsValue(m_headerData)},
        {kFormData, rowsValue(m_formData)},
        {kApiURL, velto::platform::archivedTextValue(m_apiURL)},
        {kResponsePrefix, velto::platform::archivedTextValue(m_responsePrefix)},
        {kExtData, m_extData},
    };
}

void QMRImagesUploadServiceItem::restoreArchiveFields(const QVariantMap &fields)
{
    const QVariant type = fields.value(kServiceType);
    bool ok = false;
    // Text such as "203" would convert successfully, so the type check is what rejects it. A
    // missing value fails the conversion and keeps the current type.
    const qulonglong number = type.toULongLong(&ok);
    if (ok && type.typeId() != QMetaType::QString)
        m_serviceType = number;
    velto::platform::readArchivedText(fields, kName, m_name);
    velto::platform::readArchivedText(fields, kServiceKey, m_serviceKey);
    velto::platform::readArchivedText(fields, kServiceValue, m_serviceValue);
    velto::platform::readArchivedText(fields, kFileDataName, m_fileDataName);
    velto::platform::readArchivedText(fields, kResponseURLPath, m_responseURLPath);
    readRows(fields, kHeaderData, m_headerData);
    readRows(fields, kFormData, m_formData);
    velto::platform::readArchivedText(fields, kApiURL, m_apiURL);
    velto::platform::readArchivedText(fields, kResponsePrefix, m_responsePrefix);
    // Without a map under this key the current dictionary stays; otherwise it is replaced whole,
    // not merged.
    if (fields.value(kExtData).typeId() == QMetaType::QVariantMap)
        m_extData = fields.value(kExtData).toMap();
    // The type was assigned directly, bypassing the setter that normally drops the icon.
    m_displayImage.reset();
}
