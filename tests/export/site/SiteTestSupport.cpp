/*
 * Copies fixture folders and writes files for tests, returning false at the first failure and
 * leaving behind what was already written.
 */
#include "export/site/SiteTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace velto::test {

bool copyFolder(const QString &source, const QString &destination)
{
    if (!QDir().mkpath(destination))
        return false;
    QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString target = QDir(destination).filePath(info.fileName());
        // Must come before isDir, which follows links: a link to a folder would otherwise be
        // copied as a real folder.
        if (info.isSymLink()) {
            if (!QFile::link(info.symLinkTarget(), target))
                return false;
        } else if (info.isDir()) {
            if (!copyFolder(info.filePath(), target))
                return false;
        } else if (!QFile::copy(info.filePath(), target)) {
            // QFile::copy does not overwrite, so a file already at the target makes the copy fail.
            return false;
        }
    }
    return true;
}

bool writeTextFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace velto::test
