/*
 * Keeps one folder watcher per external source and turns bursts of file events into a single
 * delayed notification. Setup resolves the sources' bookmarks into paths, then starts, reuses or
 * stops watchers until they match that list. Events from every watcher collect in one shared
 * change list while one timer runs. When it fires, the batch moves to a background thread, which
 * works out the folders, and returns to the main thread to be posted. Watcher and timer callbacks
 * hold a weak reference to m_alive, so they do nothing once the controller is gone.
 */
#include "external/QMRDirWatchingController.h"

#include "editor/document/QMRZNDocument.h"
#include "external/QMRExternalSourceItemManager.h"
#include "foundation/data/QMRAuthFolderItem.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using velto::platform::Dispatch;

namespace {

constexpr qint64 kReportDelayMs = 1300;
constexpr double kWatcherLatencySeconds = 1.0;

} // namespace

QMRDirWatchingController::QMRDirWatchingController(QMRExternalSourceItemManager &sources,
                                                   PathWatcherFactory watcherFactory,
                                                   velto::platform::TimerDriver &driver,
                                                   velto::platform::NotificationCenter &center)
    : m_sources(sources)
    , m_watcherFactory(std::move(watcherFactory))
    , m_driver(driver)
    , m_center(center)
{
    setupEventListernerPaths();
}

QMRDirWatchingController::~QMRDirWatchingController()
{
    *m_alive = false;
    if (m_dispatchChangeTimer)
        m_driver.cancel(m_dispatchChangeTimer);
    for (auto it = m_externalSourceBookmarkURLsDic.constBegin(); it != m_externalSourceBookmarkURLsDic.constEnd(); ++it)
        stopAccessingSecurityScopedResourceByPath(it.key());
    for (const auto &watcher : std::as_const(m_dicEvents))
        watcher->stopWatching();
}

void QMRDirWatchingController::setupEventListernerPaths()
{
    updateBookmarkURLs();
    setEventListenerPaths(QStringList(m_currentWatchingPaths));
}

void QMRDirWatchingController::updateBookmarkURLs()
{
    m_currentWatchingPaths.clear();
    for (const auto &item : m_sources.items()) {
        if (item->bookmarkData().isEmpty())
            continue;
        const auto resolved = QMRAuthFolderItem::resolveBookmarkData(item->bookmarkData());
        if (!resolved)
            continue;
        // The cleaned path is the key of every table here, so "/a/b/" and "/a/b" share one watcher
        // and one URL.
        const QString path = QDir::cleanPath(resolved->toLocalFile());
        if (!m_currentWatchingPaths.contains(path))
            m_currentWatchingPaths.append(path);
        // Entries stay after a source leaves the list. The access functions look paths up here, so
        // a folder that is no longer listed can still have its access closed.
        if (!m_externalSourceBookmarkURLsDic.contains(path))
            m_externalSourceBookmarkURLsDic.insert(path, *resolved);
    }
}

void QMRDirWatchingController::setEventListenerPaths(const QStringList &paths)
{
    for (const QString &path : paths) {
        // A stopped watcher stays in m_dicEvents with its delegate set, so a folder that comes
        // back to the list only needs starting again.
        if (const auto watcher = m_dicEvents.value(path)) {
            if (!watcher->isWatching()) {
                startAccessingSecurityScopedResourceByPath(path);
                watcher->startWatchingPath(path);
            }
            continue;
        }
        std::shared_ptr<PathWatcher> watcher = m_watcherFactory ? m_watcherFactory() : nullptr;
        if (!watcher)
            continue;
        watcher->setLatency(kWatcherLatencySeconds);
        std::weak_ptr<bool> alive = m_alive;
        PathWatcher::Delegate delegate;
        delegate.eventOccurred = [this, alive](PathWatcher &source, const PathWatcherEvent &event) {
            if (alive.lock())
                pathWatcherEventOccurred(source, event);
        };
        delegate.pollingStarted = [this, alive](int count) {
            if (alive.lock())
                pollingStarted(count);
        };
        // The delegate goes in before the start, so a report made while the watcher is starting
        // already has a receiver.
        watcher->setDelegate(std::move(delegate));
        startAccessingSecurityScopedResourceByPath(path);
        watcher->startWatchingPath(path);
        m_dicEvents.insert(path, watcher);
    }
    // Compares with the previous list, so it must run before m_eventListenerPaths is replaced.
    // Going from {A, B} to {B, C} leaves B running, has started C above and stops A here.
    for (const QString &old : std::as_const(m_eventListenerPaths)) {
        if (paths.contains(old))
            continue;
        if (const auto watcher = m_dicEvents.value(old)) {
            watcher->stopWatching();
            stopAccessingSecurityScopedResourceByPath(old);
        }
    }
    m_eventListenerPaths = paths;
}

