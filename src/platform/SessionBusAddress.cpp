/*
 * Decides whether to name the per-user bus address in the environment. The first function takes
 * its settings as arguments and looks only at the file system; the second feeds it the real
 * environment and stores a non-empty answer. Each early empty answer means that the environment
 * stays as it is.
 */
#include "platform/SessionBusAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace velto::platform {

namespace {

// Where the D-Bus library looks for its launcher before it searches PATH.
const QString kLauncherHome = QStringLiteral("/usr/bin");
const QString kLauncher = QStringLiteral("dbus-launch");

bool isSocket(const QString &path)
{
    // stat() follows symbolic links, so a link to a socket counts; a missing path answers false.
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

QString sessionBusAddressWithoutLauncher(const QString &address, const QString &display, const QString &runtimeFolder,
                                         const QStringList &launcherFolders)
{
    // The library only launches a bus for an X display; an address or a runtime bus is used as is.
    if (!address.isEmpty() || display.isEmpty() || runtimeFolder.isEmpty() || !QDir::isAbsolutePath(runtimeFolder))
        return {};
    const QString bus = QDir(runtimeFolder).filePath(QStringLiteral("bus"));
    if (isSocket(bus))
        return {};
    for (const QString &folder : launcherFolders) {
        if (folder.isEmpty())
            continue;
        // Both tests are needed, since a directory of that name could pass the executable test
        // alone.
        const QFileInfo launcher(QDir(folder).filePath(kLauncher));
        if (launcher.isFile() && launcher.isExecutable())
            return {};
    }
    // For the runtime folder "/run/user/1000" this gives "unix:path=/run/user/1000/bus".
    return QStringLiteral("unix:path=") + bus;
}

void skipSessionBusLaunchWithoutLauncher()
{
    // An unset PATH adds no folders, which leaves only the launcher's home to search.
    const QStringList folders = QStringList{kLauncherHome}
                                + qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString address = sessionBusAddressWithoutLauncher(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                             qEnvironmentVariable("DISPLAY"),
                                                             qEnvironmentVariable("XDG_RUNTIME_DIR"), folders);
    if (!address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
}

} // namespace velto::platform
