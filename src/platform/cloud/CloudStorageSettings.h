#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CouchConnection.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace velto::platform {
class NotificationCenter;
class UserDefaults;
} // namespace velto::platform

namespace velto::platform::cloud {

// Where the library's cloud database lives, as the settings say: the embedded store folder (the
// default), or a server speaking the CouchDB API with its address and user name. The server's
// password or token lives only in the keychain, under kKeychainService and keychainAccount();
// it is never written to the settings.
class CloudStorageSettings
{
public:
    enum class Storage { Embedded, Server };

    static inline const QString kStorageDefaultsKey = QStringLiteral("cloudStorage");
    static inline const QString kEmbeddedStorage = QStringLiteral("embedded");
    static inline const QString kServerStorage = QStringLiteral("server");
    static inline const QString kServerUrlDefaultsKey = QStringLiteral("cloudServerURL");
    static inline const QString kServerUserDefaultsKey = QStringLiteral("cloudServerUser");
    static inline const QString kKeychainService = QStringLiteral("Velto Cloud Server");

    static Storage storage(const UserDefaults &defaults);
    static void setStorage(UserDefaults &defaults, Storage storage);

    // The keychain account of a server sign-in: "user@address" (the address without any
    // credentials, query or fragment).
    static QString keychainAccount(const QUrl &serverUrl, const QString &userName);
    // Whether a password may be sent to the address: https, or http to this machine.
    static bool isAcceptableServerUrl(const QUrl &url);

    // The server account the settings name, with its secret from the keychain (empty when the
    // keychain has none).
    static CouchAccount serverAccount(const UserDefaults &defaults);
    // Keeps the address and user name in the settings and the secret in the keychain. Answers
    // the reason when it cannot (an unacceptable address, the keychain refused), changing no
    // setting then.
    static std::optional<QString> setServerAccount(UserDefaults &defaults, const CouchAccount &account);

    // The cloud database the settings choose.
    static std::unique_ptr<CloudDatabase> makeDatabase(const UserDefaults &defaults,
                                                       NotificationCenter *center = nullptr);
};

} // namespace velto::platform::cloud
