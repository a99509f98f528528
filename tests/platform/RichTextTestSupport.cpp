/*
 * Unpacks a zip held in memory by writing it to a temporary file, since unzOpen takes a path, and
 * walking its entries with minizip. One flag gathers the outcome of the steps, and the first entry
 * found after a failure ends the walk.
 */
#include "RichTextTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <minizip/unzip.h>

namespace velto::test {

QMap<QString, QByteArray> unzipAll(const QByteArray &zip, bool *valid)
{
    QMap<QString, QByteArray> parts;
    bool ok = false;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.zip"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(zip) == zip.size()) {
        // Closing flushes the data before minizip opens the same path.
        file.close();
        if (unzFile z = unzOpen(QFile::encodeName(path).constData())) {
            ok = true;
            for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
                char name[512];
                unz_file_info info;
                ok = ok && unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK
                    && unzOpenCurrentFile(z) == UNZ_OK;
                if (!ok)
                    break;
                QByteArray data(int(info.uncompressed_size), '\0');
                ok = unzReadCurrentFile(z, data.data(), unsigned(data.size())) == int(data.size());
                // The close call stands left of ok so that it runs even after a short read.
                ok = unzCloseCurrentFile(z) == UNZ_OK && ok; // checks the CRC
                parts.insert(QString::fromUtf8(name), data);
            }
            unzClose(z);
        }
    }
    // An archive without entries counts as invalid.
    if (valid)
        *valid = ok && !parts.isEmpty();
    return parts;
}

} // namespace velto::test
