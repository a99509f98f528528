#pragma once

#include "library/sync/CloudSyncError.h"

#include <functional>
#include <optional>

// The three repair actions the sync problem window offers, reached through this interface so the
// window needs nothing else of the library.
class QMRSyncRepairActions
{
public:
    using CheckCompletion = std::function<void(bool ok, const std::optional<CloudSyncError> &error)>;

    virtual ~QMRSyncRepairActions() = default;
    // The completion runs on the main thread.
    virtual void cloudKitCheckSyncStateWithCompletion(CheckCompletion completion) = 0;
    virtual void cloudKitFixDownloadAllContentFromICloud() = 0;
    virtual void cloudKitFixUploadAllContentToICloud() = 0;
};
