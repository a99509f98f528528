/*
 * Turns logind's sleep signal into willSleep and didWake, through one object that subscribes when
 * shared() first creates it.
 */
#include "app/resources/SystemSleepMonitor.h"

#include <QDBusConnection>

SystemSleepMonitor &SystemSleepMonitor::shared()
{
    static SystemSleepMonitor *monitor = new SystemSleepMonitor; // lives as long as the process
    return *monitor;
}

SystemSleepMonitor::SystemSleepMonitor()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // SLOT() is matched as text at run time, so renaming the slot or changing its bool argument
    // breaks the subscription without a compile error.
    if (bus.isConnected())
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
}

void SystemSleepMonitor::prepareForSleep(bool starting)
{
    if (starting)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}
