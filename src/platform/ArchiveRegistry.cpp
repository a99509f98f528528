#include "platform/ArchiveRegistry.h"

namespace velto::platform {

ArchiveRegistry &ArchiveRegistry::shared()
{
    static ArchiveRegistry registry;
    return registry;
}

void ArchiveRegistry::registerClass(const QString &name, Factory factory, const QString &baseName)
{
    QMutexLocker lock(&m_mutex);
    m_classes.insert(name, Entry{std::move(factory), baseName});
}

void ArchiveRegistry::registerAbstractClass(const QString &name, const QString &baseName)
{
    registerClass(name, Factory(), baseName);
}

bool ArchiveRegistry::isRegistered(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    return m_classes.contains(name);
}

ArchivableRecordPtr ArchiveRegistry::make(const QString &name) const
{
    Factory factory;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_classes.constFind(name);
        if (it == m_classes.cend() || !it->factory)
            return nullptr;
        factory = it->factory;
    }
    ArchivableRecordPtr record = factory();
    // A factory that makes another class than registered would let a reader get around its
    // allowed list; such a record is refused.
    if (record && record->archiveClassName() != name)
        return nullptr;
    return record;
}

bool ArchiveRegistry::isKindOf(const QString &name, const QString &ancestor) const
{
    QMutexLocker lock(&m_mutex);
    QString current = name;
    // Bounded, so a registration cycle cannot loop forever.
    for (int depth = 0; depth <= m_classes.size() && !current.isEmpty(); ++depth) {
        if (current == ancestor)
            return m_classes.contains(current);
        const auto it = m_classes.constFind(current);
        if (it == m_classes.cend())
            return false;
        current = it->baseName;
    }
    return false;
}

} // namespace velto::platform
