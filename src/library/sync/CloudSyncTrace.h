#pragma once

#include <QLoggingCategory>

#include <functional>

// What sync decides, record by record ("velto.sync", debug messages, off unless enabled, e.g.
// QT_LOGGING_RULES="velto.sync.debug=true"): records fetched and whether they were applied or held
// back and why, deletions fetched, what an upload pass sends, drops and hears back. For tracing a
// divergence between machines after the fact.
Q_DECLARE_LOGGING_CATEGORY(lcCloudSync)

// Named moments of a sync run at which a process may stop without warning: an upload's modify
// done by the server but not yet heard of ("upload-modify"), the upload list taken into flight
// ("queue-taken"), document texts replaced before their rows are written ("text-before-row"), a
// batch's document texts written beside their targets, about to replace them ("texts-staged"), a
// batch of a zone fetch applied and its checkpoint saved while more follow ("fetch-batch"), a
// media comparison about to upload ("media-comparison"), a queue list file rewritten before
// its new journal is started ("queue-rewrite"), a library change's records set aside for the
// queues before its transaction commits ("change-held"), and that transaction committed before
// its records are queued ("change-committed"), and a document's text written by the library's save
// path before its row is saved ("text-written"). A handler installed by a test program
// hears each of them (on whatever thread reaches it) and may stop the process there; without one
// nothing happens.
namespace CloudSyncTrace {

inline constexpr const char *kUploadModify = "upload-modify";
inline constexpr const char *kQueueTaken = "queue-taken";
inline constexpr const char *kTextBeforeRow = "text-before-row";
inline constexpr const char *kTextsStaged = "texts-staged";
inline constexpr const char *kFetchBatch = "fetch-batch";
inline constexpr const char *kMediaComparison = "media-comparison";
inline constexpr const char *kQueueRewrite = "queue-rewrite";
inline constexpr const char *kChangeHeld = "change-held";
inline constexpr const char *kChangeCommitted = "change-committed";
inline constexpr const char *kTextWritten = "text-written";

void setHandler(std::function<void(const char *point)> handler);
void mark(const char *point);

} // namespace CloudSyncTrace
