#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/SecretServiceKeychain.h"

#include "common/TestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using velto::platform::Keychain;
using velto::platform::KeychainResult;
using velto::platform::MemoryKeychain;
using velto::platform::SecretServiceKeychain;

namespace {

const QString kService = QStringLiteral("VeltoPublishingService");

class KeychainTest : public ::testing::Test
{
protected:
    void SetUp() override { Keychain::setBackend(std::make_shared<MemoryKeychain>()); }
    void TearDown() override { Keychain::setBackend(nullptr); }
};

TEST_F(KeychainTest, WriteReplaceReadAndDeleteByServiceAndAccount)
{
    EXPECT_EQ(Keychain::password(kService, "blog-1").error, KeychainResult::Error::NotFound);

    ASSERT_TRUE(Keychain::setPassword(kService, "blog-1", "first"));
    ASSERT_TRUE(Keychain::setPassword(kService, "blog-1", "sécret 🔑"));
    ASSERT_TRUE(Keychain::setPassword(kService, "blog-2", "other account"));
    ASSERT_TRUE(Keychain::setPassword("VeltoImagesUploadService", "blog-1", "other service"));

    const KeychainResult read = Keychain::password(kService, "blog-1");
    ASSERT_TRUE(read) << read.message.toStdString();
    EXPECT_EQ(read.secret, QStringLiteral("sécret 🔑"));
    EXPECT_EQ(Keychain::password("VeltoImagesUploadService", "blog-1").secret, QStringLiteral("other service"));

    EXPECT_TRUE(Keychain::deletePassword(kService, "blog-1"));
    EXPECT_EQ(Keychain::password(kService, "blog-1").error, KeychainResult::Error::NotFound);
    EXPECT_EQ(Keychain::deletePassword(kService, "blog-1").error, KeychainResult::Error::NotFound);
    EXPECT_EQ(Keychain::password(kService, "blog-2").secret, QStringLiteral("other account"));

    EXPECT_FALSE(Keychain::setPassword(QString(), "blog-1", "x"));
    EXPECT_FALSE(Keychain::password(kService, QString()));
}

// With no keyring reachable, the desktop backend fails with a clear error and leaves nothing
// behind: no plain-text file under the user's folders.
TEST(SecretServiceKeychain, WithoutKeyringFailsClearlyAndWritesNothing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus").toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");

    SecretServiceKeychain keychain;
    const KeychainResult written = keychain.writePassword(kService, "blog-1", "do-not-store-me");
    const KeychainResult read = keychain.readPassword(kService, "blog-1");
    // The same from a background thread, which hops to the main thread's event loop.
    KeychainResult fromThread;
    std::atomic<bool> threadDone = false;
    std::thread worker([&] {
        fromThread = keychain.readPassword(kService, "blog-1");
        threadDone = true;
    });
    EXPECT_TRUE(velto::test::waitFor([&] { return threadDone.load(); }));
    worker.join();

    qputenv("HOME", savedHome);
    savedConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedConfig);
    savedData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedData);
    savedBus.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS") : qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    if (!savedDesktop.isNull())
        qputenv("XDG_CURRENT_DESKTOP", savedDesktop);

    EXPECT_FALSE(written);
    EXPECT_EQ(written.error, KeychainResult::Error::NoSecretService);
    EXPECT_TRUE(written.message.contains("No keyring")) << written.message.toStdString();
    EXPECT_EQ(read.error, KeychainResult::Error::NoSecretService);
    EXPECT_FALSE(fromThread);

    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QFile content(file);
        ASSERT_TRUE(content.open(QIODevice::ReadOnly));
        EXPECT_FALSE(content.readAll().contains("do-not-store-me")) << file.toStdString();
    }
}

} // namespace
