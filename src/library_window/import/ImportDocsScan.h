#pragma once

#include "library_window/import/QMRImportDocsDataItem.h"

#include <QList>
#include <QUrl>

#include <atomic>
#include <functional>

// The scan of the import dialog: turns chosen files, TextBundles and folders into import records.
// Runs on a background thread; reads the stop flag, which the main thread may set at any time,
// before making each record.
class ImportDocsScan
{
public:
    struct Result
    {
        QList<QMRImportDocsDataItem::Ptr> records;
        QString firstTopFolderName; // name of the first chosen folder; empty when only files were chosen
    };
    // Records made so far and records to make; called on the scanning thread.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // Every chosen URL in the order given: a missing one is skipped; a file or TextBundle is one
    // record with its own folder as root; a folder is walked (hidden entries skipped, links to
    // folders not followed) and gives a record per supported file and per TextBundle, largest
    // file number first. Files that cannot be read give an unticked record with the reason.
    static Result fetchImportDocsDataWithURLs(const QList<QUrl> &urls, const std::atomic_bool &stop,
                                              const Progress &progress = Progress());

    // One record for the file or TextBundle under the import root; none when the stop flag is set.
    static QMRImportDocsDataItem::Ptr createDocsDataItemWithFileURL(const QUrl &fileURL, const QUrl &rootURL,
                                                                   const std::atomic_bool &stop);

    // The text of a file or of a TextBundle's text file, or the reason it cannot be read.
    static std::optional<QString> readDocumentText(const QString &path, QString *error);
    // The folder relative references of the document's text are resolved against.
    static QString mediaFolderOfDocument(const QString &path);
    // The desktop tags of a file (the comma-separated "user.xdg.tags" extended attribute); empty
    // when there are none or the file system keeps no such attributes.
    static QStringList fileTags(const QString &path);
    // Writes that attribute (tests and tools); false when the file system refuses it.
    static bool setFileTags(const QString &path, const QStringList &tags);
};
