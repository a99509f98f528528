#pragma once

#include "library_window/search/SearchTextMatcher.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Documents' texts with their folded forms, kept between searches so that a repeated search only
// scans memory. An entry holds for the file's identity, size and modification and change times as
// they were before it was read: a save changes them, and the next search reads the file again.
// Entries are added while the total stays within the budget; past it, files are read and folded
// each time as without a cache.
//
// Threading: every operation is safe from any thread, several at once.
class SearchTextCache
{
public:
    using TextReader = std::function<std::optional<QString>(const QString &path)>;

    struct Entry
    {
        SearchTextMatcher::FoldedText folded;
        // The original text: one byte a unit when every unit is below 256 (most texts), else as is.
        QByteArray latin1;
        QString wide;
        QString text() const { return wide.isNull() ? QString::fromLatin1(latin1) : wide; }
        qsizetype textBytes() const { return wide.isNull() ? latin1.size() : wide.size() * qsizetype(sizeof(QChar)); }
    };
    using EntryPtr = std::shared_ptr<const Entry>;

    // 10,000 documents of about 5,000 characters, some beyond Latin-1, take about 250 MB.
    static constexpr qint64 kDefaultBudget = qint64(512) * 1024 * 1024;

    explicit SearchTextCache(qint64 budgetBytes = kDefaultBudget) : m_budget(budgetBytes) {}

    // The file's text and folded form: from the cache while the file is unchanged, else read with
    // `reader` (and kept when it fits). Null when the reader gives nothing.
    EntryPtr get(const QString &path, const TextReader &reader);

    // The memory the entries take (estimate, in bytes) and their number.
    qint64 bytes() const;
    int count() const;

private:
    struct FileStamp
    {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        quint64 inode = 0;
        bool operator==(const FileStamp &other) const = default;
    };
    struct Slot
    {
        FileStamp stamp;
        EntryPtr entry;
        qint64 cost = 0;
    };
    static std::optional<FileStamp> stampOf(const QString &path);
    static qint64 costOf(const QString &path, const Entry &entry);

    const qint64 m_budget;
    mutable std::mutex m_mutex;
    QHash<QString, Slot> m_slots;
    qint64 m_bytes = 0;
};
