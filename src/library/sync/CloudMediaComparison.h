#pragma once

#include "library/sync/CloudRecordMaker.h"
#include "library/sync/CloudSyncContext.h"

#include <QList>

#include <functional>

// Compares the media folders of documents with the cloud by file content and uploads the files the
// cloud lacks, as media records named by the document and the file's digest. Files already in the
// cloud are recognised by their record names alone: the server is asked only for the fields "aid"
// and "path", at most 300 records per request. A document's marker (QMRDBArticleMediaNeedSync) is
// finished once its files are all in the cloud; when an upload fails it stays in flight and goes on
// the failed list too, as a record the upload pass could not save does, so it is retried with that
// list (within seconds, and as soon as the server answers again after a fault) rather than only at
// the next re-queueing of the in-flight list.
//
// The object may go once the comparison has started: the requests keep what they need.
//
// Threading: start on any thread; the completion runs on the main thread once every request has
// ended (at once, on the calling thread, when there is nothing to compare).
class CloudMediaComparison
{
public:
    static constexpr int kChunkSize = 300;

    CloudMediaComparison(const CloudSyncContext &context, CloudRecordMaker maker);

    void cloudKitSyncDocsMediaByMediaNeedSyncArr(const QList<qint64> &documentUUIDs,
                                                 std::function<void(bool)> completion);
    // Finishes the markers of these documents in the in-flight list.
    static void clearDocMediaNeedSyncWithUUIDArrArr(QMRWaitForSyncData &queues, const QList<qint64> &documentUUIDs);

private:
    struct Run;
    void compareChunk(const std::shared_ptr<Run> &run, QList<velto::platform::cloud::CloudRecord> chunk);

    CloudSyncContext m_context;
    const CloudRecordMaker m_maker;
};
