#pragma once

#include "platform/cloud/CloudRecord.h"
#include "platform/cloud/CloudRecordID.h"

#include "library/QMRDBBaseData.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QMRDBManager;
class QMRDBTag;

namespace velto::platform {
class SqliteDatabase;
}
class QMRWaitForSyncData;

// Posted (no sender) on the main thread after an apply added or removed media files; "uuids"
// holds the documents (numbers) whose media changed, so their editors reload them.
inline const QString kQMRLibraryMediaDidChangedNotification = QStringLiteral("kQMRLibraryMediaDidChangedNotification");

// Applies one batch of the cloud's changes to one library: rows through the manager's cloud
// operations (never queued for upload again), document texts into docs/<uuid>.md, media files into
// docs/media/<aid>/, files of the metadata folder, and deletions by record name.
//
// Paths in records come from other machines: a media path must be "media/<digits>/<one name>" (a
// bare name gets "media/<aid>/<new id>.jpg"), a metadata file name one name; anything else, or a
// path that would lead outside the library's folders, is skipped.
//
// Records arrive in the server's order (the change feed), so a record that gets here is the
// later write unless this library still owes the cloud a change of it. A differing local file is
// replaced: a document text after it was kept as a version, a media or metadata file after the
// old one went to the Trash. File modification dates are never compared with a record's date:
// they come from different machines' clocks. A file written from a record is dated with it.
//
// Media belong to their document: a media record whose document the library does not hold (and
// the batch does not bring) is skipped, since the document was deleted here or has not arrived
// yet. A document that arrives is reported, and its media are fetched then: they may have come
// (and been skipped) before it, or been trashed here when it was deleted and then came back. With
// queues, the arrived documents are noted on their media-fetch list before the rows are committed
// (and so before the caller saves its change token): a stop before the fetch has ended, or a failed
// fetch, leaves them there to be fetched later.
//
// Tags of one name (without regard to ASCII case) made on two machines are merged: the one with
// the smaller identifier stays, the other's links move to it and it is deleted; the apply queues
// those changes for upload, so every machine ends with the same tag.
//
// Rows the library still owes the cloud (queued, in flight or failed) and still holds are not
// written over: their pending upload overwrites the server's copy (local wins). A row deleted here
// whose deletion is not yet confirmed stays deleted: the deletion removes the server's copy once it
// is sent; so does one deleted here while the batch is applied, text and all. A text saved here
// while the batch replaces it is kept as a version; one saved while the batch deletes its document
// follows it to the Trash. Media files of a document whose media wait to be compared with the cloud are not
// trashed by incoming deletions (the comparison sends them again).
//
// The apply fails (answers false) when a row write fails or a text cannot be kept as a version and
// replaced; the caller then keeps its change token, so the batch comes again. Malformed records
// are skipped, not failures.
//
// Threading: any thread. Applies through one applier run one after another (the check shares one
// between queries whose callbacks run at the same time); a batch's state is per applier.
class CloudChangesApplier
{
public:
    using CloudRecord = velto::platform::cloud::CloudRecord;
    using CloudRecordID = velto::platform::cloud::CloudRecordID;
    using MediaChanged = std::function<void(const QList<qint64> &documentUUIDs)>;
    using DocumentsArrived = std::function<void(const QList<qint64> &documentUUIDs)>;

    // `documentsArrived` hears (on the applying thread) of the documents an apply wrote rows for
    // that the library did not hold, so their media can be fetched; it is told once the rows are
    // committed, also when a text of the batch could not be replaced.
    CloudChangesApplier(std::shared_ptr<QMRDBManager> manager, QString docsFolder, QString metadataFolder,
                        QMRWaitForSyncData *queues, MediaChanged mediaChanged, DocumentsArrived documentsArrived = {});

    bool cloudKitSaveChangedRecords(const QList<CloudRecord> &changed, const QList<CloudRecordID> &deleted);
    // Records for which `isOwnRevision` answers true (revisions this library saved itself) are
    // held back: the library has them, or a later change of its own.
    void setOwnRevisionCheck(std::function<bool(const CloudRecord &record)> isOwnRevision)
    {
        m_isOwnRevision = std::move(isOwnRevision);
    }

    // The library-relative media path a record's "path" stands for ("media/<digits>/<name>"), a bare
    // name made into "media/<aid>/<new id>.jpg"; none for anything else.
    static std::optional<QString> mediaPathForRecordPath(const QString &path, qint64 aid);
    // Whether a name is one plain file name: not empty, no "/", "\" or NUL, not "." or "..".
    static bool isPlainFileName(const QString &name);
    // `relative` below `folder` when it stays inside it, else none.
    static std::optional<QString> pathInside(const QString &folder, const QString &relative);

