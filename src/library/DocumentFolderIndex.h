#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace velto::library {

// What passes over a documents folder learn, kept between passes: the folder's entries with their
// own modification times, and which media folders each document's text mentions. A large library
// folder costs a system call or more per entry for every pass; this index pays that once.
//
// Staying current: the folder is watched (inotify) from before its first pass, and every entry an
// event names (written, truncated, its attributes changed, made, removed or renamed through the
// folder) is looked at again before the next answer. The whole folder is passed over again when
// the watch lost events (queue overflow), when the folder was moved, removed or replaced, and on
// every call where no watch can be made or the folder lies on a file system whose changes may come
// from elsewhere (a network share): then every answer comes from a fresh pass, as without the
// index. Entries the watch cannot vouch for are looked at on every call: symbolic links (their
// target may change elsewhere) and files with more than one name (they may change through the
// other one). Not seen: writes through a shared memory mapping, which post no event.
//
// Thread-safe: one call at a time.
class DocumentFolderIndex
{
public:
    explicit DocumentFolderIndex(const QString &folder);
    ~DocumentFolderIndex();
    DocumentFolderIndex(const DocumentFolderIndex &) = delete;
    DocumentFolderIndex &operator=(const DocumentFolderIndex &) = delete;

    const QString &folder() const { return m_folder; }

    // The names of the folder's entries whose own modification time (a symbolic link's, not its
    // target's) is at or after `start`, in seconds since 1970: what an lstat of every entry
    // answers.
    QSet<QByteArray> namesModifiedSince(qint64 start);

    // The names, among the entries `wanted` accepts, of the regular files (links followed) whose
    // text mentions the media folder of one of `uuids`, "media/<uuid>": as the file's bytes contain
    // it, or, for a text marked as UTF-16 or UTF-32 by its byte order mark, as the decoded text does.
    QList<QByteArray> namesMentioningMediaFolders(const std::function<bool(const char *name)> &wanted,
                                                  const QList<qint64> &uuids);

    // Reads, ahead of the next namesMentioningMediaFolders, what the entries `wanted` accepts
    // mention where that is not known yet, so that a later call reads only what changed since.
    // Reads nothing when the folder cannot be watched (nothing could be kept).
    void learnMediaMentions(const std::function<bool(const char *name)> &wanted);

private:
    struct Entry
    {
        qint64 modified = 0;
        // Its times may change through another name: looked at again on every call.
        bool statVolatile = false;
        // A regular file with one name: what it mentions can be kept.
        bool textKeepable = false;
        bool summarised = false;
        // The runs of digits and '-' that follow each "media/" of its text.
        QList<QByteArray> mediaRuns;
    };

    using EntryIterator = QHash<QByteArray, Entry>::iterator;
    // Reads the entries of `candidates` whose text is not known yet, on a thread per `perThread`
    // of them (up to one per core), and keeps what they mention while the watch vouches for them;
    // answers the runs of each entry read.
    std::vector<std::pair<const Entry *, QList<QByteArray>>>
    readMentions(int folderDescriptor, const std::vector<EntryIterator> &candidates, size_t perThread);
    void refresh();
    void rebuild();
    void drainEvents();
    void closeWatch();
    bool openWatch();
    static bool lstatEntry(int folderDescriptor, const char *name, Entry &entry);

    const QString m_folder;
    std::mutex m_mutex;
    int m_notify = -1;
    int m_watch = -1;
    // The index holds the folder's current entries (kept up to date by the watch).
    bool m_valid = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QHash<QByteArray, Entry> m_entries;
    QSet<QByteArray> m_dirty;
};

} // namespace velto::library
