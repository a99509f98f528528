#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace velto::test {

// Runs the Qt event loop until `condition` holds or `timeout` passes; answers whether it held.
// Asynchronous tests wait on this instead of sleeping a fixed time.
bool waitFor(const std::function<bool()> &condition,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// The path of a file under tests/fixtures.
QString fixturePath(const QString &relativePath);

// Writes `text` to `path` as a file only its owner may read, write and run (a stand-in program
// or script); answers whether every step succeeded.
bool writeExecutable(const QString &path, const QByteArray &text);

} // namespace velto::test
