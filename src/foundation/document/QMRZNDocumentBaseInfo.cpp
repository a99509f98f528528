/*
 * Finds a package asset in memory from a relative path.
 */
#include "foundation/document/QMRZNDocumentBaseInfo.h"

#include <QUrl>

std::optional<QMRFileWrapper> QMRZNDocumentBaseInfo::assetFileWrapper(const QMap<QString, QMRFileWrapper> &assets,
                                                                      const QString &fileName)
{
    if (fileName.isEmpty() || assets.isEmpty())
        return std::nullopt;
    // Decoding comes before the prefix test, so "assets%2Fa.png" matches too.
    const QString decoded = QUrl::fromPercentEncoding(fileName.toUtf8());
    const QString lower = decoded.toLower();
    if (!lower.startsWith(QLatin1String("assets/")) && !lower.startsWith(QLatin1String("./assets/")))
        return std::nullopt;
    // Subfolders are dropped: "assets/x/b%20c.png" looks up "b c.png", with case respected in the
    // name.
    const QString lastComponent = decoded.section(QLatin1Char('/'), -1);
    const auto found = assets.constFind(lastComponent);
    if (found == assets.constEnd())
        return std::nullopt;
    return *found;
}
