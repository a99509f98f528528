// A process that takes part in the single-instance protocol and nothing else, for the tests:
//
//   probe --profile KEY --runtime DIR [--token T] [--hold MS] [ARG...]
//
// ARGs starting with "/" are files, the others URLs. Prints PRIMARY (then one MESSAGE line per
// request received, until MS milliseconds have passed), FORWARDED, or FAILED with the reason;
// exits 0, 0 and 1.

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    auto take = [&args](const QString &flag, const QString &fallback = {}) {
        const qsizetype i = args.indexOf(flag);
        if (i < 0 || i + 1 >= args.size())
            return fallback;
        const QString value = args.at(i + 1);
        args.remove(i, 2);
        return value;
    };
    const QString profile = take(QStringLiteral("--profile"));
    const QString runtime = take(QStringLiteral("--runtime"));
    const QString token = take(QStringLiteral("--token"));
    const int hold = take(QStringLiteral("--hold"), QStringLiteral("3000")).toInt();
    SingleInstance::Message message;
    message.activationToken = token;
    for (const QString &arg : args)
        (arg.startsWith(QLatin1Char('/')) ? message.files : message.urls) << arg;

    SingleInstance instance(profile, runtime);
    QString error;
    switch (instance.start(message, &error)) {
    case SingleInstance::Role::Forwarded:
        std::printf("FORWARDED\n");
        return 0;
    case SingleInstance::Role::Failed:
        std::printf("FAILED %s\n", qPrintable(error));
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }
    std::printf("PRIMARY\n");
    std::fflush(stdout);
    QObject::connect(&instance, &SingleInstance::messageReceived, &app, [](const SingleInstance::Message &m) {
        std::printf("MESSAGE files=%s urls=%s token=%s\n", qPrintable(m.files.join('|')), qPrintable(m.urls.join('|')),
                    qPrintable(m.activationToken));
        std::fflush(stdout);
    });
    QTimer::singleShot(hold, &app, &QCoreApplication::quit);
    return app.exec();
}
