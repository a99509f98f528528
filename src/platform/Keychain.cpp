/*
 * Routes password calls to one process-wide backend held in a static pointer. A read, write or
 * delete first refuses an empty service or account, then fetches the backend and returns its
 * result as it came.
 */
#include "platform/Keychain.h"

#include "platform/SecretServiceKeychain.h"

#include <mutex>

namespace velto::platform {

namespace {

std::mutex s_mutex; // guards s_backend
std::shared_ptr<KeychainBackend> s_backend;

KeychainResult refuseEmpty(const QString &service, const QString &account)
{
    if (service.isEmpty() || account.isEmpty())
        return KeychainResult::failure(KeychainResult::Error::Failed,
                                       QStringLiteral("a keychain entry needs a service and an account"));
    return KeychainResult::success();
}

} // namespace

void Keychain::setBackend(std::shared_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(s_mutex);
    // Passing null brings the default back: the next backend() call finds none and makes a
    // SecretServiceKeychain.
    s_backend = std::move(backend);
}

std::shared_ptr<KeychainBackend> Keychain::backend()
{
    std::lock_guard lock(s_mutex);
    if (!s_backend)
        s_backend = std::make_shared<SecretServiceKeychain>();
    // Callers get their own shared_ptr, so the backend works without the lock held, and one
    // replaced meanwhile lives until the call using it ends.
    return s_backend;
}

KeychainResult Keychain::password(const QString &service, const QString &account)
{
    if (KeychainResult refused = refuseEmpty(service, account); !refused)
        return refused;
    return backend()->readPassword(service, account);
}

KeychainResult Keychain::setPassword(const QString &service, const QString &account, const QString &password)
{
    if (KeychainResult refused = refuseEmpty(service, account); !refused)
        return refused;
    return backend()->writePassword(service, account, password);
}

KeychainResult Keychain::deletePassword(const QString &service, const QString &account)
{
    if (KeychainResult refused = refuseEmpty(service, account); !refused)
        return refused;
    return backend()->deletePassword(service, account);
}

} // namespace velto::platform
