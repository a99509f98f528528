/*
 * Carries out file and folder work through a mix of Qt classes and direct Linux calls, handing
 * failures back as an Outcome or an empty optional. The anonymous helpers do the recursive work
 * and trust the public functions to have checked their arguments first. copy() guards copyItem()
 * and clears up with removeItem(), while move() tries a rename and falls back on those same two
 * steps when the target lies on another file system. Links are treated as items in their own right
 * wherever something is copied, moved or removed, so lstat-based checks stand beside Qt's
 * link-following ones. No state is kept between calls, so protection against other writers comes
 * from exclusive creation and no-replace renames in the kernel.
 */
#include "platform/Files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::platform {

namespace {

// The error number is a parameter so that a caller picks the errno value to report before other
// calls can change it.
QString systemError(const QString &what, const QString &path, int error)
{
    // All three texts go in with one arg() call, which fills the places in a single pass: a path
    // that itself contains "%3" is printed as it is. Chained arg() calls would substitute inside
    // it.
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// True when the path names anything at all, a dangling link included.
bool occupied(const QString &path)
{
    // lstat looks at the link itself. Any failure answers false, not just a missing item, so
    // callers still depend on the system call that follows to report a path they cannot reach.
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Compares real locations, with links and ".." resolved. The path itself usually does not exist
// yet and would resolve to nothing, so its parent stands in for it. The added slash keeps siblings
// apart: for the folder /a/b, a path /a/b/c/new has the parent /a/b/c and is inside, while
// /a/bc/new has the parent /a/bc and is not.
bool isInside(const QString &path, const QString &folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    QString canonicalParent = QFileInfo(QFileInfo(absolutePath).absolutePath()).canonicalFilePath();
    // A path resolves to an empty string when it does not exist. With a missing parent the answer
    // is "not inside", and copying a folder there then fails at mkdir, which makes no parents.
    if (canonicalFolder.isEmpty() || canonicalParent.isEmpty())
        return false;
    return canonicalParent == canonicalFolder || canonicalParent.startsWith(canonicalFolder + QLatin1Char('/'));
}

// Calls itself for each entry of a folder. The target must be free: symlink, QFile::copy and mkdir
// refuse an existing one. After a failure the part already copied stays in place, and clearing it
// is left to copy(). The link test has to come first because isDir() follows links, and a link to
// a folder would otherwise be copied as a full folder.
Outcome copyItem(const QFileInfo &source, const QString &target)
{
    if (source.isSymLink()) {
        // The link's own text is copied, so a relative link stays relative.
        QByteArray linkText(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(QFile::encodeName(source.filePath()).constData(), linkText.data(),
                                          size_t(linkText.size()));
        // readlink cuts long text silently and adds no end mark. A length equal to the buffer's
        // 4096 may therefore be a cut text and is refused, so 4095 bytes is the longest accepted;
        // left() makes the terminated copy symlink needs.
        if (length < 0 || length >= linkText.size()
            || ::symlink(linkText.left(length).constData(), QFile::encodeName(target).constData()) != 0)
            return Outcome::failure(QStringLiteral("cannot copy the link %1 to %2").arg(source.filePath(), target));
        return Outcome::success();
    }
    if (!source.isDir()) {
        QFile file(source.filePath());
        if (!file.copy(target))
            return Outcome::failure(
                QStringLiteral("cannot copy %1 to %2: %3").arg(source.filePath(), target, file.errorString()));
        return Outcome::success();
    }
    if (!QDir().mkdir(target))
        return Outcome::failure(QStringLiteral("cannot create the folder %1").arg(target));
    const QDir folder(source.filePath());
    // Hidden brings in dot names, and System brings in dangling links and special files. Without
    // these flags such entries would be missing from the copy with no error.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (const Outcome outcome = copyItem(entry, target + QLatin1Char('/') + entry.fileName()); !outcome)
            return outcome;
    }
    return Outcome::success();
}

Outcome removeItem(const QString &path)
{
    const QFileInfo info(path);
    // A link to a folder must fall through to unlink, which deletes only the link; the recursive
    // branch is for real folders.
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively())
            return Outcome::failure(QStringLiteral("cannot remove the folder %1").arg(path));
        return Outcome::success();
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Outcome::failure(systemError(QStringLiteral("cannot remove"), path, errno));
    return Outcome::success();
}

// The mount point of the volume `device` that holds `path`: the highest ancestor on that device.
QString volumeTop(const QString &path, dev_t device)
{
    // Climbs from the item's parent for as long as the device number stays the same. For
    // /mnt/disk/a/b.txt on a disk mounted at /mnt/disk, the folders /mnt/disk/a and /mnt/disk
    // match and /mnt does not, so the answer is /mnt/disk.
    QDir folder = QFileInfo(path).absoluteDir();
    // Gives an answer even when the first check already fails, for instance when the item is
    // itself a mount point and its parent is on another device.
    QString top = folder.absolutePath();
    for (;;) {
        struct stat info;
        if (::stat(QFile::encodeName(folder.absolutePath()).constData(), &info) != 0 || info.st_dev != device)
            return top;
        top = folder.absolutePath();
        if (!folder.cdUp())
            return top;
    }
}

} // namespace

bool Files::exists(const QString &path)
{
    // Follows links, so a dangling link does not exist here although occupied() reports it.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool Files::isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

Outcome Files::createFolder(const QString &path)
{
    if (isFolder(path))
        return Outcome::success();
    if (path.isEmpty() || !QDir().mkpath(path))
        return Outcome::failure(QStringLiteral("cannot create the folder %1").arg(path));
    return Outcome::success();
}

std::optional<QStringList> Files::list(const QString &folder, bool includeHidden)
{
    const QFileInfo info(folder);
    // Keeps "cannot be listed" apart from "has no entries": an empty folder gives an empty list,
    // not nullopt.
    if (folder.isEmpty() || !info.isDir() || !info.isReadable())
        return std::nullopt;
    QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    if (includeHidden)
        filters |= QDir::Hidden;
    QStringList names = QDir(folder).entryList(filters, QDir::Name);
    if (!includeHidden) // QDir counts only dot names as hidden on Linux, but be explicit
        names.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')); });
    return names;
}

Outcome Files::copy(const QString &source, const QString &target, ExistingTarget existing)
{
    const QFileInfo sourceInfo(source);
    // exists() follows the link and is false for a dangling one, which can still be copied as a
    // link; hence the second test.
    if (!sourceInfo.exists() && !sourceInfo.isSymLink())
        return Outcome::failure(QStringLiteral("cannot copy %1: it does not exist").arg(source));
    // Keep looks only at whether the name is taken. An existing folder is not merged with the
    // source, and an existing file is not compared with it.
    if (occupied(target)) {
        if (existing == ExistingTarget::Keep)
            return Outcome::success();
        return Outcome::failure(QStringLiteral("cannot copy %1 to %2: the target exists").arg(source, target));
    }
    // copyItem() makes the target folder before it lists the source, so a target inside the source
    // would show up in that listing and be copied into itself again and again. A link is exempt
    // because only its text is copied.
    if (sourceInfo.isDir() && !sourceInfo.isSymLink() && isInside(target, source))
        return Outcome::failure(QStringLiteral("cannot copy the folder %1 into itself").arg(source));
    const Outcome outcome = copyItem(sourceInfo, target);
    // The target was free at the check above, so what stands there now is treated as the
    // unfinished copy. The result of the removal is dropped, and the caller gets the error that
    // stopped the copy.
    if (!outcome && occupied(target))
        removeItem(target);
    return outcome;
}

Outcome Files::copyFileWithoutSync(const QString &source, const QString &target)
{
    // Reads errno at the moment it is called, so a branch with a reason of its own must set errno
    // first.
    const auto failure = [&](const char *what) {
        return Outcome::failure(QStringLiteral("cannot copy %1 to %2: %3 (%4)")
                                    .arg(source, target, QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno))));
    };
    // O_NONBLOCK: a pipe or device put in the file's place after a check must not make the
    // open wait; the type is then checked on the open file.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0)
        return failure("open");
    struct stat status;
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(in);
        // Set after close(), so the message does not depend on what fstat or close left in errno.
        errno = EINVAL;
        return failure("not a regular file");
    }
    const QByteArray targetName = QFile::encodeName(target);
    // O_EXCL makes an existing target an error, which also means that the unlink after a failed
    // copy removes a file created here and not an older one. The mode is 0644 less the umask; the
    // source's permissions are not carried over.
    const int out = ::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return failure("create");
    }
    bool ok = true;
    // The size is the one seen at opening. An empty source skips the loop and still succeeds with
    // an empty target.
    off_t remaining = status.st_size;
    while (ok && remaining > 0) {
        // With null offsets the call moves both descriptors' own positions forward, and it may
        // copy less than asked, so the loop repeats with the rest.
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(remaining), 0);
        if (copied > 0) {
            remaining -= copied;
            continue;
        }
        if (copied == 0)
            break; // the source became shorter; copy what there is
        if (errno == EINTR)
            continue;
        // File systems without copy_file_range between these two: plain reads and writes.
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
            ok = false;
            break;
        }
        // Continues from the positions copy_file_range has reached, so a change of method midway
        // neither repeats nor skips bytes. This path reads to the end of the file instead of
        // counting down the remaining size.
        char buffer[1 << 16];
        for (;;) {
            const ssize_t count = ::read(in, buffer, sizeof buffer);
            if (count == 0)
                break;
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            // write may take only part of the buffer: if 65536 bytes were read and 40000 written,
            // the next round writes 25536 from offset 40000.
            for (ssize_t done = 0; done < count;) {
                const ssize_t written = ::write(out, buffer + done, size_t(count - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0) {
                    ok = false;
                    break;
                }
                done += written;
            }
            if (!ok)
                break;
        }
        // The inner loop has reached the end of the source or failed, so the outer loop must not
        // start again.
        remaining = 0;
    }
    // Taken before the closes and the unlink, which may change errno, so failure() can name the
    // error that stopped the loop.
    const int savedErrno = errno;
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ::unlink(targetName.constData());
        errno = savedErrno;
        return failure("write");
    }
    return Outcome::success();
}

