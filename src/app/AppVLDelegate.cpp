#include "app/AppVLDelegate.h"

#include "app/AppQtWindows.h"
#include "app/AppTranslator.h"
#include "app/QMRZNHelper.h"
#include "app/menu/QMRMainMenu.h"
#include "app/quicknote/QuickNoteController.h"
#include "editor/document/DocumentController.h"
#include "editor/document/DocumentHooks.h"
#include "editor/document/QMRZNDocumentWatcher.h"
#include "external/ExternalFolders.h"
#include "foundation/data/QMRData.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/SharedOpenGLContext.h"
#include "platform/StartupWarmUp.h"
#include "platform/TimerDriver.h"
#include "platform/NetworkReachability.h"
#include "platform/ScopedObserver.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/CloudDatabase.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRDocumentController.h"
#include "window/QMRWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using velto::platform::Dispatch;

namespace {

int g_signalFds[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");

// The modifiers held once the key event is done: a modifier key's own press or release counts.
Qt::KeyboardModifiers modifiersAfter(const QKeyEvent *event)
{
    Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    Qt::KeyboardModifier own = Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Control: own = Qt::ControlModifier; break;
    case Qt::Key_Shift: own = Qt::ShiftModifier; break;
    case Qt::Key_Alt: own = Qt::AltModifier; break;
    case Qt::Key_Meta: own = Qt::MetaModifier; break;
    default: return mods;
    }
    if (event->type() == QEvent::KeyPress)
        mods |= own;
    else
        mods &= ~Qt::KeyboardModifiers(own);
    return mods;
}

QMRWindow *documentWindowOf(QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    return widget ? qobject_cast<QMRWindow *>(widget->window()) : nullptr;
}

int visibleDocumentWindowCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMRWindow *>(widget) && widget->isVisible())
            ++count;
    }
    return count;
}

} // namespace

AppVLDelegate::AppVLDelegate(QApplication &app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
}

AppVLDelegate::~AppVLDelegate()
{
    m_app.removeEventFilter(this);
    // The windows go before the objects they use (external folders, controller, documents).
    std::vector<QPointer<QMRBaseWindowController>> controllers;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMRWindow *>(widget); window && window->controller())
            controllers.emplace_back(window->controller());
    }
    for (const QPointer<QMRBaseWindowController> &controller : controllers)
        delete controller.data();
    unwireDocumentServices();
    DocumentHooks &hooks = DocumentHooks::shared();
    hooks.makeWindowController = nullptr;
    hooks.openLibraryDocumentWithURL = nullptr;
    hooks.externalSourceFolders = nullptr;
    hooks.addExternalRecentDocument = nullptr;
    hooks.updateLibraryCategoryWithAllCats = nullptr;
    if (m_documents && &DocumentController::shared() == m_documents.get())
        DocumentController::setShared(nullptr);
    // The library's sync engine keeps using the cloud database and the reachability monitor until
    // the process ends; they are left for the process's end to reclaim.
    m_cloudObservers.clear();
    (void)m_cloudDatabase.release();
    (void)m_reachability.release();
    if (m_helper && QMRZNHelper::shared() == m_helper.get())
        QMRZNHelper::setShared(nullptr);
}

namespace {

QList<std::pair<qint64, QString>> &earlySteps()
{
    static QList<std::pair<qint64, QString>> steps;
    return steps;
}

} // namespace

void AppVLDelegate::noteEarlyStep(const QString &step)
{
    static const bool withTimes = qEnvironmentVariableIntValue("VELTO_STARTUP_TRACE_TIMES") == 1;
    if (!withTimes)
        return;
    const qint64 at = QMRZNHelper::monotonicMilliseconds();
    earlySteps().append({at, step});
    // The processor time used before main() is what loading the libraries cost.
    if (step == QLatin1String("main"))
        earlySteps().append({at, QStringLiteral("cpu %1 main").arg(QMRZNHelper::processCpuMilliseconds())});
}

