#include "library/LibraryDocumentFiles.h"

#include "platform/Files.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <dirent.h>

#include <QDateTime>

namespace velto::library {

QString documentPath(const QDir &docs, qint64 uuid)
{
    return docs.filePath(QStringLiteral("%1.md").arg(uuid));
}

QStringList moveDocumentFilesToTrash(const QDir &docs, qint64 uuid)
{
    QStringList errors;
    for (const QString &path : {documentPath(docs, uuid), docs.filePath(QStringLiteral("media/%1").arg(uuid))}) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        if (const velto::platform::Outcome moved = velto::platform::Files::moveToTrash(path); !moved)
            errors.append(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), moved.error()));
    }
    return errors;
}

QMRDBArticle newDocumentRow(qint64 uuid)
{
    QMRDBArticle article;
    article.uuid = uuid;
    article.type = 0;
    article.state = 1;
    article.sort = uuid;
    article.dateAdd = QDateTime::currentSecsSinceEpoch();
    article.dateModif = article.dateAdd;
    article.dateArt = article.dateAdd;
    return article;
}

qint64 leadingNumber(QStringView text)
{
    qsizetype end = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    return text.first(end).toLongLong();
}

bool forEachFolderEntry(const QString &folder, const std::function<void(int folderDescriptor, const char *name)> &visit)
{
    DIR *entries = ::opendir(QFile::encodeName(folder).constData());
    if (!entries)
        return false;
    const int descriptor = ::dirfd(entries);
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        visit(descriptor, entry->d_name);
    }
    ::closedir(entries);
    return true;
}

} // namespace velto::library
