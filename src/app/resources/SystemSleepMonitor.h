#pragma once

#include <QObject>

// The system's sleep and wake, from logind's PrepareForSleep signal on the system bus (true: about
// to sleep, false: woke). Without a system bus (containers, tests) it simply never signals.
//
// Threading: main thread only.
class SystemSleepMonitor : public QObject
{
    Q_OBJECT

public:
    static SystemSleepMonitor &shared();

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool starting);

private:
    SystemSleepMonitor();
};
