#pragma once

#include "foundation/document/QMRZNDocumentBaseInfo.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A TextBundle package in memory: its regular top-level members (the text member, "info.json"),
// its flat "assets" folder and the names of other folders it holds, which are left as they are.
struct TextBundlePackage
{
    using Ptr = std::shared_ptr<TextBundlePackage>;

    QMap<QString, QByteArray> files;
    // The assets folder's name as found ("assets" for a new one); empty while the package has none.
    QString assetsFolderName;
    QMap<QString, QMRFileWrapper> assets;
    QStringList otherFolders;

    // Reads a package folder; nothing with the reason when it cannot be read.
    static std::optional<Ptr> readFromFolder(const QString &path, QString *error);
    // The first regular member whose lower-cased name begins with "text." (by name).
    std::optional<QString> firstTextMemberName() const;
    // The description the application writes into a new package (one line of JSON).
    static QByteArray infoJson();
};
