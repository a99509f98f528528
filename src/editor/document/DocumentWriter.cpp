#include "editor/document/DocumentWriter.h"

#include "foundation/helpers/QMRUtilities.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using velto::platform::Files;
using velto::platform::RegularFiles;
using velto::platform::Outcome;

namespace {

QString assetsFolderOf(const TextBundlePackage &package)
{
    return package.assetsFolderName.isEmpty() ? QStringLiteral("assets") : package.assetsFolderName;
}

// Swaps two paths in one step (Linux renameat2 with RENAME_EXCHANGE); false where the file
// system cannot, and the caller falls back to two renames.
bool exchangePaths(const QString &first, const QString &second)
{
#ifdef RENAME_EXCHANGE
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD, QFile::encodeName(second).constData(),
                       RENAME_EXCHANGE) == 0;
#else
    Q_UNUSED(first);
    Q_UNUSED(second);
    return false;
#endif
}

Outcome renamePath(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return Outcome::failure(QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno))));
    return Outcome::success();
}

// Copies a folder the package keeps as it is into the package being built: its folders and its
// regular files (within the size cap). A link is copied as a link only when it is relative and
// stays inside the package, both as written and where it really leads; links leading out, pipes
// and devices are left behind, so a copy never carries anything from outside the package.
Outcome copyKeptFolder(const QString &source, const QString &target, const QString &packagePrefix,
                       const QString &relativeFolder)
{
    if (!QDir().mkdir(target))
        return Outcome::failure(QStringLiteral("cannot create the folder %1").arg(target));
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString to = QDir(target).filePath(entry.fileName());
        const QString relative = relativeFolder + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            QByteArray linkText(4096, Qt::Uninitialized);
            const ssize_t length =
                ::readlink(QFile::encodeName(entry.filePath()).constData(), linkText.data(), size_t(linkText.size()));
            if (length <= 0 || length >= linkText.size())
                continue;
            linkText.truncate(length);
            const QString written = QFile::decodeName(linkText);
            const QString lexical = QDir::cleanPath(relativeFolder + QLatin1Char('/') + written);
            if (QDir::isAbsolutePath(written) || lexical.startsWith(QLatin1String("..")) ||
                !QMRUtilities::isSubItemOfCanonicalFolder(entry.filePath(), packagePrefix))
                continue;
            if (::symlink(linkText.constData(), QFile::encodeName(to).constData()) != 0)
                return Outcome::failure(QStringLiteral("cannot copy the link %1 to %2").arg(entry.filePath(), to));
            continue;
        }
        if (entry.isDir()) {
            if (Outcome copied = copyKeptFolder(entry.filePath(), to, packagePrefix, relative); !copied)
                return copied;
        } else if (entry.isFile()) {
            if (Outcome copied = RegularFiles::copy(entry.filePath(), to); !copied)
                return copied;
        }
    }
    return Outcome::success();
}

} // namespace

Outcome DocumentWriter::run(const Job &job)
{
    if (!job.isPackage)
        return Files::writeAtomically(job.path, job.fileData);
    if (!job.package)
        return Outcome::failure(QStringLiteral("no package to write"));
    return job.wholePackage || !QFileInfo(job.path).isDir() ? writeWholePackage(job) : writePackageInPlace(job);
}

Outcome DocumentWriter::writePackageMembers(const Job &job, const QString &folder, bool onlyMissing)
{
    const TextBundlePackage &package = *job.package;
    const QDir root(folder);
    const QDir assets(root.filePath(assetsFolderOf(package)));
    if (Outcome made = Files::createFolder(assets.path()); !made)
        return made;
    for (const QMRFileWrapper &asset : package.assets) {
        const QString target = assets.filePath(asset.filename);
        if (onlyMissing && Files::exists(target))
            continue;
        if (Outcome written = Files::writeAtomically(target, asset.regularFileContents); !written)
            return written;
    }
    // Every other regular member goes before the text member, which is written last.
    for (auto it = package.files.constBegin(); it != package.files.constEnd(); ++it) {
        if (it.key() == job.textMemberName || (onlyMissing && Files::exists(root.filePath(it.key()))))
            continue;
        if (Outcome written = Files::writeAtomically(root.filePath(it.key()), it.value()); !written)
            return written;
    }
    return Files::writeAtomically(root.filePath(job.textMemberName), package.files.value(job.textMemberName));
}

Outcome DocumentWriter::writePackageInPlace(const Job &job)
{
    if (Outcome written = writePackageMembers(job, job.path, true); !written)
        return written;
    const QDir assets(QDir(job.path).filePath(assetsFolderOf(*job.package)));
    for (const QString &name : job.removedAssets) {
        if (job.package->assets.contains(name) || !Files::exists(assets.filePath(name)))
            continue;
        // The text no longer links it; failing to remove it loses nothing.
        Files::remove(assets.filePath(name));
    }
    return Outcome::success();
}

Outcome DocumentWriter::writeWholePackage(const Job &job)
{
    const QFileInfo target(job.path);
    QTemporaryDir building(target.absolutePath() + QStringLiteral("/.%1-XXXXXX").arg(target.fileName()));
    if (!building.isValid())
        return Outcome::failure(QStringLiteral("cannot write %1: %2").arg(job.path, building.errorString()));
    if (!job.sourcePackagePath.isEmpty()) {
        const QString packagePrefix = QMRUtilities::canonicalFolderPrefix(job.sourcePackagePath);
        for (const QString &folder : job.package->otherFolders) {
            const QString source = QDir(job.sourcePackagePath).filePath(folder);
            if (Files::isFolder(source) && QMRUtilities::isSubItemOfCanonicalFolder(source, packagePrefix))
                copyKeptFolder(source, building.filePath(folder), packagePrefix, folder);
        }
    }
    if (Outcome written = writePackageMembers(job, building.path(), false); !written)
        return written;
    if (!Files::exists(job.path) && !target.isSymLink()) {
        if (Outcome moved = renamePath(building.path(), job.path); !moved)
            return moved;
        building.setAutoRemove(false);
        return Outcome::success();
    }
    // The new package takes the old one's place in one step; the old one, now in the temporary
    // folder's place, goes to the Trash.
    if (!exchangePaths(building.path(), job.path)) {
        const QString aside = building.path() + QStringLiteral("-replaced");
        if (Outcome moved = renamePath(job.path, aside); !moved)
            return moved;
        if (Outcome moved = renamePath(building.path(), job.path); !moved) {
            renamePath(aside, job.path);
            return moved;
        }
        building.setAutoRemove(false);
        Files::moveToTrash(aside);
        return Outcome::success();
    }
    building.setAutoRemove(false);
    if (!Files::moveToTrash(building.path()))
        Files::remove(building.path());
    return Outcome::success();
}
