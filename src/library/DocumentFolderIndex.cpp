#include "library/DocumentFolderIndex.h"

#include "library/LibraryDocumentFiles.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace velto::library {

namespace {

// File systems whose every change is made by this machine's kernel, so a watch sees it. Changes
// to a network share or a user-space file system may come from elsewhere unannounced.
bool isWatchableFileSystem(int descriptor)
{
    struct statfs info;
    if (::fstatfs(descriptor, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x794C7630UL: // overlay
        return true;
    default:
        return false;
    }
}

bool isMediaRunCharacter(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'-';
}

// The runs of digits and '-' right after each "media/" of the text. The text contains
// "media/<uuid>" exactly when one of these runs starts with the uuid's decimal form (which is
// itself such a run), so the runs answer for every uuid.
void appendMediaRuns(const QByteArray &bytes, QList<QByteArray> &runs)
{
    static const QByteArray marker = QByteArrayLiteral("media/");
    for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
        qsizetype end = at + marker.size();
        while (end < bytes.size() && isMediaRunCharacter(char16_t(uchar(bytes[end]))))
            ++end;
        const QByteArray run = bytes.mid(at + marker.size(), end - at - marker.size());
        if (!run.isEmpty() && !runs.contains(run))
            runs.append(run);
    }
}

void appendMediaRuns(const QString &text, QList<QByteArray> &runs)
{
    static const QString marker = QStringLiteral("media/");
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        qsizetype end = at + marker.size();
        while (end < text.size() && isMediaRunCharacter(text[end].unicode()))
            ++end;
        const QByteArray run = text.mid(at + marker.size(), end - at - marker.size()).toLatin1();
        if (!run.isEmpty() && !runs.contains(run))
            runs.append(run);
    }
}

// The media runs of a document text given as its file's bytes: the bytes of a UTF-8 file (the
// reader's default, with or without its byte order mark) contain a text exactly when the decoded
// text does, so they are searched as they are; files marked as UTF-16 or UTF-32 are decoded.
QList<QByteArray> mediaRunsOf(const QByteArray &bytes)
{
    QList<QByteArray> runs;
    const auto encoding = QStringConverter::encodingForData(bytes);
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
        appendMediaRuns(QString(decoder.decode(bytes)), runs);
    } else {
        appendMediaRuns(bytes, runs);
    }
    return runs;
}

// The bytes of the regular file `name` of the folder (links followed); false when it cannot be
// opened or is no regular file.
bool readEntry(int folderDescriptor, const char *name, QByteArray &bytes)
{
    const int file = ::openat(folderDescriptor, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    struct stat info;
    const bool read = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
    if (read) {
        bytes.resize(qsizetype(info.st_size));
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t got = ::read(file, bytes.data() + at, size_t(bytes.size() - at));
            if (got <= 0)
                break;
            at += got;
        }
        bytes.resize(at);
    }
    ::close(file);
    return read;
}

// Runs `work` over [0, count) in slices on up to one thread per core (the calling one among
// them), one thread per `perThread` items: the system calls per entry of a large folder dominate
// its passes, and on a busy machine each thread gets its own share of the cores. Each thread
// takes the next small slice when it is done with its last, so a thread that gets less of a core
// than the others does not hold the pass up with a large share of its own.
void forSlices(size_t count, size_t perThread, const std::function<void(size_t from, size_t to)> &work)
{
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, count / perThread + 1);
    if (threads == 1) {
        work(0, count);
        return;
    }
    const size_t slice = std::clamp<size_t>(count / (threads * 8), 1, 64);
    std::atomic<size_t> next = 0;
    auto takeSlices = [&] {
        for (size_t from = next.fetch_add(slice); from < count; from = next.fetch_add(slice))
            work(from, std::min(from + slice, count));
    };
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back(takeSlices);
    takeSlices();
    for (std::thread &worker : workers)
        worker.join();
}

