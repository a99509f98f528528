#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

// One file to import into the library: a Markdown file or a TextBundle, with what the scan found
// in it (front matter, referenced local media, tags) and, once the category step has run, the
// categories and tags the document will get.
class QMRImportDocsDataItem
{
public:
    using Ptr = std::shared_ptr<QMRImportDocsDataItem>;

    // The placeholder of a front-matter category's parent in foldersString().
    static inline const QString kParentCategoryPlaceholder = QStringLiteral("{{VeltoPCat}}");

    QUrl fileURL;          // the file or TextBundle
    QString fileName;      // path relative to the import root
    QStringList folders;   // the folder names of fileName from the root down; empty at the root
    QUrl rootURL;          // the import root (the chosen folder, or the file's own folder)
    QStringList tags;      // the file's desktop tags
    bool isImport = false; // the row's tick
    qint64 imagesNumber = 0;
    qint64 attachmentsNumber = 0;
    QList<QVariantMap> mediaDataArr; // one entry per local reference ("url", "filename", ...)
    // Existing files the document references outside the import root: left out and their links kept.
    qint64 outsideReferencesNumber = 0;
    // Why the scan could not read the file; empty when it could.
    QString scanError;
    // The media the document references that were left out, each with the reason (a link leading
    // outside the import root, a folder, a pipe or a device, a file over the size cap).
    QStringList skippedMedia;

    qint64 yamlContentOffset = 0; // length of the front-matter block; 0 without front matter
    QStringList yamlCategories;
    QStringList yamlTags;
    QString yamlTitle;
    QString yamlDescription;
    std::optional<QDateTime> yamlDate;
    QString yamlSlug;
    QString yamlImageLink;

    // Made by the category step.
    QList<qint64> postCatIIDSArr;
    QStringList postTagsArr;
    // Set by the category step when a category this document needs could not be made.
    QString categoryError;

    // Sets fileURL, rootURL, fileName (the path after the root, or the file's own name) and folders.
    void setLocation(const QString &path, const QString &root);

    bool hasFrontMatter() const { return yamlContentOffset > 0; }
    // The tags shown in the list: the front matter's when it has some, else the desktop tags.
    QString tagsString() const;
    // The category path shown in the list ("" when none).
    QString foldersString() const;
    qint64 imagesAndAttachmentsCount() const { return imagesNumber + attachmentsNumber; }
    // The tags the document will get (front matter's when it has some, else the desktop tags).
    QStringList importTags() const;

    // Records are the same when their file names are.
    bool operator==(const QMRImportDocsDataItem &other) const { return fileName == other.fileName; }
    QString description() const;
};

size_t qHash(const QMRImportDocsDataItem &item, size_t seed = 0);
