// Deleting and copying documents together with their media, listing a document's media, and
// keeping a document's previous text before it is replaced.

#include "library/QMRLibraryHelper.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "library/DocumentFolderIndex.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBManager.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

using velto::library::documentPath;
using velto::platform::Files;

namespace {

// Entries of docs whose number is not above this are no documents (the media folder reads as 0).
constexpr qint64 kDocumentUUIDThreshold = 146143050845;

QString mediaFolderLink(qint64 uuid)
{
    return QStringLiteral("media/%1").arg(uuid);
}

QString mediaFileLink(qint64 uuid, const QString &fileName)
{
    return QStringLiteral("media/%1/%2").arg(uuid).arg(fileName);
}

struct Candidate
{
    qint64 uuid = 0;
    QString path;
};

// The uuid a document file name stands for: the leading decimal digits of the name without its
// last extension (no sign); 0 when there are none or they do not fit. Names starting with "."
// (hidden files) and the media folder read as 0.
qint64 candidateUUIDWithBytes(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    const qsizetype stemLength = dot ? dot - name : qsizetype(std::strlen(name));
    qsizetype digits = 0;
    while (digits < stemLength && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    if (digits == 0)
        return 0;
    bool ok = false;
    const qint64 uuid = QByteArray(name, digits).toLongLong(&ok);
    return ok ? uuid : 0;
}

// The candidate documents of the documents folder, other than those of `excluded`, whose text
// mentions the media folder of one of `uuids`, in the order of their names. The folder's index
// reads each file once and keeps what it mentions until the file changes; the callers decode
// only the few that match.
QList<Candidate> candidatesMentioning(velto::library::DocumentFolderIndex &index, const QList<qint64> &excluded,
                                      const QList<qint64> &uuids)
{
    QList<Candidate> found;
    const QDir docs(index.folder());
    const auto wanted = [&](const char *name) {
        const qint64 uuid = candidateUUIDWithBytes(name);
        return uuid > kDocumentUUIDThreshold && !excluded.contains(uuid);
    };
    for (const QByteArray &name : index.namesMentioningMediaFolders(wanted, uuids))
        found.append({candidateUUIDWithBytes(name.constData()), docs.filePath(QFile::decodeName(name))});
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        return QFileInfo(a.path).fileName() < QFileInfo(b.path).fileName();
    });
    return found;
}

} // namespace

QString QMRLibraryHelper::versionsFolderWithDocsPath(const QString &docsPath)
{
    return QDir::cleanPath(docsPath + QStringLiteral("/../versions"));
}

bool QMRLibraryHelper::keepDocumentVersionWithPath(const QString &path)
{
    return keepDocumentVersionWithPath(path, path);
}

