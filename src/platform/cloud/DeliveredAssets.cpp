/*
 * Hands out numbered files in a private folder that is made on the first request and deleted by
 * the destructor. Copying a file and writing bytes both take a path from nextPath() first and
 * return it only once the data is flushed. A failure at any of these steps gives nullopt.
 */
#include "platform/cloud/DeliveredAssets.h"

#include "platform/Uuid.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace velto::platform::cloud {

DeliveredAssets::DeliveredAssets(QString parentFolder)
    : m_parent(std::move(parentFolder))
{
}

DeliveredAssets::~DeliveredAssets()
{
    // QDir takes an empty path as the current directory, so an object that delivered nothing must
    // not get past this check.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

std::optional<QString> DeliveredAssets::nextPath()
{
    if (m_folder.isEmpty()) {
        const QString folder = QDir(m_parent).filePath(Uuid::randomString());
        if (!QDir().mkpath(folder))
            return std::nullopt;
        // Remembered only after mkpath() succeeded, so the next call tries again after a failure.
        m_folder = folder;
    }
    return QDir(m_folder).filePath(QString::number(++m_count) + QStringLiteral(".asset"));
}

std::optional<QString> DeliveredAssets::copy(const QString &source)
{
    const std::optional<QString> target = nextPath();
    if (!target)
        return std::nullopt;
    // A plain copy into the fresh file: the delivery folder is private and new, so the detour
    // of a copy through an anonymous temporary file (costly on some file systems) buys nothing.
    QFile in(source);
    QFile out(*target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    const int from = in.handle();
    const int to = out.handle();
    for (;;) {
        // With null offsets both descriptors advance by themselves: 2.5 MiB may go as 1, 1 and 0.5
        // MiB, then 0 at the end.
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 20, 0);
        if (copied == 0)
            break;
        if (copied < 0) {
            // Not offered here: read and write.
            in.seek(0);
            // Earlier rounds may have copied a part already, so the target is emptied and filled
            // from the start.
            out.resize(0);
            out.seek(0);
            const QByteArray bytes = in.readAll();
            if (in.error() != QFileDevice::NoError || out.write(bytes) != bytes.size())
                return std::nullopt;
            break;
        }
    }
    if (!out.flush())
        return std::nullopt;
    return target;
}

std::optional<QString> DeliveredAssets::write(const QByteArray &bytes)
{
    const std::optional<QString> target = nextPath();
    if (!target)
        return std::nullopt;
    QFile file(*target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return std::nullopt;
    return target;
}

} // namespace velto::platform::cloud
