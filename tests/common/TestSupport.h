#pragma once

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

} // namespace velto::test
