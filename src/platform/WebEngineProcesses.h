#pragma once

#include <QByteArray>

namespace velto::platform {

// The web engine counts a page that no window shows as a page in the background, and where it
// may raise a process's priority again later (running as root, or with a nice limit) it lowers
// the priority of such a page's process. The export sheets print and capture in pages that are
// never shown, and the user waits for them: on a busy machine their processes then got about a
// third of the processor time of the application's other work. This keeps every page's process
// at the application's own priority. Call it in main() before the application object is made;
// flags already set for the web engine stay.
void keepRenderProcessesAtNormalPriority();

// The web engine's flags `flags` (QTWEBENGINE_CHROMIUM_FLAGS) with the one that call adds.
QByteArray webEngineFlagsWithRenderProcessesAtNormalPriority(const QByteArray &flags);

} // namespace velto::platform
