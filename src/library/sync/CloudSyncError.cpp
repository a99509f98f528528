/*
 * Builds the errors the engine raises itself and converts those of the cloud database into the
 * same code-and-text pair, keeping the database's code unchanged.
 */
#include "library/sync/CloudSyncError.h"

#include "platform/Localization.h"

using velto::platform::localizedString;

CloudSyncError CloudSyncError::networkUnavailable()
{
    return {kNetworkUnavailable, localizedString("The network is unavailable.")};
}

CloudSyncError CloudSyncError::accountStatus(int code)
{
    if (code == kAccountUndetermined)
        return {code, localizedString("CanotDetermineStatusOfAccount")};
    return {code, localizedString("CanotAccessiCloudAccountNote")};
}

CloudSyncError CloudSyncError::accountChanged()
{
    return {kAccountChanged, localizedString("CloudKitAccountChangedErrorMessage")};
}

CloudSyncError CloudSyncError::fromCloud(const velto::platform::cloud::CloudError &error)
{
    QString text = error.message();
    // CloudSyncState::stoppingErrorCode() reads an empty text as "not stopped", so an error must
    // not arrive without one.
    if (text.isEmpty())
        text = localizedString("The cloud database reported error %1.").arg(error.codeValue());
    return {error.codeValue(), text};
}