int AppVLDelegate::start()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velto, a Markdown editor."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files, folders or URLs to open."),
                                 QStringLiteral("[FILE|URL...]"));
    noteEarlyStep(QStringLiteral("start"));
    parser.process(m_app);
    const QDir cwd = QDir::current();
    for (const QString &argument : parser.positionalArguments()) {
        const QUrl url(argument);
        if (url.isLocalFile())
            m_files << QDir::cleanPath(url.toLocalFile());
        else if (url.scheme().size() > 1 && !QFileInfo::exists(cwd.absoluteFilePath(argument)))
            m_urls << argument;
        else
            m_files << QDir::cleanPath(cwd.absoluteFilePath(argument));
    }

    // One instance per profile: a second `velto` hands its request to the first and ends.
    QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    m_instance = std::make_unique<SingleInstance>(velto::platform::UserDefaults::standardFilePath());
    QString error;
    switch (m_instance->start({m_files, m_urls, token}, &error)) {
    case SingleInstance::Role::Forwarded:
        return 0;
    case SingleInstance::Role::Failed:
        std::fprintf(stderr, "velto: %s\n", qPrintable(error));
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }
    connect(m_instance.get(), &SingleInstance::messageReceived, this, &AppVLDelegate::openRequest);
    noteEarlyStep(QStringLiteral("singleInstance"));

    // Interface texts: the key table comes first, so keys show their English text.
    m_translator = std::make_unique<AppTranslator>();
    if (m_translator->loadTable(QDir(QMRData::resourceFolderPath()).filePath(QStringLiteral("texts/en.json"))))
        QCoreApplication::installTranslator(m_translator.get());

    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QColor window = m_app.palette().color(QPalette::Window);
    m_initialPaletteDark = window.lightness() < 128;
    m_exitAfterFirstPaint = qEnvironmentVariable("VELTO_EXIT_AFTER_FIRST_PAINT") == QLatin1String("1");

    noteEarlyStep(QStringLiteral("texts"));
    MyPreferences &prfs = MyPreferences::sharedInstance();
    // What the library window waits for starts now, beside the set-up below, when that window
    // comes first. The first-run wizard needs neither and would only share the cores with it:
    // then it starts once the wizard has painted (eventFilter).
    if (prfs.isFirstLanchV4())
        velto::platform::warmUpSharedDataInBackground();
    noteEarlyStep(QStringLiteral("preferences"));
    m_documents = std::make_unique<QMRDocumentController>(&QMRLibraryHelper::shared());
    DocumentController::setShared(m_documents.get());
    m_windows = std::make_unique<AppQtWindows>(*m_documents);
    noteEarlyStep(QStringLiteral("documentsAndWindows"));
    m_helper = std::make_unique<QMRZNHelper>(QMRZNHelper::Environment{
        prfs, velto::platform::NotificationCenter::defaultCenter(), velto::platform::TimerDriver::mainLoop(), *m_windows,
        QMRLibraryHelper::shared(), QMRData::applicationSupportDirURL().toLocalFile()});
    const QString traceFile = qEnvironmentVariable("VELTO_STARTUP_TRACE");
    if (!traceFile.isEmpty())
        m_helper->setTraceFile(traceFile);
    for (const auto &[at, step] : std::as_const(earlySteps()))
        m_helper->traceTime(step, at);
    earlySteps().clear();
    m_helper->traceTime(QStringLiteral("helper.made"));

    // Connected before the services are wired: the quit's full save runs before the shared web
    // view pool, which also follows aboutToQuit, lets its views go.
    connect(&m_app, &QCoreApplication::aboutToQuit, this, &AppVLDelegate::applicationWillTerminate);
    m_helper->traceTime(QStringLiteral("wire.start"));
    wireServices();
    m_helper->traceTime(QStringLiteral("wire.services"));
    wireWindows();
    m_helper->traceTime(QStringLiteral("wire.windows"));
    wireMainMenu();
    m_helper->traceTime(QStringLiteral("wire.mainMenu"));
    wireQuickNote();
    wireDocumentServices();
    m_helper->traceTime(QStringLiteral("wire.documentServices"));
    wirePreferences();
    m_helper->traceTime(QStringLiteral("wire.preferences"));
    applicationWillFinishLaunching();
    // Did-finish-launching is the event loop's first piece of work.
    Dispatch::mainAsync([this] { applicationDidFinishLaunching(); });
    return -1;
}

