/*
 * Follows folder trees through one inotify instance and falls back to comparing folder listings
 * for folders the kernel refuses to watch. The public object queues its requests to a worker on a
 * second thread, and the worker alone touches the descriptor, the watch tables and the polled
 * folders. Kernel events and poll results gather in one batch, which is queued back to the owner
 * and held there until a timer flushes it as signals. Start has to be the first call the worker
 * runs, since the notifier and the poll timer are made in it. Destruction deletes the worker on
 * its own thread before that thread is ended.
 */
#include "platform/FolderWatcher.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velto::platform {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse a path that has meanwhile become a file or
// a link, so a race between listing and watching cannot lead the walk out of the tree.
// IN_EXCL_UNLINK ends events for files that are already unlinked but still open.
constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr qint64 kDefaultPollIntervalMs = 5000;

// The character after the prefix must be a slash: "/data/ab" starts with "/data/a", but its
// character at index 7 is "b", so it is not under it. A folder counts as under itself.
bool isUnder(const QString &path, const QString &folder)
{
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == u'/');
}

// The entries of a folder with whether each is a real folder (links are not).
struct Entry
{
    QString name;
    bool isFolder = false;
};

// An unreadable folder and an empty one both give an empty list; only `ok` tells them apart, which
// poll() needs to forget a folder that is gone.
QList<Entry> listFolder(const QString &folder, bool *ok = nullptr)
{
    QList<Entry> entries;
    const QByteArray native = QFile::encodeName(folder);
    DIR *dir = ::opendir(native.constData());
    if (ok)
        *ok = dir != nullptr;
    if (!dir)
        return entries;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        Entry e;
        e.name = QFile::decodeName(entry->d_name);
        if (entry->d_type == DT_DIR) {
            e.isFolder = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            // Some file systems leave the type unknown, so it is asked for here. lstat keeps a
            // link to a folder from counting as a folder, as DT_DIR does above.
            struct stat st;
            const QByteArray child = native + '/' + entry->d_name;
            e.isFolder = ::lstat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.append(e);
    }
    ::closedir(dir);
    return entries;
}