class FolderDescriptor
{
public:
    explicit FolderDescriptor(const QString &folder)
        : m_descriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FolderDescriptor(const FolderDescriptor &) = delete;
    FolderDescriptor &operator=(const FolderDescriptor &) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

DocumentFolderIndex::DocumentFolderIndex(const QString &folder) : m_folder(folder) {}

DocumentFolderIndex::~DocumentFolderIndex()
{
    closeWatch();
}

void DocumentFolderIndex::closeWatch()
{
    if (m_notify >= 0)
        ::close(m_notify);
    m_notify = -1;
    m_watch = -1;
    m_valid = false;
}

bool DocumentFolderIndex::openWatch()
{
    closeWatch();
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify < 0)
        return false;
    m_watch = ::inotify_add_watch(m_notify, QFile::encodeName(m_folder).constData(),
                                  IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                      | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (m_watch < 0) {
        closeWatch();
        return false;
    }
    return true;
}

void DocumentFolderIndex::drainEvents()
{
    alignas(struct inotify_event) char buffer[16384];
    while (m_notify >= 0) {
        const ssize_t got = ::read(m_notify, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event) + event->len);
            if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                // Events were lost or the watched folder is gone: the next answer passes over
                // the folder again.
                m_valid = false;
            } else if (event->len > 0) {
                const QByteArray name(event->name);
                m_entries.remove(name);
                m_dirty.insert(name);
            }
        }
    }
}

bool DocumentFolderIndex::lstatEntry(int folderDescriptor, const char *name, Entry &entry)
{
    struct stat info;
    if (::fstatat(folderDescriptor, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    entry.modified = info.st_mtim.tv_sec;
    entry.statVolatile = !S_ISDIR(info.st_mode) && info.st_nlink > 1;
    entry.textKeepable = S_ISREG(info.st_mode) && info.st_nlink == 1;
    return true;
}

void DocumentFolderIndex::rebuild()
{
    m_entries.clear();
    m_dirty.clear();
    struct stat folderInfo;
    if (::stat(QFile::encodeName(m_folder).constData(), &folderInfo) != 0) {
        closeWatch();
        return;
    }
    // The watch is made before the pass, so no change after the pass goes unseen.
    FolderDescriptor folder(m_folder);
    const bool watching = folder.get() >= 0 && isWatchableFileSystem(folder.get()) && openWatch();
    if (!watching)
        closeWatch();
    m_device = quint64(folderInfo.st_dev);
    m_inode = quint64(folderInfo.st_ino);
    std::vector<QByteArray> names;
    forEachFolderEntry(m_folder, [&](int, const char *name) { names.emplace_back(name); });
    std::vector<std::optional<Entry>> entries(names.size());
    forSlices(names.size(), 2048, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            Entry entry;
            if (lstatEntry(folder.get(), names[i].constData(), entry))
                entries[i] = entry;
        }
    });
    m_entries.reserve(qsizetype(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        if (entries[i])
            m_entries.insert(names[i], *entries[i]);
    }
    // Events posted during the pass stay queued: the next call looks at their entries again.
    // Without a watch the entries serve this call only.
    m_valid = watching;
}

void DocumentFolderIndex::refresh()
{
    drainEvents();
    struct stat folderInfo;
    if (!m_valid || ::stat(QFile::encodeName(m_folder).constData(), &folderInfo) != 0
        || quint64(folderInfo.st_dev) != m_device || quint64(folderInfo.st_ino) != m_inode) {
        rebuild();
        return;
    }
    bool volatileEntries = false;
    for (const Entry &entry : std::as_const(m_entries))
        volatileEntries = volatileEntries || entry.statVolatile || !entry.textKeepable;
    if (m_dirty.isEmpty() && !volatileEntries)
        return;
    FolderDescriptor folder(m_folder);
    if (folder.get() < 0) {
        rebuild();
        return;
    }
    for (const QByteArray &name : std::as_const(m_dirty)) {
        Entry entry;
        if (lstatEntry(folder.get(), name.constData(), entry))
            m_entries.insert(name, entry);
    }
    m_dirty.clear();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->statVolatile && it->textKeepable) {
            ++it;
            continue;
        }
        Entry entry;
        if (lstatEntry(folder.get(), it.key().constData(), entry)) {
            *it = entry;
            ++it;
        } else {
            it = m_entries.erase(it);
        }
    }
}

QSet<QByteArray> DocumentFolderIndex::namesModifiedSince(qint64 start)
{
    std::lock_guard lock(m_mutex);
    refresh();
    QSet<QByteArray> names;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->modified >= start)
            names.insert(it.key());
    }
    return names;
}

