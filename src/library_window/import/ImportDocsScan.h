#pragma once

#include "library_window/import/QMRImportDocsDataItem.h"

#include <QList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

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
    // file number first. Files that cannot be read give an unticked record with the reason: so do
    // links whose target lies outside the root (links to folders included), pipes, devices and
    // files over the size cap, none of which is ever read.
    static Result fetchImportDocsDataWithURLs(const QList<QUrl> &urls, const std::atomic_bool &stop,
                                              const Progress &progress = Progress());

    // One record for the file or TextBundle under the import root; none when the stop flag is set.
    static QMRImportDocsDataItem::Ptr createDocsDataItemWithFileURL(const QUrl &fileURL, const QUrl &rootURL,
                                                                   const std::atomic_bool &stop);

    // The length of the pieces a long text is rendered in to find its media.
    static constexpr qsizetype kRenderPieceLength = qsizetype(1) << 20;
    // The text of a file or of a TextBundle's text file, or the reason it cannot be read. Only a
    // regular file of at most RegularFiles::kMaxReadSize bytes whose real location lies inside `root`
    // (and, for a bundle's text file, inside the bundle) is read; `stop` ends the read early.
    static std::optional<QString> readDocumentText(const QString &path, const QString &root, QString *error,
                                                   const std::atomic_bool *stop = nullptr);
    // The local images and linked files of a document's text (QMRPlatform's collector over its
    // HTML), only those inside `rootPrefix`; those left out for lying outside are counted in
    // `outside` and named in `outsideSources`. A long text is rendered in pieces (see
    // markdownPieces), so that memory stays a small multiple of the text's size.
    static QList<QVariantMap> collectMedia(const QString &text, const QUrl &mediaURL, const QString &rootPrefix,
                                           int *outside, QStringList *outsideSources,
                                           qsizetype pieceLength = kRenderPieceLength);
    // Splits a Markdown text into pieces of about `pieceLength` characters or more that hold the
    // same images and links when each is rendered alone (with the text's reference definitions
    // added): a piece ends before a line at the margin that follows a blank line, outside fenced
    // code and multi-line HTML blocks. `definitions` gets the reference definition lines.
    static QList<QStringView> markdownPieces(QStringView text, qsizetype pieceLength, QString *definitions = nullptr);
    // The folder relative references of the document's text are resolved against.
    static QString mediaFolderOfDocument(const QString &path);
    // The desktop tags of a file (the comma-separated "user.xdg.tags" extended attribute); empty
    // when there are none or the file system keeps no such attributes.
    static QStringList fileTags(const QString &path);
    // Writes that attribute (tests and tools); false when the file system refuses it.
    static bool setFileTags(const QString &path, const QStringList &tags);
};
