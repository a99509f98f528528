/*
 * Serves links, media exports, update checks and the About and help windows for the application
 * controller. install() plugs the wake watcher and the launch's update step into hooks that others
 * call later. The update checker and both windows are made on first use and then reused. The
 * automatic and the manual check share one checker and one stored time of the last check.
 */
#include "app/resources/AppResourceServices.h"

#include "app/QMRZNHelper.h"
#include "app/resources/AppVersion.h"
#include "app/resources/AppWakeScreenCoordinator.h"
#include "app/resources/QMRAbout.h"
#include "app/resources/QMRDocumentMediaExport.h"
#include "app/resources/QMRHelpWindowController.h"
#include "app/resources/QMRInnerLinkHandler.h"
#include "app/resources/UpdateChecker.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "window/WindowServices.h"

#include <QDateTime>

namespace {

constexpr double kAutomaticCheckIntervalSeconds = 24 * 60 * 60;

} // namespace

AppResourceServices::AppResourceServices(QMRZNHelper &helper)
    : m_helper(helper)
{
}

AppResourceServices::~AppResourceServices()
{
    // The windows are made without a parent, so they are deleted here. The guarded pointers are
    // null if a window was never made or has already gone, and deleting null does nothing.
    delete m_aboutWC.data();
    delete m_helpWC.data();
}

void AppResourceServices::install()
{
    // The factory captures nothing and so does not depend on this object. The updater hook below
    // captures it, so this object must still exist when the launch runs that step.
    WindowServices::shared().setWakeScreenCoordinatorFactory(
        [](QWidget *window, WakeScreenCoordinator::SettledBlock block) -> std::unique_ptr<WakeScreenCoordinator> {
            return AppWakeScreenCoordinator::makeForWindow(window, std::move(block));
        });
    m_helper.hooks().startUpdater = [this] { startUpdater(); };
}

bool AppResourceServices::openInnerClickURL(const QUrl &url, AppDocumentWindow *windowController)
{
    // A handler is made for each click and lasts only for the call.
    QMRInnerLinkHandler handler(QMRInnerLinkHandler::defaultEnvironment(m_helper.windowSystem()));
    return handler.openInnerClickURL(url, windowController);
}

void AppResourceServices::exportTheDocumentMedia(const QMRDBArticle &art, const QUrl &saveURL)
{
    QMRDocumentMediaExport::forMainLibrary().exportTheDocumentMedia(art, saveURL);
}

UpdateChecker *AppResourceServices::updater()
{
    if (!m_updater)
        m_updater = std::make_unique<UpdateChecker>(appShortVersionString(), appBuildVersionString());
    return m_updater.get();
}

void AppResourceServices::startUpdater()
{
    // The checker is made even when automatic checks are off.
    UpdateChecker *checker = updater();
    MyPreferences &prfs = m_helper.prfs();
    if (!prfs.isAutoCheckForUpdates())
        return;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    // A last check 3600 seconds ago is below 86400, so this launch skips the check; one 90000
    // seconds ago lets it run.
    if (now - prfs.lastCheckForUpdateNumber() < kAutomaticCheckIntervalSeconds)
        return;
    // Stored before the answer arrives, so a check that fails also waits a day for the next
    // automatic try.
    prfs.setLastCheckForUpdateNumber(now);
    checker->setFeedURL(UpdateChecker::feedURLWithStamp(QUrl(prfs.updateFeedURL()), QMRCommon::nowDateUUID()));
    // A check of its own accord speaks only when there is something new.
    checker->checkForUpdates([](const UpdateChecker::Outcome &outcome) {
        if (outcome.result == UpdateChecker::Result::NewerVersion)
            UpdateChecker::showOutcome(outcome, nullptr);
    });
}

void AppResourceServices::checkForUpdatesNowAction(QWidget *sender)
{
    m_helper.saveAllAppStateToDisk();
    MyPreferences &prfs = m_helper.prfs();
    // A manual check ignores the interval but restarts it, which puts off the next automatic
    // check.
    prfs.setLastCheckForUpdateNumber(double(QDateTime::currentSecsSinceEpoch()));
    updater()->checkForUpdatesNow(QUrl(prfs.updateFeedURL()), QMRCommon::nowDateUUID(), sender ? sender->window() : nullptr);
}

QMRAbout *AppResourceServices::aboutWC() const
{
    // Null until the About window has first been shown.
    return m_aboutWC.data();
}

QMRHelpWindowController *AppResourceServices::helpWC() const
{
    return m_helpWC.data();
}

void AppResourceServices::showAboutVelto()
{
    // Also makes a new window if the earlier one has been deleted.
    if (!m_aboutWC)
        m_aboutWC = new QMRAbout();
    m_aboutWC->show();
    m_aboutWC->raise();
    m_aboutWC->activateWindow();
}

void AppResourceServices::showHelpDocument(const QString &fileName)
{
    if (!m_helpWC)
        m_helpWC = new QMRHelpWindowController();
    m_helpWC->show();
    m_helpWC->raise();
    m_helpWC->activateWindow();
    // An empty name stands for the usage page. The page is loaded on every call, so a window that
    // is already open changes to the page asked for.
    m_helpWC->helpDocumentLoadHelpDocByFileName(fileName.isEmpty() ? QMRHelpWindowController::usageFileName() : fileName);
}
