#pragma once

#include "platform/ArchivableRecord.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <functional>

namespace velto::platform {

// The record classes that archives may hold: each class name with a function that makes an empty
// record, and optionally the name of its archivable base class. A reader that allows a base class
// allows the classes derived from it.
//
// Threading: every member may be called from any thread. Classes are registered once, at start-up
// or on first use of a record module, before archives of them are read.
class ArchiveRegistry
{
public:
    using Factory = std::function<ArchivableRecordPtr()>;

    static ArchiveRegistry &shared();

    // Registers (or replaces) a class. `baseName` may name a class registered later.
    void registerClass(const QString &name, Factory factory, const QString &baseName = {});
    template<class Record>
    void registerClass(const QString &name, const QString &baseName = {})
    {
        registerClass(name, [] { return std::make_shared<Record>(); }, baseName);
    }
    // Registers a base class that is never made itself, so that readers can allow it.
    void registerAbstractClass(const QString &name, const QString &baseName = {});

    bool isRegistered(const QString &name) const;
    // A new empty record of the class; null for an unknown or abstract class.
    ArchivableRecordPtr make(const QString &name) const;
    // True when `name` is `ancestor` or derives from it through registered base names.
    bool isKindOf(const QString &name, const QString &ancestor) const;

private:
    struct Entry
    {
        Factory factory;
        QString baseName;
    };

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_classes;
};

} // namespace velto::platform
