/*
 * Builds a list row from a path on disk: updateData() reads the attributes and, if the file can be
 * read at once, goes on to updateContentData() for the excerpt. The folder flag has to be set
 * before that step, as it decides whether the path itself or a text file inside it is opened. A
 * failed check or open leaves the earlier excerpt in place.
 */
#include "library/QMRExternalListDataItem.h"

#include "foundation/helpers/QMRCommon.h"
#include "platform/RegularFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

QMRExternalListDataItem::QMRExternalListDataItem(const QString &path)
    : realPath(path)
{
    fileName = QFileInfo(path).fileName();
    title = fileName;
    updateData();
}

void QMRExternalListDataItem::updateData()
{
    if (isGroup || realPath.isEmpty())
        return;
    const QFileInfo info(realPath);
    if (!info.exists())
        return;
    const QDateTime birth = info.birthTime();
    modificationDate = info.lastModified();
    creationDate = birth.isValid() ? birth : modificationDate;
    m_isFolder = info.isDir();
    fileSize = info.size();
    if (QMRCommon::isCanReadFileImmediateWithPath(realPath))
        updateContentData();
}

void QMRExternalListDataItem::updateContentData()
{
    QString path = realPath;
    if (m_isFolder) {
        // The size read by updateData() is the directory's own, not that of the text.
        fileSize.reset();
        const auto textFile = QMRCommon::fetchTextbundleTextFileURLWithPath(realPath);
        if (!textFile)
            return;
        path = textFile->toLocalFile();
    }
    // Opening a pipe would wait for a writer, and a device such as /dev/zero has no line end.
    if (!velto::platform::RegularFiles::check(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text;
    int lines = 0;
    // The limits are tested before each read, so a line is taken whole: after 150 characters, a
    // line of 100 still goes in, giving 250. Lines left out as invalid count towards the five.
    while (!file.atEnd() && text.size() <= kExcerptMaxLength && lines < kExcerptMaxLines) {
        const QByteArray line = file.readLine();
        ++lines;
        // UTF-8 (ASCII included); a line that is not valid UTF-8 is left out.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(line);
        if (!decoder.hasError())
            text += decoded;
    }
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    content = text;
}

void QMRExternalListDataItem::setFileName(const QString &name)
{
    if (name.isEmpty())
        return;
    fileName = name;
    // Only the path held here changes; the file on disk is not renamed.
    realPath = QFileInfo(realPath).dir().filePath(name);
}

bool QMRExternalListDataItem::isEqualToItem(const QMRExternalListDataItem &other) const
{
    if (this == &other)
        return true;
    return !realPath.isEmpty() && realPath == other.realPath;
}
