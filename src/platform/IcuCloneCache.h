#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace velto::platform {

// Keeps one ICU object per key (a transliterator per transform ID, a break iterator per
// locale) and hands out clones. Building these objects loads rules or dictionaries and can take
// milliseconds, while a clone is cheap; and a clone is the caller's own, so no two threads ever
// share an object ICU does not make safe for concurrent use.
//
// Threading: callable from any thread; one mutex guards the map.
template <typename IcuObject>
class IcuCloneCache
{
public:
    using Factory = std::function<std::unique_ptr<IcuObject>()>;

    // A clone of the object kept under `key`, built by `make` on first use; none when `make`
    // gives none (it is asked again next time).
    std::unique_ptr<IcuObject> cloneOf(const QString &key, const Factory &make)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_objects.constFind(key);
        if (found == m_objects.constEnd()) {
            std::unique_ptr<IcuObject> created = make();
            if (!created)
                return nullptr;
            found = m_objects.insert(key, std::shared_ptr<const IcuObject>(std::move(created)));
        }
        return std::unique_ptr<IcuObject>(found.value()->clone());
    }

private:
    std::mutex m_mutex; // guards m_objects
    QHash<QString, std::shared_ptr<const IcuObject>> m_objects;
};

} // namespace velto::platform
