#pragma once

#include "platform/cloud/CloudChangeToken.h"

#include <QString>

#include <optional>

namespace velto::platform {
class UserDefaults;
}

// What the sync engine keeps in the user defaults between runs, each under its own key: the
// change token of the library's zone, whether the database subscription and the zone are known
// to exist, whether the user has answered the merge question, and the account seen last.
//
// The token is saved to disk at once, so that a restart after a crash resumes where the last
// applied batch ended.
//
// Threading: every member may be called from any thread (the defaults serialise access).
class CloudSyncSettings
{
public:
    static inline const QString kChangeTokenKey = QStringLiteral("ckPreviousDefautZoneChangeToken");
    static inline const QString kSubscriptionCachedKey = QStringLiteral("ckSubscriptionIsLocallyCached");
    static inline const QString kChooseMergeKey = QStringLiteral("ckIsChooseMergeLocalToCloudKit");
    static inline const QString kZoneCreatedKey = QStringLiteral("ckIsCloudKitRecordZoneCreated");
    static inline const QString kCurrentUserKey = QStringLiteral("ckCurrentUserUUID");

    explicit CloudSyncSettings(velto::platform::UserDefaults &defaults) : m_defaults(defaults) {}

    // None when absent or unreadable; setting none removes the key.
    std::optional<velto::platform::cloud::CloudChangeToken> ckPreviousDefautZoneChangeToken() const;
    void setCkPreviousDefautZoneChangeToken(const std::optional<velto::platform::cloud::CloudChangeToken> &token);

    bool ckSubscriptionIsLocallyCached() const;
    void setCkSubscriptionIsLocallyCached(bool cached);
    bool ckIsChooseMergeLocalToCloudKit() const;
    void setCkIsChooseMergeLocalToCloudKit(bool chosen);
    bool ckIsCloudKitRecordZoneCreated() const;
    void setCkIsCloudKitRecordZoneCreated(bool created);
    QString ckCurrentUserUUID() const;
    void setCkCurrentUserUUID(const QString &userRecordName);

private:
    velto::platform::UserDefaults &m_defaults;
};
