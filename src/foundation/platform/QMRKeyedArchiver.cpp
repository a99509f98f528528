#include "foundation/platform/QMRKeyedArchiver.h"

#include "platform/SecureArchive.h"

#include <QFileInfo>

using velto::platform::SecureArchive;

namespace {

bool isSecureExtension(const QString &suffix)
{
    return suffix == QLatin1String("sdata") || suffix == QLatin1String("sxml") || suffix == QLatin1String("scache");
}

} // namespace

QString QMRKeyedArchiver::legacySiblingPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    const QString base = suffix.isEmpty() ? path : path.first(path.size() - suffix.size() - 1);
    if (suffix == QLatin1String("sxml"))
        return base + QStringLiteral(".xml");
    if (suffix == QLatin1String("scache"))
        return base + QStringLiteral(".cache");
    return base + QStringLiteral(".data");
}

std::optional<QVariant> QMRKeyedArchiver::qmr_unarchiveObjectWithFile(const QString &path,
                                                                      const QStringList &allowedClasses)
{
    if (path.isEmpty())
        return std::nullopt;
    // Once a secure file exists it alone counts, even when it is corrupt: falling back to the old
    // file would bring back state the user has since changed.
    if (isSecureExtension(QFileInfo(path).suffix()) && QFileInfo::exists(path))
        return SecureArchive::readFromFile(path, allowedClasses);
    // Files of earlier versions are in the same format; they are read with the same allowed
    // classes as the secure file they stand in for.
    const QString legacy = legacySiblingPath(path);
    if (!QFileInfo::exists(legacy))
        return std::nullopt;
    return SecureArchive::readFromFile(legacy, allowedClasses);
}

void QMRKeyedArchiver::qmr_archiveRootObject(const QVariant &root, const QString &path)
{
    if (!root.isValid() || path.isEmpty())
        return;
    SecureArchive::writeToFile(root, path);
}