void AppVLDelegate::applicationWillFinishLaunching()
{
    QMRZNHelper::setShared(m_helper.get());
    m_helper->applicationWillFinishLaunching();
    m_app.installEventFilter(this);
    installSignalHandlers();
    connect(&m_app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { applicationWillTerminate(); });
    connect(&m_app, &QGuiApplication::applicationStateChanged, this, &AppVLDelegate::applicationStateChanged);
    watchSystemAppearance();
}

void AppVLDelegate::applicationDidFinishLaunching()
{
    // Cloud pushes reach the controller through the cloud database's notifications (wireCloud).
    wireCloud();
    m_helper->traceStep(QStringLiteral("didFinish.1 pushNotifications"));
    QMRZNDocumentWatcher::sharedWatcher().startWatching();
    m_helper->traceStep(QStringLiteral("didFinish.2 documentWatcher"));
    QMRPlatform::addSDImageEncoderSupport();
    m_helper->traceStep(QStringLiteral("didFinish.3 imageCoders"));
    m_helper->applicationDidFinishLaunching();
    MyPreferences::reviewAddUserOpenAppCount(m_helper->prfs());
    m_helper->traceStep(QStringLiteral("didFinish.15 countLaunch"));
    m_launched = true;
    if (!m_files.isEmpty() || !m_urls.isEmpty())
        openRequest({m_files, m_urls, {}});
}

void AppVLDelegate::applicationWillTerminate()
{
    if (!m_helper || m_terminated)
        return;
    m_terminated = true;
    m_helper->applicationWillTerminate();
    QMRLibraryHelper::shared().clearMyResources();
}

void AppVLDelegate::quitApplication()
{
    // The full save runs while the windows are open: quitting closes them.
    applicationWillTerminate();
    QCoreApplication::quit();
}

void AppVLDelegate::applicationStateChanged(Qt::ApplicationState state)
{
    if (!m_helper)
        return;
    if (state == Qt::ApplicationActive) {
        if (!m_active) {
            m_active = true;
            m_helper->applicationWillBecomeActive();
            m_helper->applicationDidBecomeActive();
        }
        return;
    }
    // Ctrl cannot be followed while another application has the keyboard.
    m_helper->clearCommandKeyDown();
    if (m_active) {
        m_active = false;
        m_helper->applicationDidResignActive();
    }
}

void AppVLDelegate::openRequest(const SingleInstance::Message &message)
{
    if (!m_helper)
        return;
    if (!message.files.isEmpty())
        m_helper->applicationOpenFiles(message.files);
    for (const QString &url : message.urls)
        m_helper->handleURLEvent(url);
    if (message.isEmpty() && m_launched)
        m_helper->applicationShouldHandleReopen(visibleDocumentWindowCount() > 0);
    if (!message.activationToken.isEmpty()) {
        // The launcher's token lets this instance take the focus (Wayland reads it on activation).
        qputenv("XDG_ACTIVATION_TOKEN", message.activationToken.toUtf8());
    }
    QTimer::singleShot(QMRZNHelper::kLongWaitMs + 100, this, [] {
        QWidget *front = QApplication::activeWindow();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!front && qobject_cast<QMRWindow *>(widget) && widget->isVisible())
                front = widget;
        }
        if (!front)
            return;
        front->raise();
        front->activateWindow();
        if (!front->isActiveWindow())
            QApplication::alert(front);
    });
}

