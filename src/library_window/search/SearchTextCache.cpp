#include "library_window/search/SearchTextCache.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

std::optional<SearchTextCache::FileStamp> SearchTextCache::stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.size = qint64(info.st_size);
    stamp.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctimeNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.inode = quint64(info.st_ino);
    return stamp;
}

qint64 SearchTextCache::costOf(const QString &path, const Entry &entry)
{
    // Both strings' units, the folded text's way back (a few machine words per piece) and the
    // bookkeeping of the slot.
    return entry.textBytes() + (entry.folded.folded().size() + path.size()) * qint64(sizeof(QChar)) +
           entry.folded.mappingBytes() + 256;
}

SearchTextCache::EntryPtr SearchTextCache::get(const QString &path, const TextReader &reader)
{
    // Taken before the read: a save during the read leaves a stamp the next search sees as old.
    const std::optional<FileStamp> stamp = stampOf(path);
    if (stamp) {
        std::lock_guard lock(m_mutex);
        const auto it = m_slots.constFind(path);
        if (it != m_slots.constEnd() && it->stamp == *stamp)
            return it->entry;
    }
    const std::optional<QString> text = reader ? reader(path) : std::nullopt;
    if (!text)
        return nullptr;
    auto entry = std::make_shared<Entry>();
    entry->folded = SearchTextMatcher::FoldedText(*text);
    const bool narrow = std::all_of(text->cbegin(), text->cend(), [](QChar c) { return c.unicode() < 0x100; });
    if (narrow)
        entry->latin1 = text->toLatin1();
    else
        entry->wide = *text; // holds a unit past 255, so never null
    if (!stamp)
        return entry;
    const qint64 cost = costOf(path, *entry);
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(path);
    if (it != m_slots.end()) {
        m_bytes -= it->cost;
        m_slots.erase(it);
    }
    if (m_bytes + cost <= m_budget) {
        m_slots.insert(path, Slot{*stamp, entry, cost});
        m_bytes += cost;
    }
    return entry;
}

qint64 SearchTextCache::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

int SearchTextCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_slots.size());
}
