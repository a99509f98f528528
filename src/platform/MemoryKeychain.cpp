/*
 * Stores passwords in a hash keyed by the pair of service and account, so the same account name
 * under two services is two entries. Each operation holds the mutex for its whole body. Writing
 * replaces an existing password, while reading and deleting report a missing entry through the
 * same helper.
 */
#include "platform/MemoryKeychain.h"

namespace velto::platform {

namespace {

KeychainResult notFound(const QString &service, const QString &account)
{
    return KeychainResult::failure(KeychainResult::Error::NotFound,
                                   QStringLiteral("no password for %1 in %2").arg(account, service));
}

} // namespace

KeychainResult MemoryKeychain::readPassword(const QString &service, const QString &account)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_passwords.constFind({service, account});
    if (found == m_passwords.constEnd())
        return notFound(service, account);
    return KeychainResult::success(found.value());
}

KeychainResult MemoryKeychain::writePassword(const QString &service, const QString &account, const QString &password)
{
    std::lock_guard lock(m_mutex);
    m_passwords.insert({service, account}, password);
    return KeychainResult::success();
}

KeychainResult MemoryKeychain::deletePassword(const QString &service, const QString &account)
{
    std::lock_guard lock(m_mutex);
    // remove() returns how many entries it dropped, so zero means the pair was never stored or is
    // already deleted.
    if (m_passwords.remove({service, account}) == 0)
        return notFound(service, account);
    return KeychainResult::success();
}

} // namespace velto::platform
