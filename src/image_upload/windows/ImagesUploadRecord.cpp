/*
 * Keeps a per-document record of which local images were uploaded to which remote address, grouped
 * by service hash. pathForDocument() picks the record's file, read() and write() move the whole
 * map between disk and memory, and entries() and setEntries() convert one service's part of it. To
 * update a record, read it, change it with setEntries() and write the whole map back, so other
 * services' lists survive.
 */
#include "image_upload/windows/ImagesUploadRecord.h"

#include "editor/document/DocumentHooks.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Files.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

using velto::platform::Files;
using velto::platform::PropertyList;

namespace {
const QString kSelectedItem = QStringLiteral("selectedItem");
const QString kLocalURL = QStringLiteral("localURL");
const QString kRemoteURL = QStringLiteral("remoteURL");
} // namespace

// The name depends on the key alone, so a record is found again only while its document yields the
// same key.
QString ImagesUploadRecord::fileNameForKey(const QString &key)
{
    return QStringLiteral("ImgUpload-%1.data").arg(qmr::string::MD5Hash(key));
}

// Chooses folder and key by the kind of document; an empty result means it can have no record.
// Library documents are keyed by UUID, so a changed file path does not lose the record.
QString ImagesUploadRecord::pathForDocument(QMRZNDocument &document)
{
    const QUrl fileURL = document.fileURL();
    if (!fileURL.isLocalFile())
        return {};
    const QString metadata = document.environment().library().mainLibraryMetaDataURL().toLocalFile();
    if (document.isLibraryDocument()) {
        if (metadata.isEmpty())
            return {};
        return QDir(metadata).filePath(fileNameForKey(QStringLiteral("main-%1").arg(document.libraryDocumentUUID())));
    }
    const QString path = fileURL.toLocalFile();
    const auto settings = document.externalSettingData();
    if (document.isExternalInnerDocument() && settings && settings->externalFolderURL.isLocalFile()) {
        const QString folder = settings->externalFolderURL.toLocalFile();
        QString top = folder;
        // Trailing slashes go, but a lone "/" stays. With folder "/notes/" and file
        // "/notes/a/b.md", `top` is "/notes" and the key is "/a/b.md".
        while (top.size() > 1 && top.endsWith(QLatin1Char('/')))
            top.chop(1);
        // The record lives inside the external folder under a relative key, so both still fit
        // after the folder is moved. mid() only counts characters, so the path must begin with
        // `top`.
        return QDir(QDir(top).filePath(QStringLiteral(".VeltoMetaData"))).filePath(fileNameForKey(path.mid(top.size())));
    }
    if (metadata.isEmpty())
        return {};
    // Other local files are keyed by their full path and need the library's metadata folder to
    // exist as a setting.
    return QDir(metadata).filePath(fileNameForKey(path));
}

QVariantMap ImagesUploadRecord::read(const QString &path)
{
    if (path.isEmpty())
        return {};
    const auto value = PropertyList::readFile(path);
    // A file that cannot be read and one whose top level is not a map both give an empty record,
    // so callers need no separate error path.
    return value ? value->toMap() : QVariantMap();
}

velto::platform::Outcome ImagesUploadRecord::write(const QString &path, const QVariantMap &record)
{
    if (path.isEmpty())
        return velto::platform::Outcome::failure(QStringLiteral("The document has no upload record."));
    // The folder may not exist before the first record is saved, so it is made first, and a
    // failure there is returned before anything is written.
    if (const auto made = Files::createFolder(QFileInfo(path).absolutePath()); !made.ok())
        return made;
    return PropertyList::writeFile(path, record);
}

ImagesUploadRecord::Entries ImagesUploadRecord::entries(const QVariantMap &record, const QString &serviceHash)
{
    Entries result;
    if (serviceHash.isEmpty())
        return result;
    // A service without a list gives no entries. Pairs lacking either address are dropped, since
    // they could not map a local image to a remote one.
    for (const QVariant &element : record.value(serviceHash).toList()) {
        const QVariantMap entry = element.toMap();
        const QString local = entry.value(kLocalURL).toString();
        const QString remote = entry.value(kRemoteURL).toString();
        if (!local.isEmpty() && !remote.isEmpty())
            result.append({local, remote});
    }
    return result;
}

void ImagesUploadRecord::setEntries(QVariantMap &record, const QString &serviceHash, const Entries &entries)
{
    QVariantList list;
    for (const auto &entry : entries)
        list.append(QVariantMap{{kLocalURL, entry.first}, {kRemoteURL, entry.second}});
    // The service saved last becomes the selected one. The map then looks like selectedItem: "h1",
    // h1: [{localURL, remoteURL}]; the old list under that hash is replaced, not merged.
    record.insert(kSelectedItem, serviceHash);
    record.insert(serviceHash, list);
}
