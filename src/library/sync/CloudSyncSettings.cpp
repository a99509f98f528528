/*
 * Reads and writes the engine's lasting values straight through to the user defaults, with no copy
 * held in memory. The change token is turned into bytes and followed by save(); the flags and the
 * account name are set without that call.
 */
#include "library/sync/CloudSyncSettings.h"

#include "platform/UserDefaults.h"

using velto::platform::cloud::CloudChangeToken;

std::optional<CloudChangeToken> CloudSyncSettings::ckPreviousDefautZoneChangeToken() const
{
    const QByteArray data = m_defaults.bytesValue(kChangeTokenKey);
    // No stored bytes means no token, which the engine takes as a zone not fetched yet.
    if (data.isEmpty())
        return std::nullopt;
    return CloudChangeToken::fromData(data);
}

void CloudSyncSettings::setCkPreviousDefautZoneChangeToken(const std::optional<CloudChangeToken> &token)
{
    if (!token) {
        m_defaults.remove(kChangeTokenKey);
    } else {
        const QByteArray data = token->toData();
        if (data.isEmpty())
            return; // a token that cannot be archived leaves the saved one
        m_defaults.setBytes(kChangeTokenKey, data);
    }
    // Reached after a removal as well as a write, so a dropped token does not come back after a
    // crash.
    m_defaults.save();
}

bool CloudSyncSettings::ckSubscriptionIsLocallyCached() const
{
    return m_defaults.boolValue(kSubscriptionCachedKey);
}

void CloudSyncSettings::setCkSubscriptionIsLocallyCached(bool cached)
{
    m_defaults.setBool(kSubscriptionCachedKey, cached);
}

bool CloudSyncSettings::ckIsChooseMergeLocalToCloudKit() const
{
    return m_defaults.boolValue(kChooseMergeKey);
}

void CloudSyncSettings::setCkIsChooseMergeLocalToCloudKit(bool chosen)
{
    m_defaults.setBool(kChooseMergeKey, chosen);
}

bool CloudSyncSettings::ckIsCloudKitRecordZoneCreated() const
{
    return m_defaults.boolValue(kZoneCreatedKey);
}

void CloudSyncSettings::setCkIsCloudKitRecordZoneCreated(bool created)
{
    m_defaults.setBool(kZoneCreatedKey, created);
}

// CloudSyncEngine::userRecordFetched() takes an empty result as no account seen yet.
QString CloudSyncSettings::ckCurrentUserUUID() const
{
    return m_defaults.stringValue(kCurrentUserKey);
}

void CloudSyncSettings::setCkCurrentUserUUID(const QString &userRecordName)
{
    m_defaults.setString(kCurrentUserKey, userRecordName);
}
