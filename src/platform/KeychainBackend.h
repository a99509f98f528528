#pragma once

#include "platform/KeychainResult.h"

#include <QString>

namespace velto::platform {

// Where generic passwords are kept, by (service, account). A write replaces any password stored
// under the same pair. Implementations: SecretServiceKeychain (the desktop's keyring) and
// MemoryKeychain (tests).
//
// Threading: implementations may be called from any thread; each documents how it gets there.
class KeychainBackend
{
public:
    virtual ~KeychainBackend() = default;

    virtual KeychainResult readPassword(const QString &service, const QString &account) = 0;
    virtual KeychainResult writePassword(const QString &service, const QString &account, const QString &password) = 0;
    virtual KeychainResult deletePassword(const QString &service, const QString &account) = 0;
};

} // namespace velto::platform
