#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QMRBaseWindowController;

// The publish commands of one document window (the Publish and Share menus' items). The
// publishing subsystem, which builds on the window, implements them and registers a factory at
// start-up (WindowPublishing::setFactory); the window makes its commands on first use. Without a
// factory the commands do nothing.
class WindowPublishCommands
{
public:
    virtual ~WindowPublishCommands() = default;
    // A menu item whose data is the service record: publish the current document there.
    virtual void publishDocumentToService(QObject *sender) = 0;
    // Opens the publishing settings.
    virtual void publishToServicesSettings(QObject *sender) = 0;
    // Uploads the current document's local images ("Upload Local Images to...").
    virtual void uploadLocalImagesToRemote(QObject *sender) = 0;
};

class WindowPublishing
{
public:
    using Factory = std::function<std::unique_ptr<WindowPublishCommands>(QMRBaseWindowController &window)>;

    static void setFactory(Factory factory);
    // The window's commands; null without a registered factory.
    static std::unique_ptr<WindowPublishCommands> makeCommands(QMRBaseWindowController &window);
};