// The folder's modification time in nanoseconds; -1 when it is gone.
qint64 folderStamp(const QString &folder)
{
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Unlike folderStamp(), this does not follow a link in the last part of the path, so a root that
// is itself a link counts as missing.
bool isRealFolder(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Lives on the watcher's thread and owns the inotify instance and everything it watches.
class FolderWatcherWorker : public QObject
{
public:
    explicit FolderWatcherWorker(FolderWatcher *owner)
        : m_owner(owner)
    {
    }

    // Closing the descriptor releases every watch of the instance, so none is removed one by one.
    ~FolderWatcherWorker() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Runs on the worker's thread, not in the constructor, because the notifier and the timer must
    // belong to the thread whose event loop serves them. If inotify cannot be opened both stay
    // null, which is why other methods test them first.
    void start()
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            qWarning().noquote() << "Folder watching is unavailable:" << QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // The descriptor is non-blocking, so readEvents() can read until nothing is left without
        // stalling this thread.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        m_pollTimer = new QTimer(this);
        QObject::connect(m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
    }

    void addRoot(const QString &root)
    {
        m_roots.insert(root);
        if (isRealFolder(root)) {
            // Entries already there when a root is added are not reported; the caller learns from
            // rootReady() that the walk is done.
            walk(root, {root}, false);
        } else {
            // A root need not exist yet: poll() looks for it on each tick and walks it once it is
            // there.
            m_missingRoots.insert(root);
            startPolling();
        }
        // Comes after the whole walk, so the count in the notice covers every folder the walk left
        // to polling, and before rootReady() is queued, so pollingStarted() arrives first.
        checkPolling();
        QPointer<FolderWatcher> owner(m_owner);
        QMetaObject::invokeMethod(m_owner, [owner, root] {
            if (owner)
                Q_EMIT owner->rootReady(root);
        }, Qt::QueuedConnection);
    }

    void removeRoot(const QString &root)
    {
        m_roots.remove(root);
        m_missingRoots.remove(root);
        dropRoot(root);
    }

    // While held, the kernel's queue fills up unread. Letting go reads at once instead of waiting
    // for the notifier to fire.
    void setHeld(bool held)
    {
        m_held = held;
        if (m_notifier)
            m_notifier->setEnabled(!held);
        if (!held)
            readEvents();
    }

    void setWatchLimit(int limit) { m_watchLimit = limit; }
    // A running timer starts over with the new interval; an idle one picks it up at its next
    // start.
    void setPollInterval(qint64 ms)
    {
        m_pollIntervalMs = ms;
        if (m_pollTimer && m_pollTimer->isActive())
            m_pollTimer->start(int(ms));
    }

    int watchCount() const { return int(m_dirs.size()); }
    int polledCount() const { return int(m_polled.size()); }

private:
    struct Dir
    {
        QString path;
        // The roots this folder is watched for. With roots "/a" and "/a/b", the folder "/a/b/c"
        // holds both, and its watch goes only when the last of them is removed.
        QSet<QString> roots;
    };
    struct Polled
    {
        QSet<QString> roots;
        // Compared for equality only, so a clock set back still counts as a change.
        qint64 stamp = -1;
        // Names found by the last listing, the base from which the next poll works out what was
        // added or removed.
        QSet<QString> entries;
    };

    // Watches a folder tree below `folder` for `roots`; with `report`, every entry found is reported
    // (a folder that just appeared may have filled before its watch was in place).
    void walk(const QString &folder, const QSet<QString> &roots, bool report)
    {
        // The watch comes before the listing: an entry made in between shows up in the listing, as
        // an event, or in both. In the other order it could be missed, while a double report does
        // no more than repeat a path.
        if (!watchFolder(folder, roots))
            return;
        const QList<Entry> entries = listFolder(folder);
        for (const Entry &entry : entries) {
            const QString path = folder + u'/' + entry.name;
            if (report)
                addEvent(path, 0);
            if (entry.isFolder)
                walk(path, roots, report);
        }
    }

    // False when the folder cannot be entered at all.
    bool watchFolder(const QString &folder, const QSet<QString> &roots)
    {
        // Known folders only gain the new roots. The result is still true, so walk() goes on and
        // the folders below gain them too.
        if (const auto it = m_wdByPath.constFind(folder); it != m_wdByPath.constEnd()) {
            m_dirs[*it].roots.unite(roots);
            return true;
        }
        if (const auto it = m_polled.find(folder); it != m_polled.end()) {
            it->roots.unite(roots);
            return true;
        }
        int wd = -1;
        int error = 0;
        // Pretends the kernel's limit is reached. With a limit of 2, two additions succeed and the
        // third call takes the polling path below.
        if (m_watchLimit >= 0 && m_addedWatches >= m_watchLimit) {
            error = ENOSPC;
        } else {
            wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kWatchMask);
            error = wd < 0 ? errno : 0;
        }
        if (wd >= 0) {
            // Counts successful additions and is not lowered when a watch goes, so the limit above
            // bounds additions, not the watches held at a time.
            ++m_addedWatches;
            // inotify returns the descriptor it already has when the same folder is added again,
            // so a known number means a known folder, not a new one.
            auto it = m_dirs.find(wd);
            if (it != m_dirs.end()) {
                // The same folder under another name (the old name's watch followed a rename).
                m_wdByPath.remove(it->path);
                it->path = folder;
                it->roots.unite(roots);
            } else {
                m_dirs.insert(wd, Dir{folder, roots});
            }
            m_wdByPath.insert(folder, wd);
            return true;
        }
        // Only a lack of watches or kernel memory leads to polling. Other errors, such as a folder
        // that vanished or may not be read, return false and end the walk of that branch.
        if (error == ENOSPC || error == ENOMEM) {
            Polled polled;
            polled.roots = roots;
            // The stamp is taken before the listing. A change that falls between them leaves an
            // older stamp behind, so the next poll lists the folder again instead of missing it.
            polled.stamp = folderStamp(folder);
            for (const Entry &entry : listFolder(folder))
                polled.entries.insert(entry.name);
            m_polled.insert(folder, polled);
            startPolling();
            return true;
        }
        return false;
    }

    void startPolling()
    {
        // A running timer is left alone, otherwise a stream of new polled folders could keep
        // pushing the next poll back.
        if (m_pollTimer && !m_pollTimer->isActive())
            m_pollTimer->start(int(m_pollIntervalMs));
    }

    void checkPolling()
    {
        // The flag limits the notice to one for the worker's life, even if polling ends and begins
        // again later.
        if (m_pollNotified || m_polled.isEmpty())
            return;
        m_pollNotified = true;
        const int count = int(m_polled.size());
        qWarning().noquote() << QStringLiteral("%1 folders are checked every %2 s instead of being watched: the limit "
                                               "of folder watches (fs.inotify.max_user_watches, %3) is reached. "
                                               "Raising the limit ends this.")
                                    .arg(count)
                                    .arg(m_pollIntervalMs / 1000.0)
                                    .arg(FolderWatcher::maxUserWatches());
        QPointer<FolderWatcher> owner(m_owner);
        QMetaObject::invokeMethod(m_owner, [owner, count] {
            if (owner)
                Q_EMIT owner->pollingStarted(count);
        }, Qt::QueuedConnection);
    }

    void dropRoot(const QString &root)
    {
        // A folder shared with another root stays. With "/a" and "/a/b" watched, removing "/a"
        // drops the watch of "/a/x" but leaves "/a/b" with itself as its only root.
        for (auto it = m_dirs.begin(); it != m_dirs.end();) {
            it->roots.remove(root);
            if (it->roots.isEmpty()) {
                ::inotify_rm_watch(m_fd, it.key());
                m_wdByPath.remove(it->path);
                it = m_dirs.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_polled.begin(); it != m_polled.end();) {
            it->roots.remove(root);
            it = it->roots.isEmpty() ? m_polled.erase(it) : std::next(it);
        }
    }

    // Stops watching a folder tree that left the roots (moved out or deleted).
    void dropSubtree(const QString &folder)
    {
        for (auto it = m_dirs.begin(); it != m_dirs.end();) {
            if (isUnder(it->path, folder)) {
                ::inotify_rm_watch(m_fd, it.key());
                m_wdByPath.remove(it->path);
                it = m_dirs.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_polled.begin(); it != m_polled.end();)
            it = isUnder(it.key(), folder) ? m_polled.erase(it) : std::next(it);
    }

    // A folder renamed inside the roots: its watches now stand for the new paths.
    void renameSubtree(const QString &from, const QString &to)
    {
        // The kernel's watches follow the folders through a rename, so only the stored paths
        // change. From "/r/old" to "/r/new", the path "/r/old/x" keeps its "/x" and becomes
        // "/r/new/x", under the same descriptor.
        for (auto it = m_dirs.begin(); it != m_dirs.end(); ++it) {
            if (!isUnder(it->path, from))
                continue;
            m_wdByPath.remove(it->path);
            it->path = to + it->path.mid(from.size());
            m_wdByPath.insert(it->path, it.key());
        }
        // Polled folders are keyed by path, so they are taken out first and put back after the
        // loop; inserting while iterating could rehash the table and spoil the iterator.
        QHash<QString, Polled> moved;
        for (auto it = m_polled.begin(); it != m_polled.end();) {
            if (isUnder(it.key(), from)) {
                moved.insert(to + it.key().mid(from.size()), it.value());
                it = m_polled.erase(it);
            } else {
                ++it;
            }
        }
        m_polled.insert(moved);
    }

    // Only queues the event; it leaves the worker at the next sendBatch(). The ids follow the
    // order of queuing, which is also the order of delivery.
    void addEvent(const QString &path, quint32 flags, bool rescan = false)
    {
        FolderWatcher::Event event;
        event.path = path;
        event.flags = flags;
        event.eventId = ++m_nextEventId;
        event.received = QDateTime::currentDateTimeUtc();
        event.rescanFolder = rescan;
        m_batch.append(event);
    }

    void sendBatch()
    {
        if (m_batch.isEmpty())
            return;
        QList<FolderWatcher::Event> batch;
        batch.swap(m_batch);
        QPointer<FolderWatcher> owner(m_owner);
        // The batch is carried in the lambda and handed over on the owner's thread, so the two
        // threads share no list.
        QMetaObject::invokeMethod(m_owner, [owner, batch] {
            if (owner)
                owner->workerEvents(batch);
        }, Qt::QueuedConnection);
    }

    bool isRoot(const QString &path) const { return m_roots.contains(path); }

    void readEvents()
    {
        if (m_fd < 0 || m_held)
            return;
        // Aligned because the bytes are read in place as inotify_event records.
        alignas(inotify_event) char buffer[64 * 1024];
        // Old paths of folders that were moved away, by cookie. It outlives a single read, so the
        // two halves of a move may lie in different buffers.
        QHash<quint32, QString> movedFrom;
        for (;;) {
            // Ends when the queue is empty: a non-blocking read then returns -1.
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                // Records vary in size: `len` counts the name and its padding after the fixed
                // header, so a header of 16 bytes with a `len` of 32 puts the next record 48 bytes
                // on.
                offset += ssize_t(sizeof(inotify_event) + event->len);
                handle(*event, movedFrom);
            }
        }
        // A folder moved out of every root: its watches go.
        for (const QString &gone : std::as_const(movedFrom))
            dropSubtree(gone);
        checkPolling();
        sendBatch();
    }

    void handle(const inotify_event &event, QHash<quint32, QString> &movedFrom)
    {
        // Tested before the lookup below, because an overflow belongs to no watch and would be
        // thrown away there.
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: every folder must be read again.
            QStringList folders;
            for (const Dir &dir : std::as_const(m_dirs))
                folders.append(dir.path);
            folders.append(m_polled.keys());
            folders.sort();
            folders.removeDuplicates();
            for (const QString &folder : std::as_const(folders))
                addEvent(folder, IN_Q_OVERFLOW, true);
            return;
        }
        // Events queued before a watch was dropped still arrive afterwards, as does the IN_IGNORED
        // that follows inotify_rm_watch; with no entry left for them they are skipped.
        const auto it = m_dirs.constFind(event.wd);
        if (it == m_dirs.constEnd())
            return;
        // A copy, because walk() and dropSubtree() change m_dirs and could leave a reference
        // dangling.
        const Dir dir = *it;
        // The kernel has ended this watch itself, for instance because the folder was deleted, so
        // only the tables are tidied. A root that is gone moves to the missing ones and is looked
        // for by polling.
        if (event.mask & IN_IGNORED) {
            m_wdByPath.remove(dir.path);
            m_dirs.remove(event.wd);
            if (isRoot(dir.path) && !isRealFolder(dir.path)) {
                m_missingRoots.insert(dir.path);
                startPolling();
            }
            return;
        }
        const QString name = event.len ? QFile::decodeName(event.name) : QString();
        const QString path = name.isEmpty() ? dir.path : dir.path + u'/' + name;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // Only a root reports itself; below a root the parent's event names the folder.
            if (isRoot(dir.path)) {
                addEvent(path, event.mask);
                if (event.mask & IN_MOVE_SELF) {
                    // The watches went along with the moved root and would go on reporting under
                    // its old path, so they are dropped. A deleted root needs nothing here, as
                    // IN_IGNORED follows.
                    dropSubtree(dir.path);
                    m_missingRoots.insert(dir.path);
                    startPolling();
                }
            }
            return;
        }
        if (event.mask & IN_ISDIR) {
            if (event.mask & IN_CREATE) {
                // Entries found by the walk are queued ahead of the folder's own event below: for
                // a new "/r/n" holding "x", "/r/n/x" comes with flags 0, then "/r/n" with
                // IN_CREATE.
                walk(path, dir.roots, true);
            } else if (event.mask & IN_MOVED_FROM) {
                // Nothing is dropped yet: the kernel gives both halves of a move the same cookie,
                // and the second half may follow.
                movedFrom.insert(event.cookie, path);
            } else if (event.mask & IN_MOVED_TO) {
                const auto from = movedFrom.find(event.cookie);
                if (from != movedFrom.end()) {
                    renameSubtree(*from, path);
                    movedFrom.erase(from);
                } else {
                    // No first half was seen, so the folder came from outside the watched folders
                    // and needs watches of its own.
                    walk(path, dir.roots, true);
                }
            } else if (event.mask & IN_DELETE) {
                dropSubtree(path);
            }
        }
        addEvent(path, event.mask);
    }

    void poll()
    {
        // Loops over a copy, since roots that are back are removed from the set inside the loop.
        for (const QString &root : QStringList(m_missingRoots.begin(), m_missingRoots.end())) {
            if (!isRealFolder(root))
                continue;
            m_missingRoots.remove(root);
            walk(root, {root}, false);
            // The walk reports no entries, so one rescan event asks the receiver to read the whole
            // root again.
            addEvent(root, 0, true);
        }
        const QStringList folders = m_polled.keys();
        for (const QString &folder : folders) {
            // Looked up anew because an earlier round may have removed this folder through
            // dropSubtree().
            auto it = m_polled.find(folder);
            if (it == m_polled.end())
                continue;
            const qint64 stamp = folderStamp(folder);
            // A folder's modification time changes when entries come, go or are renamed, not when
            // a file in it is written, so such writes give no event for polled folders.
            if (stamp == it->stamp)
                continue;
            it->stamp = stamp;
            bool ok = false;
            const QList<Entry> entries = listFolder(folder, &ok);
            QSet<QString> now;
            for (const Entry &entry : entries)
                now.insert(entry.name);
            // Copies, because dropSubtree() and walk() below change m_polled and may invalidate
            // `it`, which is not used after the next assignment.
            const QSet<QString> before = it->entries;
            const QSet<QString> roots = it->roots;
            it->entries = now;
            for (const QString &gone : before) {
                if (!now.contains(gone)) {
                    addEvent(folder + u'/' + gone, 0);
                    dropSubtree(folder + u'/' + gone);
                }
            }
            for (const Entry &entry : entries) {
                if (before.contains(entry.name))
                    continue;
                const QString path = folder + u'/' + entry.name;
                addEvent(path, 0);
                // New subfolders go through the normal walk, so they get a real watch if the
                // kernel grants one again and are polled otherwise.
                if (entry.isFolder)
                    walk(path, roots, true);
            }
            // A folder that cannot be listed gave an empty list, so its former entries were
            // reported as gone above; now it is forgotten itself.
            if (!ok)
                m_polled.remove(folder);
        }
        // The one timer serves both polled folders and missing roots, so it stops only when
        // neither is left.
        if (m_polled.isEmpty() && m_missingRoots.isEmpty() && m_pollTimer)
            m_pollTimer->stop();
        checkPolling();
        sendBatch();
    }

    FolderWatcher *m_owner;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_pollTimer = nullptr;
    qint64 m_pollIntervalMs = kDefaultPollIntervalMs;
    QHash<int, Dir> m_dirs;
    // The reverse of m_dirs. Both must change together, or watchFolder() would take a folder for
    // watched that is not.
    QHash<QString, int> m_wdByPath;
    QHash<QString, Polled> m_polled;
    QSet<QString> m_roots;
    QSet<QString> m_missingRoots;
    QList<FolderWatcher::Event> m_batch;
    quint64 m_nextEventId = 0;
    int m_watchLimit = -1;
    int m_addedWatches = 0;
    bool m_held = false;
    bool m_pollNotified = false;
};