bool AppVLDelegate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Each key event reaches the window first: follow it there only, once.
        if (!watched->isWindowType() || !m_helper)
            break;
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = modifiersAfter(key);
        const bool flagsChanged = key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift
                                  || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta;
        // A key down and a change of the held modifiers may start "Ctrl alone"; a key up and a
        // change of the modifiers may end it.
        if (event->type() == QEvent::KeyPress || flagsChanged)
            m_helper->commandKeyPressed(mods);
        if (event->type() == QEvent::KeyRelease || flagsChanged)
            m_helper->commandKeyReleased(mods);
        if (event->type() != QEvent::KeyPress)
            break;
        if (key->key() == Qt::Key_W && (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
            QMRWindow *window = qobject_cast<QMRWindow *>(QApplication::activeWindow());
            if (window && window->controller()) {
                // Ctrl+W closes the current tab (the window with its last tab); Ctrl+Shift+W the window.
                if (mods == Qt::ControlModifier)
                    window->controller()->closeCurrentTab(nullptr);
                else
                    window->controller()->performClose(Qt::NoModifier);
                return true;
            }
        }
        break;
    }
    case QEvent::Show:
        // Every document window shows the shared main menu.
        if (auto *window = qobject_cast<QMRWindow *>(watched); window && m_mainMenu)
            m_mainMenu->attachToWindow(window);
        break;
    case QEvent::WindowActivate:
        if (auto *window = qobject_cast<QMRWindow *>(watched); window && m_windows)
            m_windows->noteWindowActivated(window->controller());
        break;
    case QEvent::Close:
        if (auto *window = qobject_cast<QMRWindow *>(watched)) {
            lastDocumentWindowWillClose(window);
            QTimer::singleShot(0, this, [this, controller = QPointer<QMRBaseWindowController>(window->controller())] {
                if (!controller || !controller->window() || !controller->window()->isVisible())
                    m_windows->noteWindowClosed(controller);
            });
        }
        break;
    case QEvent::Paint:
        if (!m_warmUpAsked && watched->isWidgetType()) {
            // Started once, when the first window has painted at the latest (see start()).
            m_warmUpAsked = true;
            QTimer::singleShot(0, this, [] { velto::platform::warmUpSharedDataInBackground(); });
        }
        if (!m_sharedOpenGLContextAsked && documentWindowOf(watched)) {
            // The web views' shared context loads the graphics driver: once a document window
            // has painted (the first-run wizard, which shows none, stays responsive meanwhile;
            // a web view made earlier asks for the context itself).
            m_sharedOpenGLContextAsked = true;
            QTimer::singleShot(0, this, [] { velto::platform::ensureSharedOpenGLContext(); });
        }
        if (m_exitAfterFirstPaint && !m_firstPaintSeen && documentWindowOf(watched)) {
            m_firstPaintSeen = true;
            if (m_helper)
                m_helper->traceStep(QStringLiteral("firstPaint"));
            QTimer::singleShot(0, &m_app, &QCoreApplication::quit);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AppVLDelegate::lastDocumentWindowWillClose(QWidget *window)
{
    if (!m_helper || m_helper->isTerminated() || !window->isVisible() || visibleDocumentWindowCount() != 1)
        return;
    // Saved while the window is still open, so the next start brings it back.
    m_helper->saveStateBeforeLastWindowCloses();
    QTimer::singleShot(0, this, [this] {
        if (visibleDocumentWindowCount() == 0 && !m_helper->prfs().isEnableV4DailyQuickNote())
            quitApplication();
    });
}

void AppVLDelegate::installSignalHandlers()
{
    if (g_signalFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalFds[1], &byte, 1);
        quitApplication();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void AppVLDelegate::watchSystemAppearance()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                    SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
}

void AppVLDelegate::portalSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &)
{
    if (nameSpace == kAppearanceNamespace && key == kColorSchemeKey && m_helper)
        m_helper->globalDarkModeDidChangeNotification();
}

bool AppVLDelegate::systemIsDark() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
        call << kAppearanceNamespace << kColorSchemeKey;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            QVariant value = reply.arguments().constFirst();
            // The value arrives wrapped in one or two variants.
            while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
                value = value.value<QDBusVariant>().variant();
            bool ok = false;
            const uint scheme = value.toUInt(&ok);
            if (ok)
                return scheme == 1; // 1 prefers dark, 2 prefers light, 0 no preference
        }
    }
    return m_initialPaletteDark;
}
