/*
 * Drops trailing slashes, then takes Qt's suffix: "a/b.textbundle/" gives "textbundle", "x.tar.gz"
 * gives "gz".
 */
#include "foundation/helpers/PathExtension.h"

#include <QFileInfo>

namespace velto::helpers {

QString pathExtension(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return QFileInfo(trimmed).suffix();
}

} // namespace velto::helpers
