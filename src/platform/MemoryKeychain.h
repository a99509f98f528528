#pragma once

#include "platform/KeychainBackend.h"

#include <QHash>
#include <QPair>

#include <mutex>

namespace velto::platform {

// A keychain held in this process's memory only, for tests: nothing reaches a disk or a keyring.
//
// Threading: callable from any thread; one mutex guards the entries.
class MemoryKeychain : public KeychainBackend
{
public:
    KeychainResult readPassword(const QString &service, const QString &account) override;
    KeychainResult writePassword(const QString &service, const QString &account, const QString &password) override;
    KeychainResult deletePassword(const QString &service, const QString &account) override;

private:
    std::mutex m_mutex; // guards m_passwords
    QHash<QPair<QString, QString>, QString> m_passwords;
};

} // namespace velto::platform
