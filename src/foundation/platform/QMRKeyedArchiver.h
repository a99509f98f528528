#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The application's state files. Secure files carry the extension "sdata", "sxml" or "scache"
// and are read only with the reader's list of allowed record classes; a file of an earlier
// version ("data", "xml", "cache") is read only while its secure sibling does not exist, and is
// never written or deleted.
//
// Threading: no state; callable from any thread.
class QMRKeyedArchiver
{
public:
    // The decoded root value, or nothing when no file can be read, it is corrupt or it holds a
    // record of a class outside `allowedClasses` (plain values are always allowed).
    static std::optional<QVariant> qmr_unarchiveObjectWithFile(const QString &path, const QStringList &allowedClasses);
    // Writes `root` atomically (the old file stays whole until the new one is complete). An absent
    // root or one that cannot be archived writes nothing; failures are silent.
    static void qmr_archiveRootObject(const QVariant &root, const QString &path);

    // The earlier version's file for `path`: "sxml" → "xml", "scache" → "cache", anything else
    // (also no extension) → "data".
    static QString legacySiblingPath(const QString &path);
};
