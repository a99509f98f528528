#pragma once

#include "platform/Outcome.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

namespace velto::platform {

// Reads of files that may come from someone else (documents, TextBundles, their images and
// attachments): only regular files are read, links followed, never a pipe, device or socket, and
// never more than a cap, so that a link to /dev/zero or a pipe with no writer can neither fill the
// memory nor make a thread wait for ever. The reasons are texts to show the user.
//
// Threading: no state; every function may be called from any thread.
class RegularFiles
{
public:
    // The largest file read whole or copied: far above real use, and what bounds the memory a
    // file handed over by someone else can take.
    static constexpr qint64 kMaxReadSize = qint64(256) << 20;

    // Success when the path (links followed) is a regular file of at most `maxSize` bytes, else the
    // reason. Nothing is opened.
    static Outcome check(const QString &path, qint64 maxSize = kMaxReadSize);
    // The bytes of a regular file (links followed). The type is checked before opening and again
    // on the open file (opened without waiting, in case a pipe took the file's place); fails with
    // the reason when the file is of another kind, larger than `maxSize` (also one that grows while
    // it is read, or reports no size as those of /proc do), or `stop` is set between two chunks.
    static std::optional<QByteArray> read(const QString &path, QString *error, qint64 maxSize = kMaxReadSize,
                                          const std::atomic_bool *stop = nullptr);
    // Copies the bytes of a regular file (links followed: a link's target, never the link) to a new
    // file, under check()'s rules; fails when the target exists and leaves no target on failure.
    static Outcome copy(const QString &source, const QString &target, qint64 maxSize = kMaxReadSize);
};

} // namespace velto::platform
