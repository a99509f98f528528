/*
 * Finds a document's upload record by its hashed name and reads from it the pairs of local and
 * remote image addresses stored for one service.
 */
#include "export/site/ImageUploadRecord.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/SecureArchive.h"

#include <QDir>
#include <QVariantMap>

QString ImageUploadRecord::fileNameForDocument(qint64 documentUUID)
{
    // For document 42 the digest is taken of "main-42".
    return QStringLiteral("ImgUpload-") + qmr::string::MD5Hash(QStringLiteral("main-%1").arg(documentUUID)) +
           QStringLiteral(".data");
}

QList<ImageUploadRecord::Entry> ImageUploadRecord::entriesForService(const QString &metadataFolder,
                                                                     qint64 documentUUID, const QString &serviceKey)
{
    QList<Entry> entries;
    if (serviceKey.isEmpty() || metadataFolder.isEmpty())
        return entries;
    const auto root = velto::platform::SecureArchive::readFromFile(
        QDir(metadataFolder).filePath(fileNameForDocument(documentUUID)), {});
    // The types are checked before converting, so an archive of another shape gives an empty list.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return entries;
    const QVariant list = root->toMap().value(serviceKey);
    if (list.typeId() != QMetaType::QVariantList)
        return entries;
    for (const QVariant &value : list.toList()) {
        // An item that is not a map converts to an empty one, and the test below then drops it.
        const QVariantMap map = value.toMap();
        Entry entry{map.value(QStringLiteral("localURL")).toString(), map.value(QStringLiteral("remoteURL")).toString()};
        if (!entry.localURL.isEmpty() && !entry.remoteURL.isEmpty())
            entries.append(entry);
    }
    return entries;
}
