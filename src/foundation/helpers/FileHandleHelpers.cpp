#include "foundation/helpers/FileHandleHelpers.h"

namespace qmr::fileHandle {

QByteArray readLineWithDelimiter(QIODevice &handle, const QString &delimiter)
{
    constexpr qint64 kChunkSize = 1024;
    const QByteArray delimiterBytes = delimiter.toUtf8();
    const qint64 startOffset = handle.pos();

    // Chunks are collected until the delimiter shows up; a delimiter split between two chunks is
    // found by searching again from just before the seam.
    QByteArray line;
    qint64 lineLength = -1;
    while (lineLength < 0) {
        const QByteArray chunk = handle.read(kChunkSize);
        if (chunk.isEmpty())
            break;
        const qsizetype searchFrom = std::max<qsizetype>(0, line.size() - delimiterBytes.size() + 1);
        line += chunk;
        if (delimiterBytes.isEmpty())
            continue;
        const qsizetype found = line.indexOf(delimiterBytes, searchFrom);
        if (found >= 0)
            lineLength = found + delimiterBytes.size();
    }
    if (lineLength < 0)
        lineLength = line.size();
    line.truncate(lineLength);
    handle.seek(startOffset + lineLength);
    return line;
}

} // namespace qmr::fileHandle
