#include "platform/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <functional>

namespace velto::platform {

namespace {

KeychainResult::Error errorOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return KeychainResult::Error::None;
    case QKeychain::EntryNotFound:
        return KeychainResult::Error::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return KeychainResult::Error::NoSecretService;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return KeychainResult::Error::AccessDenied;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return KeychainResult::Error::Failed;
}

// The bus names under which the keyrings that qtkeychain speaks to answer.
const char *const kKeyringServices[] = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5",
                                        "org.kde.kwalletd"};

// Whether a keyring runs on the session bus, or can be started by it. Without one, qtkeychain
// answers only "Unknown error"; this check lets the caller say what is missing. The probe uses a
// private connection to the address in the environment of the moment: libdbus reads the
// session address once per process and keeps it, which would pin the answer to the first call.
bool keyringReachable()
{
    const QString name = QStringLiteral("velto-keyring-probe");
    bool reachable = false;
    {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QDBusConnection bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                                : QDBusConnection::connectToBus(address, name);
        if (bus.isConnected() && bus.interface()) {
            const QStringList activatable = bus.interface()->activatableServiceNames();
            for (const char *service : kKeyringServices) {
                const QString serviceName = QString::fromLatin1(service);
                if (bus.interface()->isServiceRegistered(serviceName) || activatable.contains(serviceName)) {
                    reachable = true;
                    break;
                }
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return reachable;
}

KeychainResult noKeyring()
{
    return KeychainResult::failure(
        KeychainResult::Error::NoSecretService,
        QStringLiteral("No keyring is running (Secret Service or KWallet on the session bus), so passwords "
                       "cannot be stored or read. Start the desktop's keyring and try again."));
}

// Starts the job on the calling (main) thread and waits for its end in a local event loop.
KeychainResult runHere(QKeychain::Job &job, const std::function<QString()> &secretOf)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    const KeychainResult::Error error = errorOf(job.error());
    if (error == KeychainResult::Error::NoSecretService)
        return noKeyring();
    if (error != KeychainResult::Error::None)
        return KeychainResult::failure(error, QStringLiteral("The keyring failed: %1").arg(job.errorString()));
    return KeychainResult::success(secretOf ? secretOf() : QString());
}

KeychainResult onMainThread(const std::function<KeychainResult()> &call)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return KeychainResult::failure(KeychainResult::Error::Failed,
                                       QStringLiteral("the keyring needs a running application"));
    const auto checkedCall = [&call] { return keyringReachable() ? call() : noKeyring(); };
    if (QThread::currentThread() == application->thread())
        return checkedCall();
    KeychainResult result;
    QMetaObject::invokeMethod(application, [&] { result = checkedCall(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

KeychainResult SecretServiceKeychain::readPassword(const QString &service, const QString &account)
{
    return onMainThread([&] {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(account);
        return runHere(job, [&job] { return job.textData(); });
    });
}

KeychainResult SecretServiceKeychain::writePassword(const QString &service, const QString &account,
                                                    const QString &password)
{
    return onMainThread([&] {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setTextData(password);
        return runHere(job, {});
    });
}

KeychainResult SecretServiceKeychain::deletePassword(const QString &service, const QString &account)
{
    return onMainThread([&] {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        return runHere(job, {});
    });
}

} // namespace velto::platform
