#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QObject;
class QWidget;

// Services of the application controller that a document window calls. The application registers
// its implementation at start-up (WindowServices::setAppServices); tests register fakes. Without
// one, every call does nothing and the colour queries answer the defaults below.
class WindowAppServices
{
public:
    virtual ~WindowAppServices() = default;

    // The last window state of each kind, stored for the next launch.
    virtual void saveLibraryLastWindowState(const QVariantMap &state) = 0;
    virtual void saveExternalLastWindowState(const QVariantMap &state) = 0;
    // The publish menu's items (copy, export, upload, one per publishing service), made fresh
    // for each call with `parent` as their owner. Items with a "tag" property are left to the
    // window, which runs them through its command dispatch; the others run themselves.
    virtual QList<QAction *> fetchPublishMenuItemArr(QObject *parent) = 0;
    // The image-upload panel (command 12008) and the quick search (for external folders with an
    // empty URL; opened by the collapsed toolbar search button too).
    virtual void showImagesUploadPanel(QObject *sender) = 0;
    virtual void searchExternalModeWithFolderURL(const QUrl &folder) = 0;
    virtual void openQuickSearchUI(QObject *sender) = 0;
    // The search field's menu of recent searches (may be null).
    virtual QMenu *buildSearchMenuTemplate(QWidget *parent) { return nullptr; }
    // Colours of the window chrome.
    virtual QColor editorBGColor() const { return {}; }
    virtual QColor macOSAppTabBorderColor() const { return {}; }
    virtual QColor macOSApp2ColBgColor() const { return {}; }
    // Whether this launch found the application-state file a normal quit leaves.
    virtual bool isAppStateDataFileExist() const { return false; }
    // Reopens the windows and tabs the window-state dictionaries describe.
    virtual void launchWithAppStateData(const QVariantList &windowStates) {}
    // Colours of the tab bar and the outline panel.
    virtual QColor macOSAppTabBgColor() const { return {}; }
    virtual QColor macOSAppOutlineViewBgColor() const { return {}; }
    virtual QColor editorTextColor() const { return {}; }
    // Opens a "zovazezi://" link (a library document) in the document window of `window`; false
    // when it could not.
    virtual bool openInnerClickURL(const QUrl &url, QWidget *window) { return false; }
};

// The sleep-and-wake watcher of one window: after the system woke, it calls the settled block
// with true when the window's screen changed size or scale significantly.
class WakeScreenCoordinator
{
public:
    virtual ~WakeScreenCoordinator() = default;
    using SettledBlock = std::function<void(bool significantChange)>;
};

// The remote-images download sheet of a window (command 12010).
class RemoteImagesDownloadSheet
{
public:
    virtual ~RemoteImagesDownloadSheet() = default;
    // Lists the remote images of the editor's document and shows the sheet on `window`. The
    // editor is the one the window hands over (a WindowEditor).
    virtual void beginForEditor(class WindowEditor *editor, QWidget *window) = 0;
};

// Where the windows find the services above. Every hook is optional.
class WindowServices
{
public:
    static WindowServices &shared();

    WindowAppServices *appServices() const { return m_app.get(); }
    void setAppServices(std::shared_ptr<WindowAppServices> services) { m_app = std::move(services); }

    // The sender of kQMRPublishingServiceManagerServicesDidChanged (the shared manager).
    const void *publishingServiceManager() const { return m_publishingManager; }
    void setPublishingServiceManager(const void *manager) { m_publishingManager = manager; }

    // Makes a window's wake watcher; without a factory a window has none.
    using WakeFactory = std::function<std::unique_ptr<WakeScreenCoordinator>(QWidget *window,
                                                                            WakeScreenCoordinator::SettledBlock)>;
    void setWakeScreenCoordinatorFactory(WakeFactory factory) { m_wakeFactory = std::move(factory); }
    std::unique_ptr<WakeScreenCoordinator> makeWakeScreenCoordinator(QWidget *window,
                                                                     WakeScreenCoordinator::SettledBlock block) const;

    // Makes a window's remote-images sheet; without a factory the command does nothing.
    using RemoteImagesFactory = std::function<std::unique_ptr<RemoteImagesDownloadSheet>()>;
    void setRemoteImagesSheetFactory(RemoteImagesFactory factory) { m_remoteFactory = std::move(factory); }
    std::unique_ptr<RemoteImagesDownloadSheet> makeRemoteImagesSheet() const;

    // Forget everything registered (tests).
    void reset();

private:
    std::shared_ptr<WindowAppServices> m_app;
    const void *m_publishingManager = nullptr;
    WakeFactory m_wakeFactory;
    RemoteImagesFactory m_remoteFactory;
};
