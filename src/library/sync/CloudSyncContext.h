#pragma once

#include "library/sync/CloudSyncError.h"

#include <functional>

class QMRWaitForSyncData;
struct CloudSyncState;

namespace velto::platform::cloud {
class CloudDatabase;
}

// What the engine's workers (the upload pass, the media comparison) share with the engine: the
// cloud database, the sync queues, the engine's flags and its error handler. All outlive the
// workers' operations.
struct CloudSyncContext
{
    velto::platform::cloud::CloudDatabase &database;
    QMRWaitForSyncData &queues;
    CloudSyncState &state;
    // The engine's reaction to an error of a cloud operation (may stop sync); any thread.
    std::function<void(const CloudSyncError &)> handleError;
};
