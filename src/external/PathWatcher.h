#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

// One file-system event as the folder watching controller receives it.
struct PathWatcherEvent
{
    QString path;               // the changed file or folder, without a trailing "/"; may be empty
    quint32 flags = 0;
    quint64 eventId = 0;
    QDateTime received;
    bool rescanFolder = false;  // `path` is itself a folder to read again (events were lost)
};

// A watcher over one folder tree: events name the file or folder that changed, from the time the
// watcher starts. The application's watchers sit on the recursive inotify facility; tests use fakes.
class PathWatcher
{
public:
    struct Delegate
    {
        std::function<void(PathWatcher &watcher, const PathWatcherEvent &event)> eventOccurred;
        // Some folders are polled instead of watched (the watch limit is reached).
        std::function<void(int polledFolders)> pollingStarted;
    };

    virtual ~PathWatcher() = default;
    virtual void setLatency(double seconds) = 0;
    virtual void setDelegate(Delegate delegate) = 0;
    virtual void startWatchingPath(const QString &path) = 0;
    virtual void stopWatching() = 0;
    virtual bool isWatching() const = 0;
};

using PathWatcherFactory = std::function<std::unique_ptr<PathWatcher>()>;