std::vector<std::pair<const DocumentFolderIndex::Entry *, QList<QByteArray>>>
DocumentFolderIndex::readMentions(int folderDescriptor, const std::vector<EntryIterator> &candidates, size_t perThread)
{
    std::vector<EntryIterator> unread;
    for (const EntryIterator &it : candidates) {
        if (!it->summarised)
            unread.push_back(it);
    }
    std::vector<std::optional<QList<QByteArray>>> read(unread.size());
    forSlices(unread.size(), perThread, [&](size_t from, size_t to) {
        QByteArray bytes;
        for (size_t i = from; i < to; ++i) {
            if (readEntry(folderDescriptor, unread[i].key().constData(), bytes))
                read[i] = mediaRunsOf(bytes);
        }
    });
    std::vector<std::pair<const Entry *, QList<QByteArray>>> answer;
    answer.reserve(unread.size());
    for (size_t i = 0; i < unread.size(); ++i) {
        if (!read[i])
            continue;
        Entry &entry = *unread[i];
        // A later change of the file posts an event that drops what is kept here.
        if (m_valid && entry.textKeepable) {
            entry.summarised = true;
            entry.mediaRuns = *read[i];
        }
        answer.emplace_back(&entry, std::move(*read[i]));
    }
    return answer;
}

void DocumentFolderIndex::learnMediaMentions(const std::function<bool(const char *name)> &wanted)
{
    // A few hundred entries at a time: other calls (a back-link run asking for the changed names,
    // a deletion asking who mentions its media) wait for one share at most, not for the whole
    // folder; a share is read in a few milliseconds even on a busy machine.
    constexpr size_t kEntriesPerShare = 256;
    QSet<QByteArray> tried; // entries that could not be read are tried once
    for (;;) {
        std::lock_guard lock(m_mutex);
        refresh();
        if (!m_valid)
            return;
        FolderDescriptor folder(m_folder);
        if (folder.get() < 0)
            return;
        std::vector<EntryIterator> share;
        for (auto it = m_entries.begin(); it != m_entries.end() && share.size() < kEntriesPerShare; ++it) {
            if (!it->summarised && it->textKeepable && !tried.contains(it.key()) && wanted(it.key().constData()))
                share.push_back(it);
        }
        if (share.empty())
            return;
        for (const EntryIterator &it : share)
            tried.insert(it.key());
        readMentions(folder.get(), share, 256);
    }
}

QList<QByteArray> DocumentFolderIndex::namesMentioningMediaFolders(const std::function<bool(const char *name)> &wanted,
                                                                   const QList<qint64> &uuids)
{
    std::lock_guard lock(m_mutex);
    refresh();
    QList<QByteArray> texts;
    for (qint64 uuid : uuids)
        texts.append(QByteArray::number(uuid));
    QList<QByteArray> found;
    if (texts.isEmpty())
        return found;
    FolderDescriptor folder(m_folder);
    if (folder.get() < 0)
        return found;
    // The entries whose text is not known yet are read first (the first call over a large folder
    // reads every document, unless learnMediaMentions did earlier).
    std::vector<EntryIterator> wantedEntries;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (wanted(it.key().constData()))
            wantedEntries.push_back(it);
    }
    const auto read = readMentions(folder.get(), wantedEntries, 512);
    std::unordered_map<const Entry *, const QList<QByteArray> *> fresh;
    for (const auto &[entry, runs] : read)
        fresh.emplace(entry, &runs);
    for (const auto &it : wantedEntries) {
        const QList<QByteArray> *runs = nullptr;
        if (const auto f = fresh.find(&*it); f != fresh.end())
            runs = f->second;
        else if (it->summarised)
            runs = &it->mediaRuns;
        if (!runs)
            continue; // unreadable or no regular file
        const bool mentions = std::any_of(runs->cbegin(), runs->cend(), [&](const QByteArray &run) {
            return std::any_of(texts.cbegin(), texts.cend(), [&](const QByteArray &text) { return run.startsWith(text); });
        });
        if (mentions)
            found.append(it.key());
    }
    return found;
}

} // namespace velto::library
