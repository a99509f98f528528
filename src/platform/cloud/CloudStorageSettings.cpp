/*
 * Translates between the user defaults, the keychain and the objects that open a cloud database.
 * makeDatabase() reads the storage choice and, for a server, builds the account through
 * serverAccount(). setServerAccount() and serverAccount() form a pair: both derive the keychain
 * entry from the address and user name with keychainAccount(), so the two must keep using the same
 * form or a stored secret is no longer found.
 */
#include "platform/cloud/CloudStorageSettings.h"

#include "platform/cloud/CouchCloudStore.h"
#include "platform/cloud/EmbeddedCloudStore.h"

#include "platform/HttpClient.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace velto::platform::cloud {

CloudStorageSettings::Storage CloudStorageSettings::storage(const UserDefaults &defaults)
{
    // Any text other than the server's, including a missing or unknown one, selects the embedded
    // store.
    return defaults.stringValue(kStorageDefaultsKey) == kServerStorage ? Storage::Server : Storage::Embedded;
}

void CloudStorageSettings::setStorage(UserDefaults &defaults, Storage storage)
{
    defaults.setString(kStorageDefaultsKey, storage == Storage::Server ? kServerStorage : kEmbeddedStorage);
}

QString CloudStorageSettings::keychainAccount(const QUrl &serverUrl, const QString &userName)
{
    // Dropping the trailing slash lets an address typed with and without it share one keychain
    // entry.
    return userName + QLatin1Char('@')
           + serverUrl
                 .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
                 .toString();
}

bool CloudStorageSettings::isAcceptableServerUrl(const QUrl &url)
{
    // Credentials inside the address are refused because the address is written to the settings,
    // where no password may end up.
    if (!HttpClient::isWebUrl(url) || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           || HttpClient::isLoopbackHost(url.host());
}

CouchAccount CloudStorageSettings::serverAccount(const UserDefaults &defaults)
{
    CouchAccount account;
    account.serverUrl = QUrl(defaults.stringValue(kServerUrlDefaultsKey), QUrl::StrictMode);
    account.userName = defaults.stringValue(kServerUserDefaultsKey);
    // The keychain is asked only for an acceptable address with a user name; otherwise the account
    // keeps what the settings say, with an empty secret.
    if (!isAcceptableServerUrl(account.serverUrl) || account.userName.isEmpty())
        return CouchAccount{account.serverUrl, account.userName, {}};
    const KeychainResult secret = Keychain::password(kKeychainService, keychainAccount(account.serverUrl, account.userName));
    if (secret)
        account.secret = secret.secret;
    return account;
}

std::optional<QString> CloudStorageSettings::setServerAccount(UserDefaults &defaults, const CouchAccount &account)
{
    if (!isAcceptableServerUrl(account.serverUrl))
        return QStringLiteral("The server address must start with https:// (http:// only for this computer).");
    if (account.userName.isEmpty())
        return QStringLiteral("Enter a user name.");
    // The keychain comes before the settings, so a refusal there returns with both defaults
    // untouched.
    const QString keychainName = keychainAccount(account.serverUrl, account.userName);
    const KeychainResult stored = account.secret.isEmpty()
                                      ? Keychain::deletePassword(kKeychainService, keychainName)
                                      : Keychain::setPassword(kKeychainService, keychainName, account.secret);
    // An empty secret deletes the entry, and finding none to delete is already the wanted result,
    // so NotFound counts as success.
    if (!stored && stored.error != KeychainResult::Error::NotFound)
        return QStringLiteral("The password could not be kept in the keychain: %1").arg(stored.message);
    defaults.setString(kServerUrlDefaultsKey, account.serverUrl.toString());
    defaults.setString(kServerUserDefaultsKey, account.userName);
    return std::nullopt;
}

std::unique_ptr<CloudDatabase> CloudStorageSettings::makeDatabase(const UserDefaults &defaults,
                                                                  NotificationCenter *center)
{
    if (storage(defaults) == Storage::Server)
        return std::make_unique<CouchCloudStore>(serverAccount(defaults), center);
    return std::make_unique<EmbeddedCloudStore>(EmbeddedCloudStore::configuredFolder(defaults), center);
}

} // namespace velto::platform::cloud
