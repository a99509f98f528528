#include "platform/RegularFiles.h"

#include "platform/Files.h"
#include "platform/Localization.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::platform {

namespace {

QString displayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString tooLargeMessage(const QString &path)
{
    return localizedString("“%1” is larger than 256 MB and was not read.").arg(displayName(path));
}

QString notRegularMessage(const QString &path)
{
    return localizedString("“%1” is not a regular file (it may be a pipe or a device) and was not read.")
        .arg(displayName(path));
}

QString unreadableMessage(const QString &path, int error)
{
    return localizedString("“%1” could not be read: %2").arg(displayName(path), QString::fromLocal8Bit(std::strerror(error)));
}

// Resources built into the program (":/…") are not on the disk: they are the program's own data,
// read through Qt's resource system.
bool isResourcePath(const QString &path)
{
    return path.startsWith(QLatin1String(":/"));
}

} // namespace

Outcome RegularFiles::check(const QString &path, qint64 maxSize)
{
    if (isResourcePath(path)) {
        const QFileInfo resource(path);
        if (!resource.isFile())
            return Outcome::failure(unreadableMessage(path, ENOENT));
        if (maxSize >= 0 && resource.size() > maxSize)
            return Outcome::failure(tooLargeMessage(path));
        return Outcome::success();
    }
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Outcome::failure(unreadableMessage(path, path.isEmpty() ? ENOENT : errno));
    if (!S_ISREG(info.st_mode))
        return Outcome::failure(notRegularMessage(path));
    if (maxSize >= 0 && qint64(info.st_size) > maxSize)
        return Outcome::failure(tooLargeMessage(path));
    return Outcome::success();
}

std::optional<QByteArray> RegularFiles::read(const QString &path, QString *error, qint64 maxSize,
                                                 const std::atomic_bool *stop)
{
    const auto fail = [error](const QString &reason) -> std::optional<QByteArray> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (const Outcome checked = check(path, maxSize); !checked)
        return fail(checked.error());
    if (isResourcePath(path)) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return fail(unreadableMessage(path, ENOENT));
        return resource.readAll();
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(unreadableMessage(path, errno));
    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    // The path may have been swapped for a pipe or a device since the check.
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return fail(unreadableMessage(path, errno));
    if (!S_ISREG(info.st_mode))
        return fail(notRegularMessage(path));
    if (maxSize >= 0 && qint64(info.st_size) > maxSize)
        return fail(tooLargeMessage(path));
    // The size the file reports is read straight into place; whatever follows (a file that grows
    // while it is read, or one that reports no size, as those of /proc do) goes through a small
    // buffer and is appended only while the total stays within the cap.
    const qint64 cap = maxSize >= 0 ? maxSize : std::numeric_limits<qsizetype>::max() / 2;
    constexpr qint64 kChunk = qint64(4) << 20;
    QByteArray data(qsizetype(info.st_size), Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < data.size()) {
        if (stop && stop->load())
            return fail(localizedString("Reading “%1” was stopped.").arg(displayName(path)));
        const ssize_t count = ::read(fd, data.data() + filled, size_t(std::min<qint64>(kChunk, data.size() - filled)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(unreadableMessage(path, errno));
        if (count == 0)
            break; // the file became shorter
        filled += count;
    }
    data.truncate(qsizetype(filled));
    char buffer[1 << 16];
    for (;;) {
        if (stop && stop->load())
            return fail(localizedString("Reading “%1” was stopped.").arg(displayName(path)));
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(unreadableMessage(path, errno));
        if (count == 0)
            break;
        if (qint64(data.size()) + count > cap)
            return fail(tooLargeMessage(path));
        data.append(buffer, qsizetype(count));
    }
    return data;
}

Outcome RegularFiles::copy(const QString &source, const QString &target, qint64 maxSize)
{
    if (const Outcome checked = check(source, maxSize); !checked)
        return checked;
    // The copy opens the source without waiting and copies a regular file only.
    return Files::copyFileWithoutSync(source, target);
}

} // namespace velto::platform
