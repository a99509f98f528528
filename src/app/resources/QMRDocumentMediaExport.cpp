/*
 * Copies media in two passes that share one destination. The first lists the document's own folder
 * on disk and copies its entries; the second fetches the row through the injected lookup and
 * copies the files listed there. Each pass makes destination folders only once its list is known
 * to be non-empty, so a document without media leaves no empty "media" folder behind.
 */
#include "app/resources/QMRDocumentMediaExport.h"

#include "foundation/data/QMRData.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>

using velto::platform::Files;

QMRDocumentMediaExport::QMRDocumentMediaExport(QString docsFolder, FindArticle findArticle)
    : m_docsFolder(std::move(docsFolder)), m_findArticle(std::move(findArticle))
{
}

QMRDocumentMediaExport QMRDocumentMediaExport::forMainLibrary()
{
    QMRLibraryHelper &library = QMRLibraryHelper::shared();
    // Asks for the manager at each lookup, while the docs folder is read once here. Without a
    // manager there is no row, and only the own-media pass copies.
    return QMRDocumentMediaExport(library.mainLibraryDocsURL().toLocalFile(), [](qint64 uuid) -> std::shared_ptr<QMRDBArticle> {
        std::shared_ptr<QMRDBManager> manager = QMRLibraryHelper::shared().mainLibraryDBManager();
        return manager ? manager->itemDBArticleWithUUID(uuid) : nullptr;
    });
}

void QMRDocumentMediaExport::exportTheDocumentMedia(const QMRDBArticle &art, const QUrl &saveURL) const
{
    // An empty docs folder would make the media path relative to the current directory.
    if (!saveURL.isLocalFile() || m_docsFolder.isEmpty())
        return;
    const QString destination = QDir::cleanPath(saveURL.toLocalFile());
    const QString uuidText = QString::number(art.uuid);
    const QString libraryMedia = QDir(m_docsFolder).filePath(QStringLiteral("media"));
    const QString destinationMedia = QDir(destination).filePath(QStringLiteral("media"));

    // Own media: the whole folder, entry by entry, keeping what is already there.
    const QString ownFolder = QDir(libraryMedia).filePath(uuidText);
    const std::optional<QStringList> entries = Files::list(ownFolder, true);
    if (entries && !entries->isEmpty()) {
        QMRData::createURLIfNotExist(QUrl::fromLocalFile(destinationMedia));
        const QString targetFolder = QDir(destinationMedia).filePath(uuidText);
        QMRData::createURLIfNotExist(QUrl::fromLocalFile(targetFolder));
        for (const QString &name : *entries) {
            const QString source = QDir(ownFolder).filePath(name);
            const QString target = QDir(targetFolder).filePath(name);
            QFileInfo sourceInfo(source);
            // exists() follows links, so a dangling link looks absent; the isSymLink() tests still
            // pass such a source to the copy and treat such a target as taken.
            if ((sourceInfo.exists() || sourceInfo.isSymLink()) && !QFileInfo(target).exists() && !QFileInfo(target).isSymLink())
                Files::copy(source, target, Files::ExistingTarget::Keep);
        }
    }

    // Other media: read from the document's current row; entries are checked on both sides.
    const std::shared_ptr<QMRDBArticle> row = m_findArticle ? m_findArticle(art.uuid) : nullptr;
    if (!row || row->otherMedia.isEmpty())
        return;
    const QStringList paths = row->fetchOtherMediaArr();
    if (paths.isEmpty())
        return;
    QMRData::createURLIfNotExist(QUrl::fromLocalFile(destinationMedia));
    for (const QString &relativePath : paths) {
        // The same relative path is resolved against both roots, and a refusal on either side
        // skips just this entry.
        const std::optional<QString> source = QMRDBArticle::otherMediaPathInDocs(m_docsFolder, relativePath);
        const std::optional<QString> target = QMRDBArticle::otherMediaPathInDocs(destination, relativePath);
        if (!source || !target || !QFileInfo::exists(*source) || QFileInfo(*target).exists() || QFileInfo(*target).isSymLink())
            continue;
        // A listed path may have folders of its own, which must exist before the copy.
        QMRData::createURLIfNotExist(QUrl::fromLocalFile(QFileInfo(*target).absolutePath()));
        Files::copy(*source, *target, Files::ExistingTarget::Keep);
    }
}
