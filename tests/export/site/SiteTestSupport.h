#pragma once

#include <QString>

namespace velto::test {

// Copies a folder with everything in it (links are copied as links); false on any failure.
bool copyFolder(const QString &source, const QString &destination);

// Writes a file, making its folder first.
bool writeTextFile(const QString &path, const QByteArray &data);

} // namespace velto::test
