/*
 * Fills a list row's title and excerpt from memory when the file's stamp matches the kept one, and
 * from the file otherwise. setupRow takes the stamp, looks in the part chosen by the path's hash,
 * and on a miss reads the file without holding a lock before storing the result. size and clear
 * lock the parts one after another, so under concurrent use they do not see a single moment of the
 * whole cache.
 */
#include "library/DocumentTitleCache.h"

#include "library/QMRLibraryListDataItem.h"

#include <QFile>

#include <ctime>

#include <sys/stat.h>

namespace velto::library {

DocumentTitleCache &DocumentTitleCache::shared()
{
    static DocumentTitleCache cache;
    return cache;
}

DocumentTitleCache::Part &DocumentTitleCache::partOf(const QString &path)
{
    return m_parts[qHash(path) % kParts];
}

void DocumentTitleCache::setupRow(QMRLibraryListDataItem &row, const QString &path)
{
    // The stamp of the file the read below opens (a link followed as the open follows it).
    struct stat info;
    // Only a regular file gets a stamp; for anything else the read is still tried, but its result
    // is not kept.
    const bool stamped = !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
                         S_ISREG(info.st_mode);
    Stamp stamp;
    if (stamped) {
        stamp = {quint64(info.st_dev),      quint64(info.st_ino),      qint64(info.st_size),
                 qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec), qint64(info.st_mtim.tv_sec),
                 qint64(info.st_mtim.tv_nsec)};
        Part &part = partOf(path);
        const std::lock_guard lock(part.lock);
        if (const auto kept = part.entries.constFind(path); kept != part.entries.cend() && kept->stamp == stamp) {
            row.setTitleKeys(kept->title);
            if (row.content.isEmpty())
                row.content = kept->content;
            return;
        }
    }
    // Taken before the read: a write after this moment gets a change time after it.
    timespec readStart{};
    clock_gettime(CLOCK_REALTIME, &readStart);
    std::optional<QString> text = QMRLibraryListDataItem::readTitleAndContentText(path);
    if (!text || text->isEmpty()) {
        // Missing, unreadable or empty: not kept (an unreadable file may read later).
        row.setupTitleAndContentWithText(std::move(text));
        row.forSortTitleKey();
        return;
    }
    auto [title, content] = QMRLibraryListDataItem::titleAndContentOfText(std::move(*text));
    row.title = title;
    if (row.content.isEmpty())
        row.content = content;
    row.forSortTitleKey();
    // With no offset, a read at second 1000 gives 997: a file changed at 996 is kept, one changed
    // at 997 is not.
    const qint64 settled = qint64(readStart.tv_sec) + m_clockOffset.load() - kSettleSeconds;
    if (!stamped || stamp.changeSeconds >= settled)
        return;
    // The stamp is older than the read, so a write between the two leaves a stamp that no longer
    // matches, and the next call reads again.
    Part &part = partOf(path);
    const std::lock_guard lock(part.lock);
    // The limit is 100000 / 64 = 1562 entries per part; the other parts keep theirs.
    if (part.entries.size() >= kMaxEntries / qsizetype(kParts))
        part.entries.clear();
    // Keeps the excerpt taken from the file, which differs from row.content when the row already
    // had one.
    part.entries.insert(path, Entry{stamp, row.titleKeys(), std::move(content)});
}

qsizetype DocumentTitleCache::size() const
{
    qsizetype count = 0;
    for (const Part &part : m_parts) {
        const std::lock_guard lock(part.lock);
        count += part.entries.size();
    }
    return count;
}

void DocumentTitleCache::clear()
{
    for (Part &part : m_parts) {
        const std::lock_guard lock(part.lock);
        part.entries.clear();
    }
}

} // namespace velto::library
