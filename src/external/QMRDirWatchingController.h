#pragma once

#include "external/PathWatcher.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerDriver.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QMRExternalSourceItemManager;

// Posted once per run when some folders of the external sources are polled instead of watched:
// user-info "count" (the number of polled folders) and "message" (the text the window shows).
inline const QString kQMRDirWatchingControllerPollingNotification =
    QStringLiteral("kQMRDirWatchingControllerPollingNotification");

// Watches every external source folder for changes below it and, 1.3 s after the first change of a
// batch, reports the folders that hold the changed items through
// kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification {"changePaths": folder
// paths, each once, in ascending order}. It is also where access to the source folders is opened
// (a readability check here) and kept while they are watched.
//
// Main thread only; the parent-folder step of a report runs on a background thread.
class QMRDirWatchingController
{
public:
    QMRDirWatchingController(QMRExternalSourceItemManager &sources, PathWatcherFactory watcherFactory,
                             velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop(),
                             velto::platform::NotificationCenter &center =
                                 velto::platform::NotificationCenter::defaultCenter());
    ~QMRDirWatchingController();

    // Brings the watched set in line with the source list.
    void setupEventListernerPaths();
    void updateBookmarkURLs();
    void setEventListenerPaths(const QStringList &paths);
    void startAccessingSecurityScopedResourceByPath(const QString &path);
    void stopAccessingSecurityScopedResourceByPath(const QString &path);
    void pathWatcherEventOccurred(PathWatcher &watcher, const PathWatcherEvent &event);
    void dispatchChangeTimerFire();

    const QStringList &currentWatchingPaths() const { return m_currentWatchingPaths; }
    const QStringList &eventListenerPaths() const { return m_eventListenerPaths; }
    // The folders whose access is open now.
    const QSet<QString> &accessedPaths() const { return m_accessed; }
    PathWatcher *watcherForPath(const QString &path) const;
    int watcherCount() const { return int(m_dicEvents.size()); }
    bool isTimerPending() const { return m_dispatchChangeTimer != 0; }
    QStringList arrChangeFiles() const;

    // The folders a batch reports: the parent of each changed path (a folder to rescan stays
    // itself), each once, in ascending order.
    struct Change
    {
        QString path;
        bool isFolder = false;
    };
    static QStringList changedFolders(const QList<Change> &changes);

private:
    void pollingStarted(int count);

    QMRExternalSourceItemManager &m_sources;
    PathWatcherFactory m_watcherFactory;
    velto::platform::TimerDriver &m_driver;
    velto::platform::NotificationCenter &m_center;
    QHash<QString, QUrl> m_externalSourceBookmarkURLsDic;
    QStringList m_currentWatchingPaths;
    QStringList m_eventListenerPaths;
    QHash<QString, std::shared_ptr<PathWatcher>> m_dicEvents;
    QList<Change> m_arrChangeFiles;
    QSet<QString> m_accessed;
    velto::platform::TimerDriver::TimerId m_dispatchChangeTimer = 0;
    bool m_pollingReported = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
