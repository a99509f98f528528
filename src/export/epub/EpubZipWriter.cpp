/*
 * Builds the zip of an EPUB folder entry by entry with minizip. zipFolder reads the mimetype file,
 * gathers and sorts the other paths, then passes each file's bytes to addEntry, which opens, fills
 * and closes one entry. The first failure ends the loop, and the zip handle is closed before the
 * temporary file is removed or renamed.
 */
#include "export/epub/EpubZipWriter.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using velto::platform::Outcome;

namespace {

// General purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;

bool isAscii(const QString &text)
{
    // Tests UTF-16 units, so both halves of a surrogate pair count as not ASCII. "a.png" gives
    // true, "é.png" (U+00E9, 233) false.
    for (const QChar c : text) {
        if (c.unicode() > 127)
            return false;
    }
    return true;
}

Outcome addEntry(zipFile zip, const QString &name, const QByteArray &data, bool isStored)
{
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    // QDate counts months from 1 and minizip from 0, so January goes in as 0. The year below is
    // passed in full, which minizip accepts.
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    const QByteArray entryName = name.toUtf8();
    const uLong flags = isAscii(name) ? 0 : kUtf8NameFlag;
    // Method 0 stores the bytes as they are. The null pointers with zero lengths leave out extra
    // fields and the comment, and the negative window size asks for raw deflate data without a
    // zlib header, as zip entries need.
    int status = zipOpenNewFileInZip4(zip, entryName.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      isStored ? 0 : Z_DEFLATED, isStored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags);
    if (status != ZIP_OK)
        return Outcome::failure(QStringLiteral("Could not add %1 to the book.").arg(name));
    if (!data.isEmpty())
        status = zipWriteInFileInZip(zip, data.constData(), unsigned(data.size()));
    // The entry is closed even after a failed write, and either status fails the entry.
    const int closeStatus = zipCloseFileInZip(zip);
    if (status != ZIP_OK || closeStatus != ZIP_OK)
        return Outcome::failure(QStringLiteral("Could not write %1 into the book.").arg(name));
    return Outcome::success();
}

} // namespace

Outcome EpubZipWriter::zipFolder(const QString &folder, const QString &bookPath)
{
    const QDir root(folder);
    QFile mimetype(root.filePath(QStringLiteral("mimetype")));
    if (!mimetype.open(QIODevice::ReadOnly))
        return Outcome::failure(QStringLiteral("The book's mimetype file is missing."));
    const QByteArray mimetypeData = mimetype.readAll();

    // Every other file, in a stable order.
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        // Compares the relative path, so only the root's mimetype is skipped; one in a subfolder
        // is still packed.
        if (relative != QLatin1String("mimetype"))
            names.append(relative);
    }
    // QDirIterator promises no order, so sorting makes the entry order depend on the names alone.
    names.sort();

    const QString temporary = bookPath + QStringLiteral(".part");
    QFile::remove(temporary);
    zipFile zip = zipOpen(QFile::encodeName(temporary).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return Outcome::failure(QStringLiteral("Could not create %1.").arg(QDir::toNativeSeparators(bookPath)));
    Outcome outcome = addEntry(zip, QStringLiteral("mimetype"), mimetypeData, true);
    for (const QString &name : std::as_const(names)) {
        if (!outcome)
            break;
        QFile file(root.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            outcome = Outcome::failure(QStringLiteral("Could not read %1.").arg(name));
            break;
        }
        outcome = addEntry(zip, name, file.readAll(), false);
    }
    // Runs after a failed entry too, since it releases the handle. The test of outcome keeps the
    // first error from being replaced by this one.
    if (zipClose(zip, nullptr) != ZIP_OK && outcome)
        outcome = Outcome::failure(QStringLiteral("Could not finish %1.").arg(QDir::toNativeSeparators(bookPath)));
    if (!outcome) {
        QFile::remove(temporary);
        return outcome;
    }
    // QFile::rename does not overwrite an existing file, so the old book has to go first.
    QFile::remove(bookPath);
    if (!QFile::rename(temporary, bookPath)) {
        QFile::remove(temporary);
        return Outcome::failure(QStringLiteral("Could not move the book to %1.").arg(QDir::toNativeSeparators(bookPath)));
    }
    return Outcome::success();
}
