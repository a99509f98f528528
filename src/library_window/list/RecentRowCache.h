#pragma once

#include <QHash>

#include <algorithm>
#include <vector>

// Values kept per row of the document list for the rows used most recently (painted or laid out
// ahead of painting). When it is full, a new row makes it forget the older half.
template <typename Value>
class RecentRowCache
{
public:
    explicit RecentRowCache(int capacity)
        : m_capacity(capacity)
    {
    }

    // The row's value, marked as used now; null when none is kept.
    Value *find(const void *row)
    {
        const auto found = m_entries.find(row);
        if (found == m_entries.end())
            return nullptr;
        found->used = ++m_use;
        return &found->value;
    }

    // Keeps the row's value (replacing the one kept before) and answers it.
    Value &insert(const void *row, Value value)
    {
        if (m_entries.size() >= m_capacity && !m_entries.contains(row))
            forgetOlderHalf();
        return m_entries.insert(row, Entry{std::move(value), ++m_use})->value;
    }

    void clear() { m_entries.clear(); }
    int size() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        Value value;
        quint64 used = 0;
    };

    void forgetOlderHalf()
    {
        std::vector<quint64> uses;
        uses.reserve(size_t(m_entries.size()));
        for (const Entry &entry : std::as_const(m_entries))
            uses.push_back(entry.used);
        std::nth_element(uses.begin(), uses.begin() + qsizetype(uses.size() / 2), uses.end());
        const quint64 median = uses[uses.size() / 2];
        m_entries.removeIf([median](const auto &entry) { return entry.value().used < median; });
    }

    QHash<const void *, Entry> m_entries;
    quint64 m_use = 0;
    int m_capacity;
};