FolderWatcher::FolderWatcher(TimerDriver &driver, QObject *parent)
    : QObject(parent)
    , m_driver(driver)
{
    qRegisterMetaType<FolderWatcher::Event>();
    m_thread.setObjectName(QStringLiteral("FolderWatcher"));
    // Made without a parent, as Qt refuses to move an object that has one to another thread.
    m_worker = new FolderWatcherWorker(this);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // Queued before any other call can be, so the descriptor exists by the time the first root is
    // added.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->start(); }, Qt::QueuedConnection);
}

FolderWatcher::~FolderWatcher()
{
    if (m_flushTimer)
        m_driver.cancel(m_flushTimer);
    // The worker's objects belong to its thread: delete it there, then end the thread.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QStringList FolderWatcher::roots() const
{
    QStringList list(m_roots.begin(), m_roots.end());
    list.sort();
    return list;
}

// Roots are compared as plain strings and joined to names with "/", so they are expected without a
// trailing slash. Returns before anything is walked.
void FolderWatcher::addRoot(const QString &root)
{
    if (root.isEmpty() || m_roots.contains(root))
        return;
    m_roots.insert(root);
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, root] { worker->addRoot(root); }, Qt::QueuedConnection);
}

void FolderWatcher::removeRoot(const QString &root)
{
    if (!m_roots.remove(root))
        return;
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, root] { worker->removeRoot(root); }, Qt::QueuedConnection);
}

