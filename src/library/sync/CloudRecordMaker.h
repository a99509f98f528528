#pragma once

#include "library/QMRDBBaseData.h"
#include "platform/cloud/CloudRecord.h"

#include <QString>
#include <QStringList>

#include <optional>

// The zone every record of the library lives in, and the record types of its records.
inline const QString kLibraryZoneName = QStringLiteral("v1ZoneName");
namespace CloudRecordType {
inline const QString kDocs = QStringLiteral("v1Docs");
inline const QString kCats = QStringLiteral("v1Cats");
inline const QString kTags = QStringLiteral("v1Tags");
inline const QString kCatsDocs = QStringLiteral("v1CatsDocs");
inline const QString kTagsDocs = QStringLiteral("v1TagsDocs");
inline const QString kDocsMedia = QStringLiteral("v1DocsMedia");
inline const QString kMetaData = QStringLiteral("v1MetaData");
} // namespace CloudRecordType

// Field names of the records whose fields are not the record classes' own keys.
namespace CloudRecordField {
inline const QString kDocAsset = QStringLiteral("docAsset");
inline const QString kFile = QStringLiteral("file");
inline const QString kPath = QStringLiteral("path");
inline const QString kAid = QStringLiteral("aid");
inline const QString kDoc = QStringLiteral("doc");
inline const QString kFileName = QStringLiteral("fileName");
} // namespace CloudRecordField

// Turns library records into cloud records of one library's folders: rows into records with their
// fields, a document's text file and a metadata file into assets, and a media file into its media
// record.
class CloudRecordMaker
{
public:
    using CloudRecord = velto::platform::cloud::CloudRecord;
    using CloudZoneID = velto::platform::cloud::CloudZoneID;
    using CloudAsset = velto::platform::cloud::CloudAsset;

    CloudRecordMaker(QString docsFolder, QString metadataFolder, CloudZoneID zone);

    const QString &docsFolder() const { return m_docsFolder; }
    const CloudZoneID &zone() const { return m_zone; }

    // The record type of a record class; empty for a class that makes no record.
    static QString recordTypeForRecord(const QMRDBBaseData &record);
    // The fields a pass asks the server for when it fetches the server's copy of the record: the
    // class's own keys (never the asset, which the pass does not need to read).
    static QStringList serverCopyKeys(const QMRDBBaseData &record);

    // The cloud record of a queued record: its fields, and the asset of a document's text (when
    // the file exists) or of a metadata file. None for a class without a record type, and for a
    // metadata entry whose file is missing or whose name is no plain file name.
    std::optional<CloudRecord> makeRecord(const QMRDBBaseData &record) const;
    // Writes the local record's values into the server's copy of it; an asset only when the local
    // record has one, so the server keeps its copy of a file missing here.
    static void writeLocalValues(const QMRDBBaseData &record, const CloudRecord &local, CloudRecord &serverCopy);

    // The asset of <docs>/<uuid>.md when that file exists.
    std::optional<CloudAsset> cloudKitFetchDocAssetWithArtUUID(qint64 uuid) const;

    // The media folder of a document, docs/media/<aid>.
    QString mediaFolder(qint64 aid) const;
    // The media record of one file of a document's media folder (named by the file's content);
    // none when the file cannot be read.
    std::optional<CloudRecord> makeMediaRecord(qint64 aid, const QString &fileName) const;

private:
    const QString m_docsFolder;
    const QString m_metadataFolder;
    const CloudZoneID m_zone;
};