void QMRDirWatchingController::startAccessingSecurityScopedResourceByPath(const QString &path)
{
    // An unknown path yields an empty URL, and no access is recorded for it.
    const QUrl url = m_externalSourceBookmarkURLsDic.value(path);
    if (url.isEmpty())
        return;
    if (QMRAuthFolderItem::startAccessingURL(url))
        m_accessed.insert(path);
}

void QMRDirWatchingController::stopAccessingSecurityScopedResourceByPath(const QString &path)
{
    if (m_externalSourceBookmarkURLsDic.contains(path))
        m_accessed.remove(path);
}

PathWatcher *QMRDirWatchingController::watcherForPath(const QString &path) const
{
    // An unknown path gives a null pointer. The result is not owned by the caller; m_dicEvents
    // keeps the watcher alive.
    return m_dicEvents.value(path).get();
}

QStringList QMRDirWatchingController::arrChangeFiles() const
{
    QStringList list;
    for (const Change &change : m_arrChangeFiles)
        list.append(change.path);
    return list;
}

void QMRDirWatchingController::pathWatcherEventOccurred(PathWatcher &, const PathWatcherEvent &event)
{
    // An event without a path adds no change but still arms the timer, so a report may carry an
    // empty folder list.
    if (!event.path.isEmpty()) {
        // The folder flag is part of the comparison because the same path reports its parent as a
        // changed item but itself as a folder to rescan.
        const bool known = std::any_of(m_arrChangeFiles.cbegin(), m_arrChangeFiles.cend(), [&](const Change &c) {
            return c.path == event.path && c.isFolder == event.rescanFolder;
        });
        if (!known)
            m_arrChangeFiles.append({event.path, event.rescanFolder});
    }
    // A running timer is not restarted, so steady activity cannot postpone the report. Events at
    // 0, 500 and 1200 ms go out together at 1300 ms; one at 1400 ms starts a new batch due at 2700
    // ms.
    if (m_dispatchChangeTimer)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_dispatchChangeTimer = m_driver.schedule(kReportDelayMs, [this, alive] {
        if (alive.lock())
            dispatchChangeTimerFire();
    });
}

QStringList QMRDirWatchingController::changedFolders(const QList<Change> &changes)
{
    QStringList folders;
    for (const Change &change : changes) {
        if (change.isFolder) {
            folders.append(change.path);
            continue;
        }
        // "/a/b.md" reports "/a". For "/b.md" the slash is at index 0, so the root is reported
        // instead of an empty string.
        const qsizetype slash = change.path.lastIndexOf(u'/');
        folders.append(slash > 0 ? change.path.left(slash) : QStringLiteral("/"));
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

void QMRDirWatchingController::dispatchChangeTimerFire()
{
    // Cleared first so that the next event can arm a new timer; the swap likewise leaves an empty
    // list for the next batch.
    m_dispatchChangeTimer = 0;
    QList<Change> batch;
    batch.swap(m_arrChangeFiles);
    // The tasks capture the center and the batch, not the controller, so a report under way is
    // still posted if the controller is destroyed. The center must outlive them.
    velto::platform::NotificationCenter *center = &m_center;
    Dispatch::globalAsync([batch, center] {
        const QStringList folders = changedFolders(batch);
        Dispatch::mainAsync([folders, center] {
            center->post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                         {{QStringLiteral("changePaths"), folders}});
        });
    });
}

void QMRDirWatchingController::pollingStarted(int count)
{
    // Later calls, from whichever watcher, are dropped, so the message keeps the count of the
    // first report.
    if (m_pollingReported)
        return;
    m_pollingReported = true;
    const QString message = velto::platform::localizedString(
                                "%1 folders are checked every 5 seconds because the system's limit of watched folders "
                                "is reached; raising fs.inotify.max_user_watches ends this.")
                                .arg(count);
    qWarning().noquote() << message;
    m_center.post(kQMRDirWatchingControllerPollingNotification, this,
                  {{QStringLiteral("count"), count}, {QStringLiteral("message"), message}});
}