    // Replaces a document's text by the file at `newFile` after keeping the current text as a
    // version; dated `modified` when valid. False when the new text cannot be read, the version
    // cannot be kept or the write fails (the file is then as it was).
    static bool updateLocalDocWithURL(const QString &documentPath, const QString &newFile,
                                      const QDateTime &modified = {});
    // Sets a file's modification time; false when it cannot.
    static bool setFileModified(const QString &path, const QDateTime &modified);
    // Puts `asset` at `target` (a media or metadata file): nothing when the target has the same
    // content or was changed here after `modified`; otherwise an existing target goes to the Trash
    // and the asset takes its place, dated `modified`. True when the file was placed.
    static bool placeFile(const QString &asset, const QString &target, const QDateTime &modified);

private:
    using Database = velto::platform::SqliteDatabase;

    bool applyDocument(const CloudRecord &record);
    void applyRow(const CloudRecord &record);
    void applyTag(const QMRDBTag &tag);
    // Moves the links of tag `from` on these documents to tag `to`, here and in the cloud.
    void relinkTag(qint64 from, qint64 to, const QList<qint64> &documents);
    void applyMedia(const CloudRecord &record);
    void applyMetadata(const CloudRecord &record);
    void applyDeletion(const QString &recordName);
    // A document text written beside its target, to replace it once the batch's texts are on disk.
    struct StagedText
    {
        QString staged;
        QString target;
        QDateTime modified;
        bool replaces = false; // a text was there when it was staged
    };
    bool stageDocumentText(const QString &target, const QString &asset, const QDateTime &modified);
    // One disk sync for every staged text, then each replaces its target. False when any could not.
    bool replaceStagedTexts();
    // Puts the staged text in place of the target; what the target held is kept as a version. A
    // text that `replaces` one that is gone by now (its document was deleted here meanwhile) is
    // dropped.
    static bool replaceKeepingVersion(const QString &staged, const QString &target, bool replaces);
    // Whether a record of the batch is not applied: it is a revision this library saved, the
    // library still owes the cloud a change of it, or its deletion here waits to be sent.
    bool isHeldBack(const CloudRecord &record);
    // Whether a record whose name the library still owes the cloud is held back: a row that is
    // stored here (its upload overwrites the cloud's copy), or a media or metadata file.
    bool ownsPendingRow(const CloudRecord &record);
    // Whether the library stores the row a record name stands for (`whenUnreadable` when the
    // database cannot be read).
    bool hasStoredRow(const QString &recordName, bool whenUnreadable);
    // Whether the document's media files wait to be compared with the cloud and sent.
    bool mediaWaitsForUpload(qint64 aid) const;
    // Adds a row write to the batch's transaction.
    void write(std::function<bool(QMRDBManager &, Database &)> rowWrite);
    // Adds the write of a record's row, unless the row, stored now, is gone by the time the
    // batch's rows are written and its deletion is queued: it was deleted here meanwhile, and
    // that deletion waits to be sent.
    void writeRecordRow(const QString &recordName, std::function<bool(QMRDBManager &, Database &)> rowWrite);
    void mediaChangedFor(qint64 aid);
    // Whether a deletion of the record waits to be sent (queued, taken by a pass, or failed).
    bool deletionQueued(const QString &recordName) const;
    // Moves a document's text and media folder to the Trash, those that exist.
    void trashDocumentFiles(qint64 uuid);
    // Whether the library stores the document's row.
    bool hasDocumentRow(qint64 uuid);

    std::shared_ptr<QMRDBManager> m_manager;
    const QString m_docsFolder;
    const QString m_metadataFolder;
    QMRWaitForSyncData *m_queues = nullptr;
    MediaChanged m_mediaChanged;
    DocumentsArrived m_documentsArrived;
    std::function<bool(const CloudRecord &record)> m_isOwnRevision;
    std::mutex m_applyMutex;
    QSet<qint64> m_batchDocuments;
    QList<qint64> m_arrivedDocuments;
    QSet<QString> m_pendingNames;
    QSet<QString> m_pendingDeletions;
    QList<qint64> m_changedMedia;
    QList<std::function<bool(Database &)>> m_rowWrites;
    QList<StagedText> m_stagedTexts;
    QList<qint64> m_deletedDocuments; // documents the batch deletes
    // Tags merged into a same-named twin (merged → kept), for links that arrive later.
    QHash<qint64, qint64> m_mergedTags;
    QMultiHash<QString, qint64> m_batchTags;     // the batch's tags by lower-case name
    QMultiHash<qint64, qint64> m_batchTagLinks; // the batch's tag links, tag → document
    QList<QMRDBBaseData::Ptr> m_queuedSaves;
    QList<QMRDBBaseData::Ptr> m_queuedDeletions;
};
