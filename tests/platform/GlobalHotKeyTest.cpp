// System-wide hot keys on a real X server: the test starts Xvfb on a free display and runs this
// program again there on the X11 platform; that child registers keys and sends them with xdotool,
// a separate X client, as a user's key presses in another program would arrive.
#include "platform/GlobalHotKey.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

using velto::platform::GlobalHotKey;

namespace {

const char *const kChildVariable = "VELTO_GLOBAL_HOTKEY_CHILD";

// Sends keys through xdotool; they reach the X server in the order given.
void pressKeys(const QStringList &keys)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys), 0);
}

} // namespace

// Runs only as the child on the X server the parent test started.
TEST(GlobalHotKeyX11Child, GrabsActOncePerPressAndFollowRegistration)
{
    if (qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "runs on the X server of GlobalHotKeyX11.KeysPressedInAnotherClient";
    ASSERT_TRUE(GlobalHotKey::isAvailable());
    GlobalHotKey &hotKeys = GlobalHotKey::shared();

    // The sentinel key is pressed after the keys under test: once its action ran, every earlier
    // press has been delivered, so counts are checked without waiting a fixed time.
    int sentinel = 0;
    int search = 0;
    int note = 0;
    ASSERT_TRUE(hotKeys.registerHotKey(QStringLiteral("sentinel"), Qt::CTRL | Qt::ALT | Qt::Key_S, [&] { ++sentinel; }));
    const auto sync = [&](const QStringList &keys) {
        const int before = sentinel;
        pressKeys(keys + QStringList{QStringLiteral("ctrl+alt+s")});
        return velto::test::waitFor([&] { return sentinel == before + 1; }, std::chrono::seconds(10));
    };

    ASSERT_TRUE(hotKeys.registerHotKey(QStringLiteral("libraryQuickSearch"), Qt::CTRL | Qt::ALT | Qt::Key_K, [&] { ++search; }));
    ASSERT_TRUE(hotKeys.registerHotKey(QStringLiteral("libraryQuickNote"), Qt::CTRL | Qt::SHIFT | Qt::Key_N, [&] { ++note; }));
    ASSERT_TRUE(sync({QStringLiteral("ctrl+alt+k")}));
    EXPECT_EQ(search, 1) << "one press runs the action once";
    EXPECT_EQ(note, 0);
    ASSERT_TRUE(sync({QStringLiteral("ctrl+shift+n"), QStringLiteral("alt+k"), QStringLiteral("k")}));
    EXPECT_EQ(note, 1);
    EXPECT_EQ(search, 1) << "other modifiers leave the action alone";

    // Caps Lock and Num Lock on: the key still acts.
    ASSERT_TRUE(sync({QStringLiteral("Caps_Lock"), QStringLiteral("ctrl+alt+k"), QStringLiteral("Caps_Lock"),
                      QStringLiteral("Num_Lock"), QStringLiteral("ctrl+alt+k"), QStringLiteral("Num_Lock")}));
    EXPECT_EQ(search, 3);

    // A newly recorded key replaces the grab: the old key does nothing, the new one acts once.
    ASSERT_TRUE(hotKeys.registerHotKey(QStringLiteral("libraryQuickSearch"), Qt::CTRL | Qt::ALT | Qt::Key_J, [&] { ++search; }));
    ASSERT_TRUE(sync({QStringLiteral("ctrl+alt+k"), QStringLiteral("ctrl+alt+j")}));
    EXPECT_EQ(search, 4);

    // While the recorder records nothing is grabbed; afterwards the key acts again.
    hotKeys.pause();
    pressKeys({QStringLiteral("ctrl+alt+j")});
    hotKeys.resume();
    ASSERT_TRUE(sync({QStringLiteral("ctrl+alt+j")}));
    EXPECT_EQ(search, 5);

    // An empty shortcut registers nothing and releases the earlier key.
    EXPECT_FALSE(hotKeys.registerHotKey(QStringLiteral("libraryQuickSearch"), QKeyCombination(), [&] { ++search; }));
    EXPECT_FALSE(hotKeys.isRegistered(QStringLiteral("libraryQuickSearch")));
    ASSERT_TRUE(sync({QStringLiteral("ctrl+alt+j"), QStringLiteral("ctrl+alt+k")}));
    EXPECT_EQ(search, 5);

    hotKeys.unregisterHotKey(QStringLiteral("libraryQuickNote"));
    hotKeys.unregisterHotKey(QStringLiteral("sentinel"));
}

TEST(GlobalHotKeyX11, KeysPressedInAnotherClient)
{
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
        GTEST_SKIP() << "the child runs only the scenario";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";

    // Xvfb picks a free display and writes its number once it accepts clients.
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray display;
    while (!display.contains('\n') && server.waitForReadyRead(10000))
        display += server.readAllStandardOutput();
    display = display.trimmed();
    ASSERT_FALSE(display.isEmpty()) << server.readAllStandardError().toStdString();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GlobalHotKeyX11Child.*")});
    const bool finished = child.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished)
        child.kill();
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("SKIPPED"))) << output.toStdString();
}