int FolderWatcher::watchCount() const
{
    int count = 0;
    // Blocks until the worker has answered, which is what makes capturing the local by reference
    // valid. Calling it from the worker's own thread would deadlock.
    QMetaObject::invokeMethod(m_worker, [&] { count = m_worker->watchCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

int FolderWatcher::polledFolderCount() const
{
    int count = 0;
    QMetaObject::invokeMethod(m_worker, [&] { count = m_worker->polledCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

void FolderWatcher::waitForWorker() const
{
    // An empty call lines up behind everything queued earlier, so its return means that work is
    // done. Events held for the latency timer may still be undelivered.
    QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
}

qint64 FolderWatcher::maxUserWatches()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

void FolderWatcher::setReadingHeld(bool held)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, held] { worker->setHeld(held); }, Qt::QueuedConnection);
}

void FolderWatcher::setWatchLimitForTesting(int limit)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, limit] { worker->setWatchLimit(limit); },
                              Qt::QueuedConnection);
}

void FolderWatcher::setPollIntervalMs(qint64 ms)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, ms] { worker->setPollInterval(ms); }, Qt::QueuedConnection);
}

void FolderWatcher::workerEvents(const QList<Event> &events)
{
    m_pending.append(events);
    // The timer is not restarted, so steady activity cannot postpone delivery. With 1000 ms,
    // batches at 0, 400 and 900 ms all go out at about 1000 ms.
    if (m_flushTimer)
        return;
    QPointer<FolderWatcher> self(this);
    m_flushTimer = m_driver.schedule(m_latencyMs, [self] {
        if (self)
            self->flush();
    });
}

void FolderWatcher::flush()
{
    // Timer and list are reset before the first signal, so events that arrive while a slot runs
    // start a new wait instead of changing the list being delivered.
    m_flushTimer = 0;
    QList<Event> events;
    events.swap(m_pending);
    for (const Event &event : std::as_const(events))
        Q_EMIT eventOccurred(event);
}

} // namespace velto::platform
