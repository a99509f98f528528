#pragma once

#include "library/QMRListDataItem.h"

#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <mutex>

class QMRLibraryListDataItem;

namespace velto::library {

// The titles and excerpts of document files as a title sort reads them, kept per file with the
// file's stamp (device, inode, size, change and modification times): a file whose stamp is the
// one kept is not read again, so a second sort of a long list looks at each file's stamp instead
// of opening and reading it. Any write, rename over the file or change of its permissions gives
// the file a new change time; one that came within a few seconds before the read is not trusted
// to tell a later write in the same tick of the file system's clock apart, so such a file's
// title is not kept (it is read again on the next sort). Safe to use from any thread.
class DocumentTitleCache
{
public:
    // The process's cache, shared by every listing.
    static DocumentTitleCache &shared();

    // Sets the row's title and (when it has none yet) excerpt from the file at `path`, as
    // QMRLibraryListDataItem::setupTitleAndContentWithText(readTitleAndContentText(path)) does,
    // and makes its title's sort key; kept ones when the file's stamp is unchanged.
    void setupRow(QMRLibraryListDataItem &row, const QString &path);

    // The number of files whose titles are kept.
    qsizetype size() const;
    void clear();

    // The wall clock the age of a file's change time is judged by runs this many seconds ahead
    // (tests age the files they write this way).
    void setClockOffset(qint64 seconds) { m_clockOffset.store(seconds); }

    // A file changed less than this many seconds before its read is read again next time.
    static constexpr int kSettleSeconds = 3;
    // At most this many files are kept; a part of the cache that fills up starts over.
    static constexpr qsizetype kMaxEntries = 100000;

private:
    struct Stamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changeSeconds = 0;
        qint64 changeNanoseconds = 0;
        qint64 modifySeconds = 0;
        qint64 modifyNanoseconds = 0;
        bool operator==(const Stamp &) const = default;
    };
    struct Entry
    {
        Stamp stamp;
        QMRListDataItem::TitleKeys title;
        QString content;
    };
    // The entries in parts by the path's hash, each behind its own lock, so the loops reading
    // titles on every core seldom wait for one another.
    struct Part
    {
        mutable std::mutex lock;
        QHash<QString, Entry> entries;
    };
    static constexpr size_t kParts = 64;

    Part &partOf(const QString &path);

    std::array<Part, kParts> m_parts;
    std::atomic<qint64> m_clockOffset{0};
};

} // namespace velto::library
