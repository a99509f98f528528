/*
 * Passes files, URLs and terminal launches on to the Linux desktop and reports each as an Outcome.
 * Revealing an item tries the D-Bus file manager first and falls back to openUrl() on the
 * containing folder. Starting a terminal takes its program and arguments from
 * terminalCommandLine(). No state is kept between calls, so each call looks at the bus, the
 * environment and PATH afresh.
 */
#include "platform/Desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace velto::platform {

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

bool fileManagerServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The interface pointer can be null, so it is tested before the two queries below go through
    // it.
    if (!bus.isConnected() || !bus.interface())
        return false;
    // File managers are usually started on demand by the bus, so a service that is only
    // activatable counts as well.
    return bus.interface()->isServiceRegistered(kFileManagerService).value()
        || bus.interface()->activatableServiceNames().value().contains(kFileManagerService);
}

} // namespace

Outcome Desktop::revealInFileManager(const QString &path)
{
    const QFileInfo item(path);
    // exists() follows links and answers false for a link whose target is gone; the isSymLink()
    // test still lets such a link be shown.
    if (path.isEmpty() || (!item.exists() && !item.isSymLink()))
        return Outcome::failure(QStringLiteral("cannot show %1: it does not exist").arg(path));
    const QUrl itemUrl = QUrl::fromLocalFile(item.absoluteFilePath());
    if (fileManagerServiceAvailable()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           kFileManagerService, QStringLiteral("ShowItems"));
        call << QStringList{itemUrl.toString()} << QString();
        // Sent without waiting: a file manager that starts slowly must not block the window.
        if (QDBusConnection::sessionBus().send(call))
            return Outcome::success();
    }
    // Reached when no service is offered and also when the message could not be sent.
    // absolutePath() is the parent, so for a folder too it is the enclosing folder that opens.
    return openUrl(QUrl::fromLocalFile(item.absolutePath()));
}

Outcome Desktop::openUrl(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return Outcome::failure(QStringLiteral("cannot open %1: not a valid address").arg(url.toString()));
    if (!QDesktopServices::openUrl(url))
        return Outcome::failure(QStringLiteral("the desktop could not open %1").arg(url.toDisplayString()));
    return Outcome::success();
}

QStringList Desktop::terminalCommandLine(const QString &terminalCommand)
{
    // A command counts only if its first word resolves to an executable: "xterm -e top" becomes
    // the full path of xterm, then "-e" and "top". An empty result sends the caller on to its next
    // candidate.
    const auto resolved = [](const QString &command) -> QStringList {
        QStringList words = QProcess::splitCommand(command.trimmed());
        if (words.isEmpty())
            return {};
        const QString program = QStandardPaths::findExecutable(words.first());
        if (program.isEmpty())
            return {};
        words.first() = program;
        return words;
    };
    for (const QString &command : {terminalCommand, qEnvironmentVariable("TERMINAL")}) {
        if (QStringList words = resolved(command); !words.isEmpty())
            return words;
    }
    for (const char *name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        if (QStringList words = resolved(QString::fromLatin1(name)); !words.isEmpty())
            return words;
    }
    return {};
}

Outcome Desktop::openTerminal(const QString &workingFolder, const QString &terminalCommand)
{
    QStringList words = terminalCommandLine(terminalCommand);
    if (words.isEmpty())
        return Outcome::failure(QStringLiteral("no terminal program was found"));
    const QString program = words.takeFirst();
    // A path that is not an existing folder is dropped, and the terminal then inherits this
    // process's working directory instead of failing to start.
    const QString folder = QFileInfo(workingFolder).isDir() ? workingFolder : QString();
    if (!QProcess::startDetached(program, words, folder))
        return Outcome::failure(QStringLiteral("the terminal %1 could not be started").arg(program));
    return Outcome::success();
}

} // namespace velto::platform