Outcome Files::syncFileSystem(const QString &path)
{
    // Any file or folder that can be opened for reading will do, since syncfs works on the whole
    // file system behind the descriptor. One call therefore covers many earlier copies.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        // Turned into text before close() can change errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return Outcome::failure(QStringLiteral("cannot sync the file system of %1: %2").arg(path, reason));
    }
    ::close(fd);
    return Outcome::success();
}

Outcome Files::move(const QString &source, const QString &target)
{
    if (!occupied(source))
        return Outcome::failure(QStringLiteral("cannot move %1: it does not exist").arg(source));
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // RENAME_NOREPLACE makes "fail when the target exists" hold even against a racing writer;
    // file systems without it get a check followed by a plain rename.
    int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // EINVAL is how a file system without support for the flag answers. Moving a folder into
    // itself gives it too, and the plain rename then refuses in the same way.
    if (result != 0 && errno == EINVAL) {
        if (occupied(target))
            return Outcome::failure(QStringLiteral("cannot move %1 to %2: the target exists").arg(source, target));
        result = std::rename(from.constData(), to.constData());
    }
    if (result == 0)
        return Outcome::success();
    if (errno == EEXIST)
        return Outcome::failure(QStringLiteral("cannot move %1 to %2: the target exists").arg(source, target));
    if (errno != EXDEV)
        return Outcome::failure(systemError(QStringLiteral("cannot move"), source, errno));
    // Another file system: copy, and remove the source only once the copy is whole.
    if (const Outcome copied = copy(source, target); !copied)
        return copied;
    // The finished copy is not undone here. After this failure both the source, or what is left of
    // it, and the target exist, and the message says so.
    if (const Outcome removed = removeItem(source); !removed)
        return Outcome::failure(QStringLiteral("moved %1 to %2 but could not remove the original: %3")
                                    .arg(source, target, removed.error()));
    return Outcome::success();
}

