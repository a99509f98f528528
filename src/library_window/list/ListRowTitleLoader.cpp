/*
 * Fills in missing row titles without blocking the main thread. Requested rows wait in a queue;
 * batches of up to 48 are read on a background thread, and the texts return to the main thread,
 * which sets them, calls the callback and starts the next batch. The queue and both tables are
 * touched on the main thread alone, so they need no lock.
 */
#include "library_window/list/ListRowTitleLoader.h"

#include "platform/Dispatch.h"

#include <optional>
#include <vector>

using velto::platform::Dispatch;

ListRowTitleLoader::ListRowTitleLoader(PathOf pathOf, std::function<void()> loaded)
    : m_pathOf(std::move(pathOf))
    , m_loaded(std::move(loaded))
{
}

ListRowTitleLoader::~ListRowTitleLoader()
{
    *m_alive = false;
}

void ListRowTitleLoader::request(const QList<Row> &rows)
{
    for (const Row &row : rows) {
        if (!row || !needsTitle(*row) || m_pending.contains(row.get()))
            continue;
        // The weak pointer must still lead to this very row: a new row at the address of a
        // destroyed one would otherwise count as failed.
        if (const auto failed = m_failed.constFind(row.get()); failed != m_failed.cend() && failed->lock() == row)
            continue;
        m_pending.insert(row.get(), row);
        m_queue.push_back(row);
    }
    if (!m_reading)
        readNextBatch();
}

void ListRowTitleLoader::clearQueue()
{
    // Rows of the batch being read have already left the queue, so they stay pending until their
    // result arrives.
    for (const Row &row : m_queue)
        m_pending.remove(row.get());
    m_queue.clear();
    m_failed.clear();
}

void ListRowTitleLoader::readNextBatch()
{
    // The rows and their paths are taken here; the worker sees only the paths.
    QList<Row> batch;
    QStringList paths;
    while (!m_queue.empty() && batch.size() < kBatchSize) {
        Row row = std::move(m_queue.front());
        m_queue.pop_front();
        // A row titled while it waited leaves without using a place in the batch.
        if (!needsTitle(*row)) {
            m_pending.remove(row.get());
            continue;
        }
        paths.append(m_pathOf ? m_pathOf(*row) : QString());
        batch.append(std::move(row));
    }
    if (batch.isEmpty()) {
        m_reading = false;
        return;
    }
    m_reading = true;
    std::weak_ptr<bool> alive = m_alive;
    Dispatch::globalAsync([this, alive, batch, paths] {
        auto texts = std::make_shared<std::vector<std::optional<QString>>>();
        texts->reserve(size_t(paths.size()));
        for (const QString &path : paths)
            texts->push_back(QMRLibraryListDataItem::readTitleAndContentText(path));
        Dispatch::mainAsync([this, alive, batch, texts] {
            // The destructor runs on this same thread, so a loader found alive here stays alive
            // while the results are set.
            if (!alive.lock())
                return;
            for (qsizetype i = 0; i < batch.size(); ++i) {
                const Row &row = batch.at(i);
                m_pending.remove(row.get());
                // A row titled meanwhile (read for a title sort, renamed) keeps its title.
                if (!needsTitle(*row))
                    continue;
                row->setupTitleAndContentWithText(texts->at(size_t(i)));
                if (needsTitle(*row))
                    m_failed.insert(row.get(), row);
            }
            m_reading = false;
            if (m_loaded)
                m_loaded();
            readNextBatch();
        });
    });
}
