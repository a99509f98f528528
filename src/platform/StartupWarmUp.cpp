#include "platform/StartupWarmUp.h"

#include "platform/DateFormatter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImageReader>
#include <QThreadPool>

namespace velto::platform {

void warmUpSharedDataInBackground()
{
    static bool started = false;
    if (started || !QCoreApplication::instance())
        return;
    started = true;
    QThreadPool::globalInstance()->start([] {
        // Qt loads the plugins behind its own lock and hands their objects to the main thread.
        (void)QImageReader::supportedImageFormats();
        // ICU keeps the locale's calendar, symbols and zone data it loads here for every formatter.
        const DateFormatter dates(QStringLiteral("yyyy/MM/dd"));
        (void)dates.format(QDateTime::currentDateTime());
    });
}

} // namespace velto::platform
