/*
 * Maps a library row to a cloud record type by its run-time class, copies the row's dictionary
 * into the record and attaches a file asset after looking at the disk. Rows go through makeRecord,
 * and writeLocalValues can then lay the result over the server's copy. Media files have no row
 * here: makeMediaRecord builds their records from the file itself. The folders and zone are fixed
 * at construction and nothing else is kept, so the methods need no call order. An empty optional
 * means there is no record to send, without saying why.
 */
#include "library/sync/CloudRecordMaker.h"

#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBMetaData.h"
#include "library/QMRDBTag.h"
#include "library/QMRDBTagArticle.h"
#include "foundation/helpers/QMRUtilities.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"

#include <QDir>

using velto::platform::Files;
using velto::platform::RegularFiles;
using namespace velto::platform::cloud;

namespace {

// A name that stays inside its folder: no separator, not "." or "..".
bool isPlainFileName(const QString &name)
{
    // Dots are compared with the whole name, so "a..b" passes while ".." does not. An empty name
    // would make the joined path point at the folder itself.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// The asset field of a record type that carries one.
QString assetFieldOfType(const QString &recordType)
{
    if (recordType == CloudRecordType::kDocs)
        return CloudRecordField::kDocAsset;
    if (recordType == CloudRecordType::kMetaData)
        return CloudRecordField::kFile;
    // Media records carry a file too, but recordTypeForRecord does not yield their type, so they
    // also end here.
    return {};
}

} // namespace

CloudRecordMaker::CloudRecordMaker(QString docsFolder, QString metadataFolder, CloudZoneID zone)
    : m_docsFolder(std::move(docsFolder))
    , m_metadataFolder(std::move(metadataFolder))
    , m_zone(std::move(zone))
{
}

QString CloudRecordMaker::recordTypeForRecord(const QMRDBBaseData &record)
{
    // The first match wins, so a class derived from another one tested here must come before its
    // base. Casting pointers gives null on a mismatch, where a reference cast would throw.
    if (dynamic_cast<const QMRDBArticle *>(&record))
        return CloudRecordType::kDocs;
    if (dynamic_cast<const QMRDBCat *>(&record))
        return CloudRecordType::kCats;
    if (dynamic_cast<const QMRDBTag *>(&record))
        return CloudRecordType::kTags;
    if (dynamic_cast<const QMRDBCatArticle *>(&record))
        return CloudRecordType::kCatsDocs;
    if (dynamic_cast<const QMRDBTagArticle *>(&record))
        return CloudRecordType::kTagsDocs;
    if (dynamic_cast<const QMRDBMetaData *>(&record))
        return CloudRecordType::kMetaData;
    return {};
}

QStringList CloudRecordMaker::serverCopyKeys(const QMRDBBaseData &record)
{
    return record.mutableKeys();
}

std::optional<CloudRecord> CloudRecordMaker::makeRecord(const QMRDBBaseData &record) const
{
    const QString type = recordTypeForRecord(record);
    if (type.isEmpty())
        return std::nullopt;
    CloudRecord cloudRecord(type, CloudRecordID{record.ckRecordUUID(), m_zone});
    const QVariantMap fields = record.ckConverToDictionaryData();
    for (auto field = fields.cbegin(); field != fields.cend(); ++field)
        cloudRecord.setValue(field.key(), field.value());

    if (const auto *article = dynamic_cast<const QMRDBArticle *>(&record)) {
        // A missing text file only leaves docAsset unset and the row's fields still go up.
        if (const auto asset = cloudKitFetchDocAssetWithArtUUID(article->uuid))
            cloudRecord.setValue(CloudRecordField::kDocAsset, QVariant::fromValue(*asset));
    } else if (const auto *metadata = dynamic_cast<const QMRDBMetaData *>(&record)) {
        // A missing file would fail the whole atomic batch on every retry; the file's next save
        // queues it again.
        if (!isPlainFileName(metadata->fileName))
            return std::nullopt;
        const QString path = QDir(m_metadataFolder).filePath(metadata->fileName);
        // An empty folder has to be refused because QDir treats it as the current directory, and a
        // file of that name there would be taken instead.
        if (m_metadataFolder.isEmpty() || !Files::exists(path) || Files::isFolder(path))
            return std::nullopt;
        cloudRecord.setValue(CloudRecordField::kFile, QVariant::fromValue(CloudAsset{path}));
    }
    return cloudRecord;
}

void CloudRecordMaker::writeLocalValues(const QMRDBBaseData &record, const CloudRecord &local, CloudRecord &serverCopy)
{
    // The fields are read from the row again, while the asset below comes from the record already
    // made. Fields that only the server's copy has are left as they are.
    const QVariantMap fields = record.ckConverToDictionaryData();
    for (auto field = fields.cbegin(); field != fields.cend(); ++field)
        serverCopy.setValue(field.key(), field.value());
    const QString assetField = assetFieldOfType(local.recordType());
    if (!assetField.isEmpty() && local.contains(assetField))
        serverCopy.setValue(assetField, local.value(assetField));
}

std::optional<CloudAsset> CloudRecordMaker::cloudKitFetchDocAssetWithArtUUID(qint64 uuid) const
{
    if (m_docsFolder.isEmpty())
        return std::nullopt;
    const QString path = velto::library::documentPath(QDir(m_docsFolder), uuid);
    if (!Files::exists(path) || Files::isFolder(path))
        return std::nullopt;
    return CloudAsset{path};
}

QString CloudRecordMaker::mediaFolder(qint64 aid) const
{
    // For aid 42 this gives media/42 under the documents folder.
    return QDir(m_docsFolder).filePath(QStringLiteral("media/%1").arg(aid));
}

std::optional<CloudRecord> CloudRecordMaker::makeMediaRecord(qint64 aid, const QString &fileName) const
{
    const QString path = QDir(mediaFolder(aid)).filePath(fileName);
    if (Files::isFolder(path))
        return std::nullopt;
    // Only a regular file whose real place is in the document's own media folder is uploaded: a
    // link leading out (to a key, to /proc) or a pipe or device put there is never read.
    if (!QMRUtilities::isSubItemWithPath(path, mediaFolder(aid)) || !RegularFiles::check(path))
        return std::nullopt;
    // Hashing reads the file's content, so it comes after the path checks.
    const std::optional<QString> digest = Files::sha1Hex(path);
    if (!digest)
        return std::nullopt;
    // The name follows the content: an edited file gets a new name, and two files with equal bytes
    // in one document share one. The aid keeps equal files of different documents apart.
    const CloudRecordID id{QStringLiteral("media-%1-").arg(aid) + *digest, m_zone};
    CloudRecord record(CloudRecordType::kDocsMedia, id);
    record.setValue(CloudRecordField::kPath, QStringLiteral("media/%1/").arg(aid) + fileName);
    // This must be the name the document's own record carries, or the reference points at nothing.
    // With DeleteSelf the server removes the media record when that document record is deleted.
    const CloudRecordID documentID{QStringLiteral("article-%1").arg(aid), m_zone};
    record.setValue(CloudRecordField::kDoc,
                    QVariant::fromValue(CloudReference{documentID, CloudReferenceAction::DeleteSelf}));
    record.setValue(CloudRecordField::kAid, QVariant::fromValue(aid));
    record.setValue(CloudRecordField::kFile, QVariant::fromValue(CloudAsset{path}));
    return record;
}
