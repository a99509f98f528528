// Which cloud database the settings choose, and where the server's secret is kept.

#include "platform/QtPrinters.h"

#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/CloudStorageSettings.h"
#include "platform/cloud/CouchCloudStore.h"
#include "platform/cloud/EmbeddedCloudStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velto::platform;
using namespace velto::platform::cloud;

namespace {

class CloudStorageSettingsTest : public ::testing::Test
{
protected:
    // Keychain is used through static calls, so the in-memory backend must be installed before a
    // test body stores or looks up a password.
    void SetUp() override { Keychain::setBackend(m_keychain); }

    std::shared_ptr<MemoryKeychain> m_keychain = std::make_shared<MemoryKeychain>();
    // GoogleTest builds a new fixture object for each test, so a storage choice or account written
    // by one test is not in the defaults the next one starts with.
    std::unique_ptr<UserDefaults> m_defaults = UserDefaults::createTemporary();
};

TEST_F(CloudStorageSettingsTest, OnlyHttpsOrThisComputerMayCarryThePassword)
{
    struct Case
    {
        const char *url;
        bool acceptable;
    };
    // Plain http passes for the three loopback spellings; https passes with a port or a base path.
    // User info, a query, another scheme, a bare host name and the empty string are refused.
    const QList<Case> cases{
        {"https://couch.example.org:6984", true},
        {"https://couch.example.org/base/", true},
        {"http://127.0.0.1:5984", true},
        {"http://localhost:5984", true},
        {"http://[::1]:5984", true},
        {"http://couch.example.org", false},
        {"https://ada:pw@couch.example.org", false},
        {"https://couch.example.org/?q=1", false},
        {"ftp://couch.example.org", false},
        {"couch.example.org", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CloudStorageSettings::isAcceptableServerUrl(QUrl(QString::fromLatin1(c.url))), c.acceptable) << c.url;
}

TEST_F(CloudStorageSettingsTest, TheEmbeddedStoreIsTheDefaultAndTheServerKeepsItsSecretInTheKeychain)
{
    NotificationCenter center;
    QTemporaryDir folder;
    // Set before makeDatabase() runs, so the embedded store gets a folder that QTemporaryDir
    // removes when the test ends.
    m_defaults->setString(EmbeddedCloudStore::kFolderDefaultsKey, folder.path());
    EXPECT_EQ(CloudStorageSettings::storage(*m_defaults), CloudStorageSettings::Storage::Embedded);
    // The returned unique_ptr is a temporary that lives until the comparison is done, so the cast
    // still looks at a live store.
    EXPECT_NE(dynamic_cast<EmbeddedCloudStore *>(CloudStorageSettings::makeDatabase(*m_defaults, &center).get()), nullptr);

    // (A loopback address where nobody listens: the store made below asks it for its zones.)
    const CouchAccount account{QUrl(QStringLiteral("https://127.0.0.1:9")), QStringLiteral("ada"),
                               QStringLiteral("s3cret")};
    // The optional is empty when the account was accepted and holds an error when it was refused,
    // hence EXPECT_FALSE here and EXPECT_TRUE further down.
    EXPECT_FALSE(CloudStorageSettings::setServerAccount(*m_defaults, account).has_value());
    CloudStorageSettings::setStorage(*m_defaults, CloudStorageSettings::Storage::Server);
    // Looks through all stored values instead of one known key, so the secret is noticed under
    // whatever key it was written.
    for (const QString &key : m_defaults->keys())
        EXPECT_FALSE(m_defaults->value(key).toString().contains(QStringLiteral("s3cret"))) << key.toStdString();
    // The keychain entry is named user@address, so one user name on two servers makes two entries.
    EXPECT_EQ(Keychain::password(CloudStorageSettings::kKeychainService,
                                 QStringLiteral("ada@https://127.0.0.1:9"))
                  .secret,
              QStringLiteral("s3cret"));

    // The account has to come back whole although its secret is kept apart from the defaults; the
    // three comparisons below check each part.
    const std::unique_ptr<CloudDatabase> database = CloudStorageSettings::makeDatabase(*m_defaults, &center);
    auto *server = dynamic_cast<CouchCloudStore *>(database.get());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->account().serverUrl, account.serverUrl);
    EXPECT_EQ(server->account().userName, account.userName);
    EXPECT_EQ(server->account().secret, account.secret);

    // An address that would carry the password in the clear is refused and changes nothing.
    EXPECT_TRUE(CloudStorageSettings::setServerAccount(
                    *m_defaults, CouchAccount{QUrl(QStringLiteral("http://couch.example.org")), QStringLiteral("ada"),
                                              QStringLiteral("other")})
                    .has_value());
    // The refused account has the same user but another address and secret, so a setter that
    // stored either part before checking the address would fail one of these two lines.
    EXPECT_EQ(CloudStorageSettings::serverAccount(*m_defaults).serverUrl, account.serverUrl);
    EXPECT_EQ(CloudStorageSettings::serverAccount(*m_defaults).secret, account.secret);
}

} // namespace
