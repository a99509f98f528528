#include "editor/document/TextBundlePackage.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using velto::platform::Files;

namespace {

std::optional<QByteArray> readWholeFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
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
    auto package = std::make_shared<TextBundlePackage>();
    const QDir folder(path);
    for (const QString &name : *entries) {
        const QString memberPath = folder.filePath(name);
        if (QFileInfo(memberPath).isDir()) {
            if (package->assetsFolderName.isEmpty() && name.toLower() == QLatin1String("assets"))
                package->assetsFolderName = name;
            else
                package->otherFolders.append(name);
            continue;
        }
        const std::optional<QByteArray> data = readWholeFile(memberPath, error);
        if (!data)
            return std::nullopt;
        package->files.insert(name, *data);
    }
    if (!package->assetsFolderName.isEmpty()) {
        const QDir assets(folder.filePath(package->assetsFolderName));
        for (const QString &name : Files::list(assets.path(), true).value_or(QStringList())) {
            // The folder is flat: sub-folders are not members and stay on disk untouched.
            if (QFileInfo(assets.filePath(name)).isDir())
                continue;
            const std::optional<QByteArray> data = readWholeFile(assets.filePath(name), error);
            if (!data)
                return std::nullopt;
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
