#pragma once

#include "library/QMRDBBaseData.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// Everything a synchronised library still owes the cloud database, in four persistent lists:
// records to upload, records taken by an upload pass and not yet confirmed (in flight), records
// whose upload or deletion failed, and records whose cloud copies must be deleted. A fifth list
// holds the records of library changes whose transactions are committing (held): written before
// the commit and emptied into the upload and delete lists after it, so a stop in between leaves
// them on disk; no pass ever sees them there.
//
// Entries are library records; two entries are the same entry when their record names are
// equal, and removing an entry removes every equal entry of a list. Each list keeps an index of
// the names it holds, so a record is looked for only in a list that holds its name.
//
// Held records. The library store holds a change's records just before its transaction commits,
// releases them into the upload and delete lists once it has committed, and drops them when it
// was rolled back. Records a stopped program left held are read back at construction and kept
// aside (strandedHeldObjects) until the store, which can tell from its rows whether their
// transaction committed, settles them (settleStrandedHeldObjects). Queueing before the commit
// instead would let a pass read the rows in between; queueing after it alone loses the change to
// a stop between the two. The queues belong to one library, whose store settles them.
//
// Files. Each list has its own file in the queue folder (the whole list, as a secure archive) and,
// beside it, an append-only journal of the changes made since the file was written
// (SyncQueueJournal): a change appends one entry, and the list file is rewritten (and the journal
// started anew) only when the journal has grown past the list file's size. Both are read back
// when the queues are made, when whatever was in flight or failed is put back in line: after
// construction the in-flight and failed lists are empty. A kill at any moment loses no entry
// whose operation returned and applies none twice: a journal entry is written by one call and
// checked when read, and a journal that a rewritten list file already contains is recognised by
// the list file's fingerprint and ignored.
//
// The upload list is worked from its end: a pass takes the most recently queued records, and a
// record queued again moves to the end.
//
// Threading: every operation may be called from any thread. One lock guards the lists and
// their files, held from the first read of a list to the last file write. Moves between lists
// happen under one hold of the lock, the new list's file written before the old one's, so a stop
// at any moment loses no entry. The lock is never held while calling out of this class (so never
// while waiting for a database queue: the database queue comes first in the library's lock
// order, this lock second).
class QMRDBTextWriteIntent;

class QMRWaitForSyncData
{
public:
    using Record = QMRDBBaseData::Ptr;
    using Records = QList<Record>;

    // The queues of the folder (the application's is "cloudkitSyncData" of the application-support
    // folder); reads the list files, recovers in-flight and failed entries and keeps held ones
    // aside. With an empty folder path the lists are kept in memory only.
    explicit QMRWaitForSyncData(const QString &folderPath);
    ~QMRWaitForSyncData();
    QMRWaitForSyncData(const QMRWaitForSyncData &) = delete;
    QMRWaitForSyncData &operator=(const QMRWaitForSyncData &) = delete;

    // The application's queues, made on first use in cloudkitSyncData of the application-support
    // folder.
    static QMRWaitForSyncData &shared();

    QString folderPath() const { return m_folder; }
    QString syncDataSaveToURL() const;
    QString syncErrorDataSaveToURL() const;
    QString nowSyncingDataSaveToURL() const;
    QString waitForDeleteDataSaveToURL() const;

