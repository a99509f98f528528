#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Operations on open files (any seekable device).
namespace qmr::fileHandle {

// The bytes from the current position up to and including the next delimiter (its UTF-8 bytes),
// or up to the end when no delimiter follows; the device is left just after them. Empty when
// nothing is left to read. An empty delimiter reads to the end.
QByteArray readLineWithDelimiter(QIODevice &handle, const QString &delimiter);

} // namespace qmr::fileHandle