Outcome Files::remove(const QString &path)
{
    if (!occupied(path))
        return Outcome::failure(QStringLiteral("cannot remove %1: it does not exist").arg(path));
    return removeItem(path);
}

// writeAtomically's temporary file is named after the target with a dot and six letters or
// digits; a program stopped during the write leaves it behind while the target keeps its old
// contents.
void Files::removeCutShortWriteTemporaries(const QString &path)
{
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    const QString prefix = file.fileName() + QLatin1Char('.');
    const QStringList names =
        folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QStringView suffix = QStringView(name).sliced(prefix.size());
        // The pattern's question marks accept any character, so the suffix is checked again:
        // "notes.txt.aB3xZ9" is removed, while "notes.txt.old-12" matches the pattern but is kept
        // because of its hyphen.
        const bool random = std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
            return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                   (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        });
        if (random)
            QFile::remove(folder.filePath(name));
    }
}

Outcome Files::writeAtomically(const QString &path, const QByteArray &data)
{
    // Empty flags skip the permission step below and leave the mode to QSaveFile.
    return writeAtomically(path, data, QFileDevice::Permissions());
}

Outcome Files::writeAtomically(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions)
{
    // QSaveFile writes a temporary file beside the target and renames it over the target only
    // after every byte is written and flushed; a failed write leaves the old file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Outcome::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (permissions) {
        // On the temporary file, before its content: no moment where others could read it.
        mode_t mode = 0;
        // Qt's permission flags have other values than the mode bits of the system, so they are
        // translated one by one: ReadOwner with WriteOwner gives 0600. Only the Owner, Group and
        // Other flags count; the ReadUser family is not in the table and adds nothing.
        const std::pair<QFileDevice::Permission, mode_t> bits[] = {
            {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
            {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
            {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};
        for (const auto &[permission, bit] : bits) {
            if (permissions.testFlag(permission))
                mode |= bit;
        }
        // fchmod sets the mode exactly, without the umask that applies when a file is created.
        if (::fchmod(file.handle(), mode) != 0) {
            file.cancelWriting();
            return Outcome::failure(QStringLiteral("cannot set the permissions of %1").arg(path));
        }
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return Outcome::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }
    if (!file.commit())
        return Outcome::failure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return Outcome::success();
}

std::optional<FileAttributes> Files::attributes(const QString &path)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileAttributes attributes;
    // For a link this is the length of its text, since lstat does not look at the target.
    attributes.size = qint64(info.st_size);
    // Whole milliseconds, with the rest cut off: 5 s and 123456789 ns become 5000 + 123 = 5123.
    attributes.modified = QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000
                                                         + info.st_mtim.tv_nsec / 1'000'000);
    attributes.inode = quint64(info.st_ino);
    attributes.isFolder = S_ISDIR(info.st_mode);
    attributes.isSymLink = S_ISLNK(info.st_mode);
    return attributes;
}