    // Queues records for upload: equal entries are removed, then the records are appended in
    // their order.
    void addSyncObjects(const Records &records);
    // The same on the failed list.
    void addErrorSyncObjects(const Records &records);
    // Takes the last `count` entries of the upload list (all when it holds no more; 0 or less
    // means 5) and moves them to the in-flight list.
    Records fetchObjectsForSync(qint64 count);
    bool isHasObjectsForSync() const;
    // Confirms one record of the in-flight list.
    void finishNowSyncingObject(const Record &record);
    // Confirms records of the in-flight list.
    void finishSyncJobForNowSyncingObjects(const Records &records);
    // When nothing waits for upload, puts stranded in-flight entries back in line.
    void addNowSyncingObjectsToWaitForSync();
    // Puts failed entries back: deletions to the delete list, all others to the upload list.
    void addErrorSyncObjectsToWaitForSyncQueue();
    // Queues records whose cloud copies must be deleted (no duplicate test).
    void addWaitForDeleteObjects(const Records &records);
    // The record names to delete in one pass, each once, in list order, none of `skipping` (those
    // are dropped); empties the delete list. The names taken stay in the in-flight list, as
    // deletions, until finishSyncJobForNowSyncingObjects confirms them, so a stop before the
    // server has answered loses none: the start-up puts them back on the delete list.
    // (Every name lies in the library's one zone, so names alone identify the cloud records.)
    QStringList fetchWaitForDeleteObjects(const QSet<QString> &skipping = {});
    // Sets aside the records a library change owes the cloud (`saves` to upload, `deletions`
    // whose cloud copies must go), just before its transaction commits.
    void holdObjects(const Records &saves, const Records &deletions);
    // The transaction committed: queues the held records, as addSyncObjects and
    // addWaitForDeleteObjects would, and then lets go of them.
    void releaseHeldObjects(const Records &saves, const Records &deletions);
    // The transaction was rolled back: lets go of the held records.
    void dropHeldObjects(const Records &saves, const Records &deletions);
    // Holds the intent of a library document's text write, just before the file is written. It is
    // let go of with the document's record when a change saving that record commits, or by
    // dropTextWriteIntent (the write failed, or its row is saved without sync).
    void holdTextWriteIntent(const std::shared_ptr<QMRDBTextWriteIntent> &intent);
    void dropTextWriteIntent(const QString &articleRecordName);
    // The records a stopped program left held, as read at construction and not yet settled:
    // saves as they were held, deletions as deletion records (QMRDBDeleteCKRecordID).
    Records strandedHeldObjects() const;
    // Queues `saves` and `deletions` (those of the stranded records whose transaction is judged
    // committed, in the forms strandedHeldObjects gives), then lets go of every stranded record.
    void settleStrandedHeldObjects(const Records &saves, const Records &deletions);
    // Documents that lost a category link in an upload and have not been placed in a category
    // since (CloudCategoryMoves), kept here so that a move sent in two halves on either side of a
    // restart is still known as one. Noting more than 100,000 forgets the older ones.
    void addUnplacedDocuments(const QList<qint64> &documents);
    // Those of `documents` that are noted, which are no longer noted afterwards.
    QSet<qint64> takeUnplacedDocuments(const QSet<qint64> &documents);
    // Documents whose media files are still to be fetched from the cloud (a document that arrived
    // after its media records had come and gone), noted before the change that brought the
    // document is committed and kept until a fetch of their media succeeded, so that neither a
    // stop nor a failed request loses the files.
    void addMediaFetchDocuments(const QList<qint64> &documents);
    QList<qint64> mediaFetchDocuments() const;
    // Those of `documents` that are noted, which are no longer noted afterwards.
    QSet<qint64> takeMediaFetchDocuments(const QSet<qint64> &documents);
    // Moves the queue folder to the Trash and empties the lists and files.
    void clearAllDataAndMoveDataFilesToTrash();

    // Snapshots of the lists.
    Records syncDataArr() const;
    Records nowSyncingDataArr() const;
    Records syncErrorDataArr() const;
    Records waitForDeleteDataArr() const;
    Records heldDataArr() const;

private:
    enum class List { Upload, Failed, InFlight, Delete, Held, Unplaced, MediaFetch };
    static constexpr int kListCount = 7;
    struct Queue;
    struct Change;

    Queue &queueLocked(List list);
    const Queue &queueLocked(List list) const;
    QString fileFor(List list) const;
    QString journalFor(List list) const;
    // Applies a change to a list and records it in the list's journal (or rewrites its file).
    void changeLocked(List list, const Change &change);
    // Rewrites the list's file and starts a new journal.
    void saveLocked(List list);
    void load(List list);
    void addSyncObjectsLocked(const Records &records);
    void moveInFlightToUploadLocked();
    void addNowSyncingObjectsLocked(const Records &records);
    void addWaitForDeleteObjectsLocked(const Records &records);
    // Lists of documents (each entry a document record of its uuid alone).
    void addDocuments(List list, const QList<qint64> &documents);
    QSet<qint64> takeDocuments(List list, const QSet<qint64> &documents);
    static std::pair<Records, Records> splitDeletions(const Records &records);
    static Records heldForm(const Records &saves, const Records &deletions);
    void releaseHeldLocked(const Records &saves, const Records &deletions, const Records &held);

    const QString m_folder;
    mutable std::mutex m_lock; // guards the lists, their files and m_stranded
    std::unique_ptr<Queue> m_queues[kListCount];
    // The held records read at construction, until the library store settles them.
    Records m_stranded;
};
