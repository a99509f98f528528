#pragma once

#include <QList>
#include <QString>

// The record of a document's images uploaded to image services: "ImgUpload-" + the MD5 digest
// of "main-<document id>" + ".data" in the library's metadata folder, an archive of plain values
// (service key → list of {"localURL", "remoteURL"}).
class ImageUploadRecord
{
public:
    struct Entry {
        QString localURL;  // the image's path as the document writes it
        QString remoteURL; // its address on the service
    };

    static QString fileNameForDocument(qint64 documentUUID);
    // The entries uploaded to one service, in order; none when the record is missing, unreadable
    // or has no list under the key. Entries without both addresses are skipped.
    static QList<Entry> entriesForService(const QString &metadataFolder, qint64 documentUUID,
                                          const QString &serviceKey);
};
