/*
 * Keeps one process-wide factory for publish commands; each makeCommands call runs it again for
 * the window it is given.
 */
#include "window/WindowPublishing.h"

namespace {

WindowPublishing::Factory &factory()
{
    static WindowPublishing::Factory registered;
    return registered;
}

} // namespace

void WindowPublishing::setFactory(Factory made)
{
    factory() = std::move(made);
}

std::unique_ptr<WindowPublishCommands> WindowPublishing::makeCommands(QMRBaseWindowController &window)
{
    return factory() ? factory()(window) : nullptr;
}
