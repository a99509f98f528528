/*
 * Holds the process-wide registry through which windows reach services registered at start-up, and
 * turns its optional factories into objects that the caller owns.
 */
#include "window/WindowServices.h"

WindowServices &WindowServices::shared()
{
    static WindowServices services;
    return services;
}

std::unique_ptr<WakeScreenCoordinator> WindowServices::makeWakeScreenCoordinator(
    QWidget *window, WakeScreenCoordinator::SettledBlock block) const
{
    // Calling an empty std::function would throw std::bad_function_call, so an unset factory
    // answers null.
    if (!m_wakeFactory)
        return nullptr;
    return m_wakeFactory(window, std::move(block));
}

std::unique_ptr<RemoteImagesDownloadSheet> WindowServices::makeRemoteImagesSheet() const
{
    if (!m_remoteFactory)
        return nullptr;
    return m_remoteFactory();
}

void WindowServices::reset()
{
    m_app.reset();
    m_publishingManager = nullptr;
    m_wakeFactory = {};
    m_remoteFactory = {};
}