bool QMRLibraryHelper::keepDocumentVersionWithPath(const QString &path, const QString &sourcePath)
{
    const QFileInfo info(path);
    if (!QFileInfo(sourcePath).isFile())
        return true;
    const QString folder = QDir(versionsFolderWithDocsPath(info.absolutePath())).filePath(info.fileName());
    if (!Files::createFolder(folder))
        return false;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = QDir(folder).filePath(QStringLiteral("%1.%2").arg(stamp, info.suffix()));
    for (int n = 1; Files::exists(target); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1-%2.%3").arg(stamp).arg(n).arg(info.suffix()));
    return Files::copy(sourcePath, target).ok();
}

// The deleted documents' media folders are looked at first: when none holds a file there is
// nothing to rescue and no document is read. Otherwise every candidate is read as bytes and
// searched for the folders' links; only those that mention one are decoded and handled as the
// rescue describes.
void QMRLibraryHelper::prepareForLibraryDeleteDocuments(const QList<qint64> &uuids)
{
    const QString docsPath = mainLibraryDocsURL().toLocalFile();
    if (docsPath.isEmpty())
        return;
    QHash<qint64, QStringList> mediaFiles;
    QList<qint64> withMedia;
    for (qint64 deleted : uuids) {
        const QString folder = QDir(docsPath).filePath(mediaFolderLink(deleted));
        if (mediaFiles.contains(deleted) || !Files::isFolder(folder))
            continue;
        const QStringList files = Files::list(folder, true).value_or(QStringList());
        if (files.isEmpty())
            continue;
        mediaFiles.insert(deleted, files);
        withMedia.append(deleted);
    }
    const auto index = documentFolderIndex();
    if (mediaFiles.isEmpty() || !index)
        return;
    for (const Candidate &candidate : candidatesMentioning(*index, uuids, withMedia)) {
        const std::optional<QString> text = QMRData::readTextDetectingEncoding(candidate.path);
        if (!text)
            continue;
        QHash<QString, QString> replacements;
        for (qint64 deleted : uuids) {
            if (deleted == candidate.uuid || !mediaFiles.contains(deleted) || !text->contains(mediaFolderLink(deleted)))
                continue;
            buildReplaceDataWithDelFiles(mediaFiles.value(deleted), deleted, replacements, *text, candidate.uuid);
        }
        if (!replacements.isEmpty())
            replaceDocContentWithDelsMediaData(replacements, *text, QUrl::fromLocalFile(candidate.path), candidate.uuid);
    }
}

void QMRLibraryHelper::prepareDelDocMediaFilesWithDocUUID(qint64 uuid, const QStringList &delsFileNames)
{
    const QString docsPath = mainLibraryDocsURL().toLocalFile();
    if (docsPath.isEmpty())
        return;
    const auto index = documentFolderIndex();
    if (delsFileNames.isEmpty() || !index)
        return;
    for (const Candidate &candidate : candidatesMentioning(*index, {uuid}, {uuid})) {
        const std::optional<QString> text = QMRData::readTextDetectingEncoding(candidate.path);
        if (!text || !text->contains(mediaFolderLink(uuid)))
            continue;
        QHash<QString, QString> replacements;
        buildReplaceDataWithDelFiles(delsFileNames, uuid, replacements, *text, candidate.uuid);
        if (!replacements.isEmpty())
            replaceDocContentWithDelsMediaData(replacements, *text, QUrl::fromLocalFile(candidate.path), candidate.uuid);
    }
}

void QMRLibraryHelper::buildReplaceDataWithDelFiles(const QStringList &fileNames, qint64 delUUID,
                                                    QHash<QString, QString> &dicReplaceData, const QString &docContent,
                                                    qint64 uuid)
{
    const QDir docs(mainLibraryDocsURL().toLocalFile());
    for (const QString &fileName : fileNames) {
        const QString plain = mediaFileLink(delUUID, fileName);
        const QString encoded = qmr::string::stringByURLEncodedString(plain);
        QString found;
        if (docContent.contains(encoded))
            found = encoded;
        else if (encoded != plain && docContent.contains(plain))
            found = plain;
        else
            continue;

        QString target = mediaFileLink(uuid, fileName);
        if (Files::exists(docs.filePath(target)))
            target = mediaFileLink(uuid,
                                   QStringLiteral("%1.%2").arg(QMRCommon::nowDateUUID()).arg(QFileInfo(fileName).suffix()));
        QMRData::createURLIfNotExist(QUrl::fromLocalFile(QFileInfo(docs.filePath(target)).absolutePath()));
        // A link is moved only to a copy that exists: the original is about to go.
        if (!Files::copy(docs.filePath(plain), docs.filePath(target)).ok())
            continue;
        dicReplaceData.insert(found, qmr::string::stringByURLEncodedString(target));
    }
}

void QMRLibraryHelper::replaceDocContentWithDelsMediaData(const QHash<QString, QString> &dicReplaceData,
                                                          const QString &docContent, const QUrl &fileURL, qint64 uuid)
{
    QString text = docContent;
    for (auto it = dicReplaceData.cbegin(); it != dicReplaceData.cend(); ++it)
        text.replace(it.key(), it.value(), Qt::CaseSensitive);

    const auto manager = mainLibraryDBManager();
    if (!manager)
        return;
    const QString path = fileURL.toLocalFile();
    // The previous text stays recoverable; a text that cannot be kept is not replaced. The write
    // is held by the sync queues until the document is queued, so a stop in between still sends
    // it after the restart.
    const bool replaced = keepDocumentVersionWithPath(path)
                          && velto::library::writeDocumentText(*manager, uuid, path, false, [&] {
                                 return Files::writeAtomically(path, text.toUtf8());
                             });
    // The media folder got copies of the files whatever became of the text.
    QList<QMRDBBaseData::Ptr> owed{std::make_shared<QMRDBArticleMediaNeedSync>(uuid)};
    if (replaced) {
        // The text changed without a save: the back-link index must look at it again.
        manager->setDbArticleLastModifDateInt(QDateTime::currentSecsSinceEpoch());
        if (const auto article = manager->itemDBArticleWithUUID(uuid))
            owed.prepend(article);
    }
    manager->queueForUploadWithChange(owed);
    if (replaced)
        manager->dropDocumentTextWrite(uuid);
}

QStringList QMRLibraryHelper::deleteLibraryDocumentAndMediaByUUID(qint64 uuid)
{
    if (mainLibraryDocsURL().isEmpty())
        return {};
    return velto::library::moveDocumentFilesToTrash(QDir(mainLibraryDocsURL().toLocalFile()), uuid);
}

void QMRLibraryHelper::libraryCopyDocuments(const QList<CopyPair> &pairs, const CopyCompletion &completion)
{
    const QDir docs(mainLibraryDocsURL().toLocalFile());
    const auto manager = mainLibraryDBManager();
    QString errors;
    QList<QUrl> fileURLs;
    for (const CopyPair &pair : pairs) {
        if (!pair.first || !pair.first->art || !pair.second)
            continue;
        const QMRLibraryListDataItem &source = *pair.first;
        const qint64 sourceUUID = source.art->uuid;
        const QMRDBArticle article = velto::library::newDocumentRow(QMRCommon::nowDateUUID());
        const QString filePath = documentPath(docs, article.uuid);

        QString text = *pair.second;
        const QString sourceMedia = docs.filePath(mediaFolderLink(sourceUUID));
        const bool hasMedia = Files::isFolder(sourceMedia);
        if (hasMedia) {
            const velto::platform::Outcome copied = Files::copy(sourceMedia, docs.filePath(mediaFolderLink(article.uuid)));
            if (copied)
                text.replace(mediaFolderLink(sourceUUID) + QLatin1Char('/'), mediaFolderLink(article.uuid) + QLatin1Char('/'));
            else
                errors += velto::platform::localizedString("Error: %1").arg(copied.error()) + QLatin1Char('\n');
        }
        // The copy's row, tags and categories are stored together; its media are queued for
        // comparison with them.
        const velto::library::NewDocumentOutcome added =
            manager ? velto::library::addDocumentWithText(
                          *manager, article, filePath, text.toUtf8(),
                          [&] {
                              if (!source.tagsIIDS.isEmpty())
                                  manager->updateDBArticleWithTagIIDS(article.uuid, source.tagsIIDS);
                              if (!source.catsIIDS.isEmpty())
                                  manager->updateDBArticleWithCatIIDS(article.uuid, source.catsIIDS);
                              return true;
                          },
                          hasMedia)
                    : velto::library::NewDocumentOutcome{velto::library::NewDocumentOutcome::RowNotStored, {}};
        if (added) {
            fileURLs.append(QUrl::fromLocalFile(filePath));
            continue;
        }
        errors += velto::platform::localizedString("Error: %1")
                      .arg(added.step == velto::library::NewDocumentOutcome::TextNotWritten
                               ? added.error
                               : velto::platform::localizedString("The document could not be added to the library."))
                  + QLatin1Char('\n');
        // Media copied for a document that is not there would be nobody's.
        if (hasMedia)
            Files::remove(docs.filePath(mediaFolderLink(article.uuid)));
    }
    if (completion)
        completion(fileURLs, errors.isEmpty() ? std::nullopt
                                              : std::optional<QMRLibraryError>(QMRLibraryError{
                                                    QStringLiteral("CopyOrCreateFile"), 500, errors}));
}

QList<QMRLibraryMediaItem> QMRLibraryHelper::fetchLibraryMediaArrByLibraryDocUUID(qint64 uuid,
                                                                                  const std::optional<QString> &docContent)
{
    const QDir docs(mainLibraryDocsURL().toLocalFile());
    const QString folder = docs.filePath(mediaFolderLink(uuid));
    if (mainLibraryDocsURL().isEmpty() || !Files::isFolder(folder))
        return {};
    const std::optional<QString> text =
        docContent ? docContent : QMRData::readTextDetectingEncoding(documentPath(docs, uuid));
    QList<QMRLibraryMediaItem> items;
    for (const QString &name : Files::list(folder, true).value_or(QStringList())) {
        if (name == QLatin1String(".DS_Store"))
            continue;
        QMRLibraryMediaItem item(QDir(folder).filePath(name));
        if (text) {
            const QString plain = mediaFileLink(uuid, name);
            item.isInDoc = text->contains(qmr::string::stringByURLEncodedString(plain)) || text->contains(plain);
        }
        items.append(item);
    }
    std::stable_sort(items.begin(), items.end(), [](const QMRLibraryMediaItem &a, const QMRLibraryMediaItem &b) {
        return a.systemFileNumber.value_or(0) < b.systemFileNumber.value_or(0);
    });
    return items;
}
