// Deleting and copying documents together with their media, listing a document's media, and
// keeping a document's previous text before it is replaced.

#include "library/QMRLibraryHelper.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

// The leading decimal digits of the name without its extension; 0 when there are none (a
// document's file name starts with its number, unsigned).
qint64 candidateUUIDWithName(const QString &name)
{
    const QString base = QFileInfo(name).completeBaseName();
    if (base.startsWith(QLatin1Char('+')) || base.startsWith(QLatin1Char('-')))
        return 0;
    return velto::library::leadingNumber(base);
}

struct Candidate
{
    qint64 uuid = 0;
    QString path;
};

QList<Candidate> candidateDocuments(const QString &docsPath)
{
    QList<Candidate> candidates;
    for (const QString &name : Files::list(docsPath, false).value_or(QStringList())) {
        const qint64 uuid = candidateUUIDWithName(name);
        if (uuid > kDocumentUUIDThreshold)
            candidates.append({uuid, QDir(docsPath).filePath(name)});
    }
    return candidates;
}

void postMediaChanged(qint64 uuid)
{
    const QVariantMap data{{QStringLiteral("aid"), uuid}};
    velto::platform::NotificationCenter::defaultCenter().post(
        kQMRLibrarySyncItemAddNotification, nullptr,
        {{QStringLiteral("type"), QStringLiteral("media")}, {QStringLiteral("op"), QStringLiteral("changed")},
         {QStringLiteral("data"), data}});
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

void QMRLibraryHelper::prepareForLibraryDeleteDocuments(const QList<qint64> &uuids)
{
    const QString docsPath = mainLibraryDocsURL().toLocalFile();
    if (docsPath.isEmpty())
        return;
    for (const Candidate &candidate : candidateDocuments(docsPath)) {
        if (uuids.contains(candidate.uuid))
            continue;
        const std::optional<QString> text = QMRData::readTextDetectingEncoding(candidate.path);
        if (!text)
            continue;
        QHash<QString, QString> replacements;
        for (qint64 deleted : uuids) {
            if (deleted == candidate.uuid || !text->contains(mediaFolderLink(deleted)))
                continue;
            const QString folder = QDir(docsPath).filePath(mediaFolderLink(deleted));
            if (!Files::isFolder(folder))
                continue;
            buildReplaceDataWithDelFiles(Files::list(folder, true).value_or(QStringList()), deleted, replacements,
                                         *text, candidate.uuid);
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
    for (const Candidate &candidate : candidateDocuments(docsPath)) {
        if (candidate.uuid == uuid)
            continue;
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
    const QString path = fileURL.toLocalFile();
    // The previous text stays recoverable; a text that cannot be kept is not replaced.
    if (keepDocumentVersionWithPath(path) && Files::writeAtomically(path, text.toUtf8()).ok() && manager) {
        // The text changed without a save: the back-link index must look at it again.
        manager->setDbArticleLastModifDateInt(QDateTime::currentSecsSinceEpoch());
    }
    if (!m_prfs.isLibraryStoreIniCloud())
        return;
    const auto article = manager ? manager->itemDBArticleWithUUID(uuid) : nullptr;
    postMediaChanged(uuid);
    if (article)
        (m_syncData ? *m_syncData : QMRWaitForSyncData::shared()).addSyncObjects({article});
}

void QMRLibraryHelper::deleteLibraryDocumentAndMediaByUUID(qint64 uuid)
{
    const QDir docs(mainLibraryDocsURL().toLocalFile());
    if (mainLibraryDocsURL().isEmpty())
        return;
    QMRData::moveFileOrDirToTrashWithURL(QUrl::fromLocalFile(documentPath(docs, uuid)));
    QMRData::moveFileOrDirToTrashWithURL(QUrl::fromLocalFile(docs.filePath(mediaFolderLink(uuid))));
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
                errors += QStringLiteral("Error: %1\n").arg(copied.error());
        }
        const velto::platform::Outcome written = Files::writeAtomically(filePath, text.toUtf8());
        if (!written) {
            errors += QStringLiteral("Error: %1\n").arg(written.error());
        } else if (!manager || !manager->insertItemDBArticle(article)) {
            errors += QStringLiteral("Error: %1\n").arg(QStringLiteral("The document could not be added to the library."));
        } else {
            fileURLs.append(QUrl::fromLocalFile(filePath));
            if (!source.tagsIIDS.isEmpty())
                manager->updateDBArticleWithTagIIDS(article.uuid, source.tagsIIDS);
            if (!source.catsIIDS.isEmpty())
                manager->updateDBArticleWithCatIIDS(article.uuid, source.catsIIDS);
        }
        if (hasMedia && m_prfs.isLibraryStoreIniCloud())
            postMediaChanged(article.uuid);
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
