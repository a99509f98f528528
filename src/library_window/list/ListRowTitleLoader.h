#pragma once

#include "library/QMRLibraryListDataItem.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

// Reads the titles and excerpts of document-list rows from their files on the background pool,
// so that painting a row never waits for a file. Rows are queued when they are about to be
// painted; each result is set on the main thread (as `setupTitleAndContentWithFileURL` would set
// it, unless the row got a title meanwhile) and `loaded` is called to repaint. One batch is read
// at a time. Main thread only.
class ListRowTitleLoader
{
public:
    using Row = QMRLibraryListDataItem::Ptr;
    // The file of a row (empty: the row is not read).
    using PathOf = std::function<QString(const QMRLibraryListDataItem &row)>;

    ListRowTitleLoader(PathOf pathOf, std::function<void()> loaded);
    ~ListRowTitleLoader();
    ListRowTitleLoader(const ListRowTitleLoader &) = delete;
    ListRowTitleLoader &operator=(const ListRowTitleLoader &) = delete;

    static constexpr int kBatchSize = 48;

    // Whether the row still has to be read: a document row without a title.
    static bool needsTitle(const QMRLibraryListDataItem &row) { return !row.isGroup && row.art && row.title.isEmpty(); }
    // Queues the rows that need their title and are not queued or being read yet.
    void request(const QList<Row> &rows);
    // Drops the rows queued but not being read yet (the list shows other rows now) and forgets
    // which rows could not be read.
    void clearQueue();
    // Whether the row is queued or being read.
    bool isPending(const QMRLibraryListDataItem *row) const { return m_pending.contains(row); }

private:
    void readNextBatch();

    PathOf m_pathOf;
    std::function<void()> m_loaded;
    std::deque<Row> m_queue;
    QHash<const QMRLibraryListDataItem *, Row> m_pending;
    // Rows whose file gave no title: not queued again (a repaint would queue them again and again).
    QHash<const QMRLibraryListDataItem *, std::weak_ptr<QMRLibraryListDataItem>> m_failed;
    bool m_reading = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
