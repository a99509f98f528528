#pragma once

#include "library/QMRDBBaseData.h"
#include "library/sync/CloudRecordMaker.h"
#include "library/sync/CloudSyncContext.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QMRDBManager;

// One upload pass: the newest queued records (at most 40) go to the cloud database together with
// every pending deletion, in one fetch of the server's copies and one modify.
//
// What is sent is the library as it is stored when the pass is built: the batch's rows are read
// again in one unit, so a record queued long ago never overwrites a newer value, a row deleted
// since is finished without being sent, and a deletion whose row exists again is dropped. A row
// deleted while the pass fetched the server's copies is not saved: its deletion goes instead. Records
// the server already has are sent as an update of its current copy carrying every local value (the
// local side wins); the others as new records. Saved records leave the in-flight list in one go
// when the modify completes; failed ones go to the failed list (the network tick puts them back),
// as do deletions that were not done. Records refused only because another record of the batch
// was go back in line for the next pass. A record deleted on the server after the pass read it, or a
// document another machine deleted before this change reached the server, is not sent again:
// that deletion wins, and the next fetch brings it here. Documents the pass moved to another
// category are compared with other machines' moves of them (CloudCategoryMoves) before it ends.
//
// Threading: start on the main thread; the pass goes on on the cloud database's callback threads,
// and `ended` runs once, on whichever thread the pass ends.
class CloudUploadPass : public std::enable_shared_from_this<CloudUploadPass>
{
public:
    using Record = QMRDBBaseData::Ptr;
    using CloudRecord = velto::platform::cloud::CloudRecord;
    using RecordsByName = QHash<QString, Record>;
    using FetchCompletion = std::function<void(const QList<CloudRecord> &records, const RecordsByName &queuedByName)>;

    static constexpr qint64 kBatchSize = 40;

    CloudUploadPass(const CloudSyncContext &context, std::shared_ptr<QMRDBManager> manager, CloudRecordMaker maker);

    void start(std::function<void()> ended);
    // Takes the batch, builds its records from the stored rows, starts the media comparison of its
    // markers and fetches the server's copies; the completion gets the records to save.
    void cloudKitFetchSaveRecordsWithCompletion(FetchCompletion completion);

private:
    void saveRecords(QList<CloudRecord> records, const RecordsByName &queuedByName);
    // The pending deletions to send with `records`; takes out of `records` those whose rows were
    // deleted since the pass read them.
    QStringList deletionsToSend(QList<CloudRecord> &records, const RecordsByName &queuedByName);
    void end();

    CloudSyncContext m_context;
    const std::shared_ptr<QMRDBManager> m_manager;
    const CloudRecordMaker m_maker;
    std::function<void()> m_ended;
};
