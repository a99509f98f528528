/*
 * Forwards the window's publishing actions to a commands object that publishCommands() makes on
 * first request and keeps for later ones; each action does nothing when no such object is
 * available.
 */
#include "window/QMRBaseWindowController.h"
#include "window/WindowPublishing.h"

WindowPublishCommands *QMRBaseWindowController::publishCommands()
{
    // A null result is not remembered, so the next action asks the factory again.
    if (!m_publishCommands)
        m_publishCommands = WindowPublishing::makeCommands(*this);
    return m_publishCommands.get();
}

void QMRBaseWindowController::publishDocumentToService(QObject *sender)
{
    if (auto *commands = publishCommands())
        commands->publishDocumentToService(sender);
}

void QMRBaseWindowController::publishToServicesSettings(QObject *sender)
{
    if (auto *commands = publishCommands())
        commands->publishToServicesSettings(sender);
}

void QMRBaseWindowController::uploadLocalImagesToRemote(QObject *sender)
{
    if (auto *commands = publishCommands())
        commands->uploadLocalImagesToRemote(sender);
}