std::optional<QString> Files::sha1Hex(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Reads the file through the device in pieces instead of loading it whole, and is false when
    // reading stops before the end. An empty file still yields a digest.
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

Outcome Files::moveToTrash(const QString &path, QString *pathInTrash)
{
    // Made absolute because the record stores this path for restoring. It is percent-encoded there
    // with slashes kept, so "/home/a b" is written as "/home/a%20b" and a line break in a name
    // cannot split the record.
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    struct stat item;
    if (path.isEmpty() || ::lstat(QFile::encodeName(absolutePath).constData(), &item) != 0)
        return Outcome::failure(QStringLiteral("cannot move %1 to the Trash: it does not exist").arg(path));

    // The home Trash serves items on its own volume; an item elsewhere goes to the Trash at the
    // top of its volume, so the move stays a rename and never copies a large folder.
    const QString homeTrash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    // Made first so that the stat below has a folder to look at. If that fails, the stat fails as
    // well and the volume's own Trash is chosen.
    QDir().mkpath(homeTrash);
    struct stat homeTrashInfo;
    QString trash;
    if (::stat(QFile::encodeName(homeTrash).constData(), &homeTrashInfo) == 0 && homeTrashInfo.st_dev == item.st_dev)
        trash = homeTrash;
    else
        trash = volumeTop(absolutePath, item.st_dev) + QStringLiteral("/.Trash-") + QString::number(::getuid());
    const QString filesFolder = trash + QStringLiteral("/files");
    const QString infoFolder = trash + QStringLiteral("/info");
    // The order matters: the Trash folder must exist before its two subfolders. EEXIST is accepted
    // because another process may create the folder between the check and mkdir.
    for (const QString &folder : {trash, filesFolder, infoFolder}) {
        if (!QFileInfo(folder).isDir() && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return Outcome::failure(systemError(QStringLiteral("cannot make the Trash folder"), folder, errno));
    }

    // The name is claimed by creating its .trashinfo record exclusively, so two items with the same
    // name (or two processes) never take the same slot; the record is written before the move, as
    // the Trash specification asks, and removed again when the move fails.
    const QString info = QStringLiteral("[Trash Info]\nPath=%1\nDeletionDate=%2\n")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(absolutePath, "/")),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    const QFileInfo original(absolutePath);
    for (int attempt = 1; attempt < 10000; ++attempt) {
        // The first try keeps the name, and later ones put the number before the last suffix:
        // "report.tar.gz" becomes "report.tar 2.gz", and "notes" becomes "notes 2".
        const QString name = attempt == 1 ? original.fileName()
                                          : QStringLiteral("%1 %2%3").arg(original.completeBaseName()).arg(attempt).arg(
                                                original.suffix().isEmpty() ? QString() : QLatin1Char('.') + original.suffix());
        const QByteArray infoPath = QFile::encodeName(infoFolder + QLatin1Char('/') + name + QStringLiteral(".trashinfo"));
        const int descriptor = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return Outcome::failure(systemError(QStringLiteral("cannot write the Trash record in"), infoFolder, errno));
        }
        const QByteArray infoBytes = info.toUtf8();
        // A short write counts as failed, and the item is then not moved. Such a write need not
        // set errno, so EIO is reported for it below.
        const bool written = ::write(descriptor, infoBytes.constData(), size_t(infoBytes.size())) == infoBytes.size();
        ::close(descriptor);
        const QString target = filesFolder + QLatin1Char('/') + name;
        if (written && ::renameat2(AT_FDCWD, QFile::encodeName(absolutePath).constData(), AT_FDCWD,
                                   QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0) {
            if (pathInTrash)
                *pathInTrash = target;
            return Outcome::success();
        }
        // Read before unlink, which may replace errno and so hide the EEXIST that sends the loop
        // on to the next name.
        const int error = written ? errno : EIO;
        ::unlink(infoPath.constData());
        if (error == EEXIST)
            continue; // a stray file without a record holds the name
        return Outcome::failure(systemError(QStringLiteral("cannot move to the Trash"), path, error));
    }
    return Outcome::failure(QStringLiteral("cannot move %1 to the Trash: no free name").arg(path));
}

} // namespace velto::platform
