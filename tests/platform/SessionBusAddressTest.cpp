// Where no bus launcher is installed, the session bus is looked for at the per-user address
// instead of being launched; every other environment is left to the D-Bus library.
#include "platform/SessionBusAddress.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velto::platform::sessionBusAddressWithoutLauncher;

namespace {

struct Folders {
    QTemporaryDir runtime;
    QTemporaryDir withLauncher;
    QTemporaryDir withoutLauncher;
    QTemporaryDir withPlainFile;

    Folders()
    {
        QFile launcher(withLauncher.filePath(QStringLiteral("dbus-launch")));
        launcher.open(QIODevice::WriteOnly);
        launcher.write("#!/bin/sh\n");
        launcher.close();
        launcher.setPermissions(launcher.permissions() | QFileDevice::ExeOwner);
        // Named like the launcher but not runnable: the library could not run it either.
        QFile plain(withPlainFile.filePath(QStringLiteral("dbus-launch")));
        plain.open(QIODevice::WriteOnly);
        plain.close();
        plain.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
};

} // namespace

TEST(SessionBusAddress, OnlyAnXSessionWithNoBusAndNoLauncherGetsThePerUserAddress)
{
    Folders folders;
    const QString runtime = folders.runtime.path();
    const QString perUser = QStringLiteral("unix:path=") + QDir(runtime).filePath(QStringLiteral("bus"));
    const QStringList none{folders.withoutLauncher.path(), folders.withPlainFile.path()};
    const QStringList found{folders.withoutLauncher.path(), folders.withLauncher.path()};
    struct Case {
        const char *what;
        QString address;
        QString display;
        QString runtime;
        QStringList launcherFolders;
        QString expected;
    };
    const Case cases[] = {
        {"no bus, no launcher", {}, QStringLiteral(":0"), runtime, none, perUser},
        {"an address is set", QStringLiteral("unix:path=/run/user/1/bus"), QStringLiteral(":0"), runtime, none, {}},
        {"a launcher is installed", {}, QStringLiteral(":0"), runtime, found, {}},
        {"no X display: nothing is launched anyway", {}, {}, runtime, none, {}},
        {"no runtime folder", {}, QStringLiteral(":0"), {}, none, {}},
        {"a relative runtime folder", {}, QStringLiteral(":0"), QStringLiteral("run"), none, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sessionBusAddressWithoutLauncher(c.address, c.display, c.runtime, c.launcherFolders), c.expected) << c.what;
}

TEST(SessionBusAddress, ABusAlreadyListeningAtThePerUserPlaceIsLeftToTheLibrary)
{
    Folders folders;
    QLocalServer bus;
    bus.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(bus.listen(QDir(folders.runtime.path()).filePath(QStringLiteral("bus"))));
    EXPECT_EQ(sessionBusAddressWithoutLauncher({}, QStringLiteral(":0"), folders.runtime.path(), {folders.withoutLauncher.path()}),
              QString());
    // A plain file there is no bus: the library would not use it, so the address is named.
    bus.close();
    QFile stray(QDir(folders.runtime.path()).filePath(QStringLiteral("bus")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    EXPECT_FALSE(sessionBusAddressWithoutLauncher({}, QStringLiteral(":0"), folders.runtime.path(), {folders.withoutLauncher.path()})
                     .isEmpty());
}
