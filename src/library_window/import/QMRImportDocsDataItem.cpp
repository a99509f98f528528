/*
 * Derives a record's relative name and folders from its location, and chooses the tags and
 * categories it shows, front matter going before desktop tags and folders.
 */
#include "library_window/import/QMRImportDocsDataItem.h"

#include <QFileInfo>
#include <QHash>

void QMRImportDocsDataItem::setLocation(const QString &path, const QString &root)
{
    fileURL = QUrl::fromLocalFile(path);
    rootURL = QUrl::fromLocalFile(root);
    // The closing slash keeps "/docs2/x.md" from passing as inside "/docs". With root "/docs",
    // "/docs/a/b/x.md" gives the name "a/b/x.md" and folders "a" and "b"; a path outside the root
    // gives its bare file name and no folders.
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    fileName = path.length() > rootPrefix.length() && path.startsWith(rootPrefix) ? path.mid(rootPrefix.length())
                                                                                  : QFileInfo(path).fileName();
    QStringList components = fileName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    folders.clear();
    if (components.size() > 1) {
        components.removeLast();
        folders = components;
    }
}

QStringList QMRImportDocsDataItem::importTags() const
{
    return hasFrontMatter() && !yamlTags.isEmpty() ? yamlTags : tags;
}

QString QMRImportDocsDataItem::tagsString() const
{
    return importTags().join(QLatin1Char(','));
}

QString QMRImportDocsDataItem::foldersString() const
{
    if (hasFrontMatter() && !yamlCategories.isEmpty()) {
        // Categories "x" and "y" give "{{VeltoPCat}}/x,{{VeltoPCat}}/y"; the table model puts the
        // real parent name in.
        QStringList paths;
        for (const QString &category : yamlCategories)
            paths.append(kParentCategoryPlaceholder + QLatin1Char('/') + category);
        return paths.join(QLatin1Char(','));
    }
    return folders.join(QLatin1Char('/'));
}

QString QMRImportDocsDataItem::description() const
{
    return QStringLiteral("<QMRImportDocsDataItem fileName=%1 folders=%2 tags=%3 images=%4 attachments=%5 url=%6>")
        .arg(fileName, folders.join(QLatin1Char('/')), tags.join(QLatin1Char(',')))
        .arg(imagesNumber)
        .arg(attachmentsNumber)
        .arg(fileURL.toString());
}

// Hashes the field operator== compares, so equal records have equal hashes.
size_t qHash(const QMRImportDocsDataItem &item, size_t seed)
{
    return qHash(item.fileName, seed);
}
