/*
 * Checks password storage at two levels. The first fixture drives the static Keychain calls over
 * an in-memory backend, covering how secrets are keyed, replaced and deleted. The second calls the
 * Secret Service backend directly in an environment where no keyring can be reached, and expects a
 * clear error instead of a fallback that writes the secret to disk. Both change process-wide
 * state, the installed backend or environment variables, so each puts it back in TearDown().
 */
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/SecretServiceKeychain.h"

#include "common/TestSupport.h"

#include <QDBusConnection>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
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
    // A new store for each test keeps entries from one test out of the next. The backend is global
    // to the process, so TearDown() takes it out again.
    void SetUp() override { Keychain::setBackend(std::make_shared<MemoryKeychain>()); }
    void TearDown() override { Keychain::setBackend(nullptr); }
};

TEST_F(KeychainTest, WriteReplaceReadAndDeleteByServiceAndAccount)
{
    EXPECT_EQ(Keychain::password(kService, "blog-1").error, KeychainResult::Error::NotFound);

    ASSERT_TRUE(Keychain::setPassword(kService, "blog-1", "first"));
    // Writing to an existing service and account replaces the secret. The accent and the emoji
    // check that text outside ASCII comes back intact.
    ASSERT_TRUE(Keychain::setPassword(kService, "blog-1", "sécret 🔑"));
    // These two entries each share one half of the key with blog-1, so the later reads show that
    // both service and account take part in the lookup.
    ASSERT_TRUE(Keychain::setPassword(kService, "blog-2", "other account"));
    ASSERT_TRUE(Keychain::setPassword("VeltoImagesUploadService", "blog-1", "other service"));

    const KeychainResult read = Keychain::password(kService, "blog-1");
    ASSERT_TRUE(read) << read.message.toStdString();
    EXPECT_EQ(read.secret, QStringLiteral("sécret 🔑"));
    EXPECT_EQ(Keychain::password("VeltoImagesUploadService", "blog-1").secret, QStringLiteral("other service"));

    EXPECT_TRUE(Keychain::deletePassword(kService, "blog-1"));
    EXPECT_EQ(Keychain::password(kService, "blog-1").error, KeychainResult::Error::NotFound);
    // Deleting an entry that is already gone reports NotFound, not success.
    EXPECT_EQ(Keychain::deletePassword(kService, "blog-1").error, KeychainResult::Error::NotFound);
    EXPECT_EQ(Keychain::password(kService, "blog-2").secret, QStringLiteral("other account"));

    // An empty service or account is refused, on writing as well as on reading.
    EXPECT_FALSE(Keychain::setPassword(QString(), "blog-1", "x"));
    EXPECT_FALSE(Keychain::password(kService, QString()));
}

// The desktop backend with no keyring to reach: the user's folders point into a temporary home,
// which must hold no trace of the secret afterwards.
class SecretServiceKeychainTest : public ::testing::Test
{
protected:
    // The old values are saved before the first one is overwritten. If the temporary folder could
    // not be made, the assertion returns with m_saved empty, and TearDown() then restores nothing.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char *name : kVariables)
            m_saved.append(qgetenv(name));
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        // Nothing listens at this path, so a connection to the session bus fails unless a test
        // starts its own bus and replaces the address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home.filePath("no-bus").toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    void TearDown() override
    {
        // The daemon must be gone before the fixture's members are destroyed, because its socket
        // lives in the temporary home.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished();
        }
        // A null value means the variable was not set before, so it is unset again instead of
        // being left as an empty string.
        for (qsizetype i = 0; i < m_saved.size(); ++i)
            m_saved[i].isNull() ? qunsetenv(kVariables[i]) : qputenv(kVariables[i], m_saved[i]);
    }

    // Starts a private session bus that offers no services at all; false when dbus-daemon is
    // not installed.
    bool startEmptySessionBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return false;
        QFile config(m_home.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // The socket is created inside the temporary home. No service directory is listed, so the
        // bus has nothing it could start on demand when a client asks for a keyring.
        config.write("<busconfig><type>session</type><listen>unix:dir=" + m_home.path().toUtf8()
                     + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>");
        config.close();
        // The daemon stays in the foreground so that QProcess can stop it later, and prints the
        // address it chose on standard output.
        m_bus.start(daemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        // The printed address also signals that the bus is listening, so waiting for it comes
        // before any client connects.
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000))
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
        return true;
    }

    void expectNoSecretStored(const QByteArray &secret)
    {
        // Hidden files and subfolders are included, as configuration often lives there. Sockets
        // are system entries to QDir and are left out by this filter; opening one would fail the
        // assertion below.
        QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile content(files.next());
            ASSERT_TRUE(content.open(QIODevice::ReadOnly)) << content.fileName().toStdString();
            EXPECT_FALSE(content.readAll().contains(secret)) << content.fileName().toStdString();
        }
    }

    // m_saved is filled in this order and restored by index. A variable that SetUp() changes must
    // be listed here, or it leaks into later tests.
    static constexpr const char *kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                 "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP"};
    QTemporaryDir m_home;
    QList<QByteArray> m_saved;
    QProcess m_bus;
};

TEST_F(SecretServiceKeychainTest, WithoutSessionBusFailsClearlyFromAnyThread)
{
    SecretServiceKeychain keychain;
    const KeychainResult written = keychain.writePassword(kService, "blog-1", "do-not-store-me");
    const KeychainResult read = keychain.readPassword(kService, "blog-1");
    // The same from a background thread, which hops to the main thread's event loop.
    KeychainResult fromThread;
    std::atomic<bool> threadDone = false;
    // The result is written before the flag is set and read only after join(), so it needs no lock
    // of its own.
    std::thread worker([&] {
        fromThread = keychain.readPassword(kService, "blog-1");
        threadDone = true;
    });
    // Joining straight away would block the main thread while the worker's call needs its event
    // loop, so join() comes after the wait.
    EXPECT_TRUE(velto::test::waitFor([&] { return threadDone.load(); }));
    worker.join();

    EXPECT_EQ(written.error, KeychainResult::Error::NoSecretService);
    EXPECT_TRUE(written.message.contains("No keyring")) << written.message.toStdString();
    EXPECT_EQ(read.error, KeychainResult::Error::NoSecretService);
    EXPECT_EQ(fromThread.error, KeychainResult::Error::NoSecretService);
    expectNoSecretStored("do-not-store-me");
}

TEST_F(SecretServiceKeychainTest, SessionBusWithoutKeyringFailsClearly)
{
    if (!startEmptySessionBus())
        GTEST_SKIP() << "dbus-daemon is not available";
    {
        // By address: libdbus keeps the session address of its first use in the process.
        const QDBusConnection bus =
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "keychain-test");
        ASSERT_TRUE(bus.isConnected()); // the bus runs; only the keyring is missing
    }
    // The connection object above went out of scope first, because a named connection stays open
    // while a QDBusConnection still refers to it.
    QDBusConnection::disconnectFromBus("keychain-test");
    SecretServiceKeychain keychain;
    const KeychainResult written = keychain.writePassword(kService, "blog-1", "do-not-store-me");
    EXPECT_EQ(written.error, KeychainResult::Error::NoSecretService) << written.message.toStdString();
    EXPECT_EQ(keychain.deletePassword(kService, "blog-1").error, KeychainResult::Error::NoSecretService);
    expectNoSecretStored("do-not-store-me");
}

} // namespace
