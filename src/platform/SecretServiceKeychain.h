#pragma once

#include "platform/KeychainBackend.h"

namespace velto::platform {

// Generic passwords in the desktop's keyring (the freedesktop Secret Service, or KWallet),
// through qtkeychain: the service name is the keyring entry's service and the account its key.
//
// When no keyring is running every call fails with Error::NoSecretService. The plain-text
// fallback that qtkeychain offers is switched off on every job: a secret is never written
// anywhere in the clear instead.
//
// Threading: qtkeychain jobs report through signals and need an event loop. Every call runs its
// job on the application's main thread and waits for it there in a local event loop; calls from
// other threads hop to the main thread and block until it has finished. So a call from another
// thread must not be made while the main thread waits for that thread. A QCoreApplication must
// exist.
class SecretServiceKeychain : public KeychainBackend
{
public:
    KeychainResult readPassword(const QString &service, const QString &account) override;
    KeychainResult writePassword(const QString &service, const QString &account, const QString &password) override;
    KeychainResult deletePassword(const QString &service, const QString &account) override;
};

} // namespace velto::platform
