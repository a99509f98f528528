#pragma once

#include "platform/ArchiveRegistry.h"
#include "platform/Outcome.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace velto::platform {

// The application's state files (".sdata", ".sxml", ".scache") and other archived values: a root
// value (a number, text, bytes, a date, a list, a map or a registered record, nested freely) in
// our own versioned binary format.
//
// Reading is safe against foreign files: it makes only records of the classes the caller allows
// (or classes derived from them); plain values are always allowed. A file that is corrupt, of a
// newer format, or holds a record of another class reads as nothing as a whole. Writing replaces
// the file atomically, and a value that cannot be archived (an unregistered record, a value of
// another kind) writes nothing.
//
// The byte layout is described at the top of SecureArchive.cpp.
//
// Threading: no state of its own; every function may be called from any thread (the registry is
// thread-safe; records are read and written on the calling thread).
class SecureArchive
{
public:
    static constexpr quint32 kFormatVersion = 1;

    static std::optional<QByteArray> encode(const QVariant &root, QString *error = nullptr,
                                            const ArchiveRegistry &registry = ArchiveRegistry::shared());
    static std::optional<QVariant> decode(const QByteArray &data, const QStringList &allowedClasses,
                                          QString *error = nullptr,
                                          const ArchiveRegistry &registry = ArchiveRegistry::shared());

    // Writes `root` to `path` atomically. An absent root (an invalid QVariant) writes nothing and
    // leaves an existing file as it is.
    static Outcome writeToFile(const QVariant &root, const QString &path,
                               const ArchiveRegistry &registry = ArchiveRegistry::shared());
    // The root value of the archive at `path`; nothing when it is missing, unreadable, corrupt
    // or holds a record of a class outside `allowedClasses`.
    static std::optional<QVariant> readFromFile(const QString &path, const QStringList &allowedClasses,
                                                const ArchiveRegistry &registry = ArchiveRegistry::shared());
};

} // namespace velto::platform
