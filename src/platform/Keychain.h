#pragma once

#include "platform/KeychainBackend.h"
#include "platform/KeychainResult.h"

#include <memory>

namespace velto::platform {

// The application's keychain: generic passwords by (service, account), kept by the installed
// backend. The first use installs a SecretServiceKeychain; tests install a MemoryKeychain
// before any use.
//
// Threading: callable from any thread; installing a backend and reaching it are guarded, and
// each call runs with the backend that was installed when it began.
class Keychain
{
public:
    static void setBackend(std::shared_ptr<KeychainBackend> backend);
    static std::shared_ptr<KeychainBackend> backend();

    // The password, or Error::NotFound when none is stored.
    static KeychainResult password(const QString &service, const QString &account);
    // Stores the password, replacing one stored under the same service and account.
    static KeychainResult setPassword(const QString &service, const QString &account, const QString &password);
    static KeychainResult deletePassword(const QString &service, const QString &account);
};

} // namespace velto::platform
