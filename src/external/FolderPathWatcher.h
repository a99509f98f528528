#pragma once

#include "external/PathWatcher.h"
#include "platform/FolderWatcher.h"

#include <QMetaObject>
#include <QPointer>

// A PathWatcher over the shared recursive watcher: it watches one root of it and passes on the
// events that lie below that root. Every watcher made by the factory shares the one inotify
// instance of `facility`.
class FolderPathWatcher : public PathWatcher
{
public:
    explicit FolderPathWatcher(velto::platform::FolderWatcher &facility);
    ~FolderPathWatcher() override;

    static PathWatcherFactory factory(velto::platform::FolderWatcher &facility);

    void setLatency(double seconds) override;
    void setDelegate(Delegate delegate) override { m_delegate = std::move(delegate); }
    void startWatchingPath(const QString &path) override;
    void stopWatching() override;
    bool isWatching() const override { return m_watching; }

private:
    QPointer<velto::platform::FolderWatcher> m_facility;
    Delegate m_delegate;
    QString m_path;
    bool m_watching = false;
    QMetaObject::Connection m_events;
    QMetaObject::Connection m_polling;
};
