/*
 * Keeps a document's text file and its database row in step while documents are added, saved or
 * deleted. A text is written first, under a hold taken from the manager, and the row is stored
 * after it; when the row cannot follow, the file is removed or moved to the Trash and the hold is
 * dropped. The remaining helpers build paths and new rows, parse numbers and walk a folder.
 */
#include "library/LibraryDocumentFiles.h"

#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBManager.h"
#include "platform/Files.h"
#include "platform/Localization.h"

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
        // exists() follows links and is false for a link whose target is gone; the second test
        // still lets such a link be moved.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        if (const velto::platform::Outcome moved = velto::platform::Files::moveToTrash(path); !moved)
            errors.append(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), moved.error()));
    }
    return errors;
}

QMRDBArticle newDocumentRow(qint64 uuid)
{
    // The same bare row a document file found without one gets, added and modified now.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QMRDBArticle article = QMRDBArticle::rowForStrayFile(uuid, now);
    // rowForStrayFile derives the add date from the uuid, so it is replaced with the current time
    // here.
    article.dateAdd = now;
    return article;
}

velto::platform::Outcome writeDocumentText(QMRDBManager &manager, qint64 uuid, const QString &path, bool isNew,
                                           const std::function<velto::platform::Outcome()> &write)
{
    // The hold comes before the write, so the new text is not on disk without one.
    manager.holdDocumentTextWrite(uuid, path, isNew);
    const velto::platform::Outcome written = write();
    if (!written) {
        manager.dropDocumentTextWrite(uuid);
        return written;
    }
    QMRDBManager::documentTextWritten();
    return written;
}

DocumentRowSave saveDocumentRowAfterText(QMRDBManager &manager, const QDir &docs, const QMRDBArticle &row,
                                         const QByteArray &written)
{
    if (manager.saveItemDBArticle(row))
        return DocumentRowSave::Saved;
    // A failed save does not tell why it failed; looking the row up separates a row that is still
    // there from a deleted one.
    if (manager.itemDBArticleWithUUID(row.uuid))
        return DocumentRowSave::NotSaved;
    letGoOfDeletedDocumentsText(manager, docs, row.uuid, written);
    return DocumentRowSave::DocumentDeleted;
}

QStringList letGoOfDeletedDocumentsText(QMRDBManager &manager, const QDir &docs, qint64 uuid, const QByteArray &written)
{
    QStringList errors;
    QFile file(documentPath(docs, uuid));
    if (file.open(QIODevice::ReadOnly)) {
        // A read error counts as not ours, because a partly read file proves nothing about its
        // content.
        const bool ours = file.readAll() == written && file.error() == QFileDevice::NoError;
        file.close();
        if (ours)
            errors = moveDocumentFilesToTrash(docs, uuid);
    }
    // The hold is dropped on every path, also when the file could not be opened or holds another
    // text.
    manager.dropDocumentTextWrite(uuid);
    return errors;
}

NewDocumentOutcome addDocumentWithText(QMRDBManager &manager, const QMRDBArticle &row, const QString &path,
                                       const QByteArray &text, const std::function<bool()> &links, bool withMedia)
{
    using velto::platform::Files;
    // The text goes first, so a failed write returns before any row exists.
    const velto::platform::Outcome written =
        writeDocumentText(manager, row.uuid, path, true, [&] { return Files::writeAtomically(path, text); });
    if (!written)
        return {NewDocumentOutcome::TextNotWritten,
                velto::platform::localizedString("The document's text could not be written: %1").arg(written.error())};
    const bool stored = manager.performOperation([&] {
        // The links are added only after the row's insert succeeded, and an empty `links` counts
        // as success.
        if (!manager.insertItemDBArticle(row) || (links && !links()))
            return false;
        if (withMedia)
            manager.queueForUploadWithChange({std::make_shared<QMRDBArticleMediaNeedSync>(row.uuid)});
        return true;
    });
    if (!stored) {
        // The file is removed while the hold still stands, and the hold is dropped after it.
        Files::remove(path);
        manager.dropDocumentTextWrite(row.uuid);
        return {NewDocumentOutcome::RowNotStored, {}};
    }
    return {};
}

qint64 leadingNumber(QStringView text)
{
    qsizetype end = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    // Only the number's own span is converted, since toLongLong gives 0 for text with other
    // characters behind the digits: "-12.md" has end 3 and yields -12, while a lone "+" yields 0.
    return text.first(end).toLongLong();
}

bool forEachFolderEntry(const QString &folder, const std::function<void(int folderDescriptor, const char *name)> &visit)
{
    DIR *entries = ::opendir(QFile::encodeName(folder).constData());
    if (!entries)
        return false;
    // The descriptor belongs to the open folder and is closed with it, so `visit` must neither
    // close it nor keep it.
    const int descriptor = ::dirfd(entries);
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The name lies in readdir's buffer and may be overwritten by the next step; a visitor
        // that needs it longer must copy it.
        visit(descriptor, entry->d_name);
    }
    ::closedir(entries);
    return true;
}

} // namespace velto::library
