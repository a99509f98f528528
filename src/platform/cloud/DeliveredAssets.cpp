#include "platform/cloud/DeliveredAssets.h"

#include "platform/Uuid.h"

#include <QDir>
#include <QFile>

namespace velto::platform::cloud {

DeliveredAssets::DeliveredAssets(QString parentFolder)
    : m_parent(std::move(parentFolder))
{
}

DeliveredAssets::~DeliveredAssets()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

std::optional<QString> DeliveredAssets::nextPath()
{
    if (m_folder.isEmpty()) {
        const QString folder = QDir(m_parent).filePath(Uuid::randomString());
        if (!QDir().mkpath(folder))
            return std::nullopt;
        m_folder = folder;
    }
    return QDir(m_folder).filePath(QString::number(++m_count) + QStringLiteral(".asset"));
}

std::optional<QString> DeliveredAssets::copy(const QString &source)
{
    const std::optional<QString> target = nextPath();
    if (!target || !QFile::copy(source, *target))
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
