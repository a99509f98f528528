#pragma once

#include "platform/Outcome.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

class QMRZNDocument;

// The per-document upload record "ImgUpload-<MD5 of a key>.data": an XML property list holding
// "selectedItem" (the service hash last saved) and, under each service hash, the array of
// {"localURL", "remoteURL"} of the document's images uploaded there. The static site builder reads
// the same files.
//
// Where it lies: a library document's key is "main-<id>" and its folder the library's metadata
// folder; a document of an external folder is keyed by its path below the folder, in the folder's
// ".VeltoMetaData"; any other document with a file by its full path, in the library's metadata
// folder. A document without a file has none.
//
// Threading: no state; main thread (it reads the document).
class ImagesUploadRecord
{
public:
    using Entries = QList<QPair<QString, QString>>; // (localURL, remoteURL) in list order

    static QString fileNameForKey(const QString &key);
    // The record's path; empty when the document has none.
    static QString pathForDocument(QMRZNDocument &document);
    // The record (empty when missing or unreadable).
    static QVariantMap read(const QString &path);
    // Writes the record atomically (its folder made when missing).
    static velto::platform::Outcome write(const QString &path, const QVariantMap &record);

    // The entries of a service with both URLs non-empty.
    static Entries entries(const QVariantMap &record, const QString &serviceHash);
    // Sets "selectedItem" and the service's entries.
    static void setEntries(QVariantMap &record, const QString &serviceHash, const Entries &entries);
};
