#pragma once

#include "platform/cloud/CloudError.h"

#include <QString>

// An error the sync engine reacts to: the code alone decides what happens (the cloud database's
// codes, and the engine's own: -1009 no network, 0 account status undetermined, 2 account
// restricted, 3 no account, 645 another account), and the text is what the user is shown.
struct CloudSyncError
{
    static constexpr int kNetworkUnavailable = -1009;
    static constexpr int kAccountUndetermined = 0;
    static constexpr int kAccountRestricted = 2;
    static constexpr int kNoAccount = 3;
    static constexpr int kAccountChanged = 645;

    int code = 0;
    QString localizedDescription;

    // The engine's own errors, with their localised texts.
    static CloudSyncError networkUnavailable();
    static CloudSyncError accountStatus(int code);
    static CloudSyncError accountChanged();
    // An error of the cloud database; a text is made when the database gave none, so that a
    // stopping error always leaves a message the user can be shown (and that can be lifted).
    static CloudSyncError fromCloud(const velto::platform::cloud::CloudError &error);
};
