/*
 * Adds one Chromium flag to the web engine's flags in the process environment and keeps the ones
 * already there, so the engine finds them all when it starts.
 */
#include "platform/WebEngineProcesses.h"

#include <QList>

#include <cstdlib>

namespace velto::platform {

namespace {

constexpr const char *kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char *kNoBackgroundRenderers = "--disable-renderer-backgrounding";

} // namespace

QByteArray webEngineFlagsWithRenderProcessesAtNormalPriority(const QByteArray &flags)
{
    const QByteArray flag(kNoBackgroundRenderers);
    // Whole words are compared, so a longer flag that merely begins with this text does not count
    // as present.
    if (flags.simplified().split(' ').contains(flag))
        return flags;
    const QByteArray kept = flags.trimmed();
    return kept.isEmpty() ? flag : kept + ' ' + flag;
}

void keepRenderProcessesAtNormalPriority()
{
    const QByteArray flags = webEngineFlagsWithRenderProcessesAtNormalPriority(qgetenv(kFlagsVariable));
    setenv(kFlagsVariable, flags.constData(), 1);
}

} // namespace velto::platform
