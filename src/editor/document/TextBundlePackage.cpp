#include "editor/document/TextBundlePackage.h"

#include "foundation/helpers/QMRUtilities.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using velto::platform::Files;
using velto::platform::RegularFiles;
using velto::platform::localizedString;

namespace {

// A member is read only when its real place lies inside the package: a link leading out is left
// alone, and never carried into a copy of the package made by Save As.
bool isInside(const QString &memberPath, const QString &packagePrefix)
{
    return QMRUtilities::isSubItemOfCanonicalFolder(memberPath, packagePrefix);
}

bool isTextMemberName(const QString &name)
{
    return name.toLower().startsWith(QLatin1String("text."));
}

// Pipes, devices and sockets are never opened: reading them would wait for ever or never end.
bool isSpecialFile(const QFileInfo &info)
{
    return info.exists() && !info.isFile() && !info.isDir();
}

} // namespace

std::optional<TextBundlePackage::Ptr> TextBundlePackage::readFromFolder(const QString &path, QString *error)
{
    const std::optional<QStringList> entries = Files::list(path, true);
    if (!entries) {
        if (error)
            *error = QStringLiteral("cannot read the folder %1").arg(path);
        return std::nullopt;
    }
    const auto fail = [error](const QString &reason) -> std::optional<Ptr> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QString packagePrefix = QMRUtilities::canonicalFolderPrefix(path);
    auto package = std::make_shared<TextBundlePackage>();
    const QDir folder(path);
    for (const QString &name : *entries) {
        const QString memberPath = folder.filePath(name);
        const QFileInfo info(memberPath);
        const bool inside = isInside(memberPath, packagePrefix);
        if (isTextMemberName(name) && !info.isDir()) {
            // The text cannot be passed over: the package is refused with the reason.
            if (!inside)
                return fail(localizedString("“%1” is a link that leads outside the TextBundle and was not read.").arg(name));
            if (const velto::platform::Outcome checked = RegularFiles::check(memberPath); !checked)
                return fail(checked.error());
        }
        if (!inside || isSpecialFile(info) || !info.exists())
            continue;
        if (info.isDir()) {
            if (package->assetsFolderName.isEmpty() && name.toLower() == QLatin1String("assets"))
                package->assetsFolderName = name;
            else
                package->otherFolders.append(name);
            continue;
        }
        QString reason;
        const std::optional<QByteArray> data = RegularFiles::read(memberPath, &reason);
        if (!data)
            return fail(reason);
        package->files.insert(name, *data);
    }
    if (!package->assetsFolderName.isEmpty()) {
        const QDir assets(folder.filePath(package->assetsFolderName));
        for (const QString &name : Files::list(assets.path(), true).value_or(QStringList())) {
            const QString assetPath = assets.filePath(name);
            const QFileInfo info(assetPath);
            // The folder is flat: sub-folders are not members and stay on disk untouched, as do
            // links leading out of the package, pipes and devices.
            if (info.isDir() || !info.exists() || isSpecialFile(info) || !isInside(assetPath, packagePrefix))
                continue;
            QString reason;
            const std::optional<QByteArray> data = RegularFiles::read(assetPath, &reason);
            if (!data)
                return fail(reason);
            package->assets.insert(name, QMRFileWrapper{name, *data});
        }
    }
    return package;
}

std::optional<QString> TextBundlePackage::firstTextMemberName() const
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key().toLower().startsWith(QLatin1String("text.")))
            return it.key();
    }
    return std::nullopt;
}

QByteArray TextBundlePackage::infoJson()
{
    return QByteArrayLiteral("{\"version\" : 2, \"type\": \"net.daringfireball.markdown\", \"transient\" : true,"
                             "\"creatorURL\" : \"\",\"creatorIdentifier\" : \"app.velto.Velto\",\"sourceURL\": \"\"}");
}
