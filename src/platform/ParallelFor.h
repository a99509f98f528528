#pragma once

#include <functional>

namespace velto::platform {

// Runs work(0) … work(count - 1) over the shared thread pool and the calling thread, and returns
// when all have run. The calling thread takes part, so this never waits for a pool thread that
// has not started (safe to call from a pool thread). `stop`, when set and true, skips the units
// not yet started.
void parallelFor(int count, const std::function<void(int)> &work, const std::function<bool()> &stop = {});

} // namespace velto::platform
