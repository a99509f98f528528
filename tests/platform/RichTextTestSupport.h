#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace velto::test {

// The entries of a zip archive by name. `valid` (when given) tells whether every entry was read
// whole with a matching checksum.
QMap<QString, QByteArray> unzipAll(const QByteArray &zip, bool *valid = nullptr);

} // namespace velto::test
