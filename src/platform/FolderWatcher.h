#pragma once

#include "platform/TimerDriver.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

namespace velto::platform {

class FolderWatcherWorker;

// Watches folder trees recursively with one inotify instance: every folder below each root gets
// its own watch, added on a worker thread (the watch first, then the folder is listed, so entries
// made in between are seen). Events name the file or folder that was created, removed, moved,
// written or changed. A folder renamed inside a root keeps its watches under the new name; one moved
// out of the roots loses them; symbolic links to folders are not entered; roots that overlap share
// the watches of their common folders.
//
// When the kernel refuses more watches (fs.inotify.max_user_watches), the folders left over are
// polled: their modification time is checked every 5 s and a changed folder is listed again, giving
// one event per added or removed entry; pollingStarted() says so once. When the kernel's event
// queue overflows, every watched folder is reported with `rescanFolder` set. A root that disappears
// is reported and watched again once it is back.
//
// Events reach the main thread in batches: the first event of a batch waits `latencyMs` on the
// timer driver, then every event gathered meanwhile is delivered through eventOccurred().
//
// Threading: create, use and destroy on the main thread.
class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    struct Event
    {
        QString path;           // without a trailing "/"
        quint32 flags = 0;      // the inotify mask of the event (0 for polled and overflow reports)
        quint64 eventId = 0;    // increasing over the watcher's life
        QDateTime received;     // when the worker read it (UTC)
        bool rescanFolder = false; // `path` is a folder whose contents must be read again
    };

    explicit FolderWatcher(TimerDriver &driver = TimerDriver::mainLoop(), QObject *parent = nullptr);
    ~FolderWatcher() override;

    qint64 latencyMs() const { return m_latencyMs; }
    void setLatencyMs(qint64 ms) { m_latencyMs = ms; }

    // Starts or stops watching a folder tree (asynchronous; rootReady() follows a start).
    void addRoot(const QString &root);
    void removeRoot(const QString &root);
    bool isWatching(const QString &root) const { return m_roots.contains(root); }
    QStringList roots() const;

    // What the worker holds now (waits for the worker).
    int watchCount() const;
    int polledFolderCount() const;
    // Waits until the worker has done everything asked of it so far.
    void waitForWorker() const;

    // The kernel's limit of watches per user (0 when it cannot be read).
    static qint64 maxUserWatches();

    // Test hooks: stop reading the kernel's queue (so it can overflow), make watch additions fail as
    // on an exhausted limit once `limit` watches were added (-1: no limit of our own), and change the
    // polling interval.
    void setReadingHeld(bool held);
    void setWatchLimitForTesting(int limit);
    void setPollIntervalMs(qint64 ms);

Q_SIGNALS:
    void eventOccurred(const velto::platform::FolderWatcher::Event &event);
    // The first walk of a root is done (its watches are in place).
    void rootReady(const QString &root);
    // Some folders could not be watched and are polled from now on (once per watcher).
    void pollingStarted(int polledFolders);

private:
    friend class FolderWatcherWorker;
    void workerEvents(const QList<Event> &events);
    void flush();

    TimerDriver &m_driver;
    qint64 m_latencyMs = 1000;
    QSet<QString> m_roots;
    QThread m_thread;
    FolderWatcherWorker *m_worker = nullptr;
    QList<Event> m_pending;
    TimerDriver::TimerId m_flushTimer = 0;
};

} // namespace velto::platform

Q_DECLARE_METATYPE(velto::platform::FolderWatcher::Event)
