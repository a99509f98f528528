#pragma once

#include "platform/Outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QStringList>

#include <optional>

namespace velto::platform {

// What the file system says about one item (a symbolic link itself, not its target).
struct FileAttributes
{
    qint64 size = 0;
    QDateTime modified;
    quint64 inode = 0;
    bool isFolder = false;
    bool isSymLink = false;
};

// File and folder operations on local paths, each reporting failure as a value with the reason.
//
// Threading: no state; every function may be called from any thread. Two threads working on the
// same paths see the file system's own races; move() never replaces an existing target even then.
class Files
{
public:
    // What copy() does when the target already exists.
    enum class ExistingTarget {
        Fail, // report an error and change nothing
        Keep, // leave the target as it is and report success: the never-overwrite copy
    };

    // True for an existing file or folder (a link counts when its target exists).
    static bool exists(const QString &path);
    static bool isFolder(const QString &path);
    // Makes the folder and any missing parents; an existing folder is success.
    static Outcome createFolder(const QString &path);
    // The names of a folder's entries, sorted; hidden entries (names starting with ".") only when
    // asked. Nothing when the path is not a readable folder.
    static std::optional<QStringList> list(const QString &folder, bool includeHidden);

    // Copies a file, or a folder with everything in it (links inside are copied as links). A
    // folder copy that fails half-way removes what it had copied.
    static Outcome copy(const QString &source, const QString &target, ExistingTarget existing = ExistingTarget::Fail);
    // Copies the bytes of a regular file to a new file without waiting for them to reach the
    // disk: for many copies that are made durable together by one syncFileSystem() afterwards.
    // A failed copy leaves no target behind.
    static Outcome copyFileWithoutSync(const QString &source, const QString &target);
    // Waits until everything written to the file system that holds `path` is on the disk.
    static Outcome syncFileSystem(const QString &path);
    // Moves a file or folder, also to another file system; fails when the target exists.
    static Outcome move(const QString &source, const QString &target);
    // Deletes a file, or a folder with everything in it; a missing item is an error.
    static Outcome remove(const QString &path);
    // Replaces the file's contents all at once: readers see the old file or the new one, never a
    // half-written one, also when the machine stops during the write.
    static Outcome writeAtomically(const QString &path, const QByteArray &data);
    // The same, with the file's permissions set before any byte is written (also when it replaces
    // a file that had others): for files that hold secrets (owner read and write only).
    static Outcome writeAtomically(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions);
    // Removes the temporary files a write of `path` that was cut short (the program stopped during
    // it) left beside it. Only for a path no write of this program can be using now.
    static void removeCutShortWriteTemporaries(const QString &path);

    static std::optional<FileAttributes> attributes(const QString &path);
    // The SHA-1 digest of the file's bytes as 40 lower-case hexadecimal digits; nothing when the
    // file cannot be read.
    static std::optional<QString> sha1Hex(const QString &path);
    // Moves the item to the desktop's Trash (freedesktop.org Trash: $XDG_DATA_HOME/Trash, or the
    // Trash of the item's own volume), from where the user can restore it; answers where it went.
    static Outcome moveToTrash(const QString &path, QString *pathInTrash = nullptr);
};

} // namespace velto::platform
