#include "app/firstrun/FirstRunWindows.h"

#include "app/firstrun/QMRFirstRunLibUpdateWindowController.h"
#include "app/firstrun/QMRFirstRunWindowController.h"

#include "app/QMRZNHelper.h"
#include "platform/FirstPaint.h"

#include <QDir>
#include <QTimer>

#include <QPointer>

#include <memory>

std::function<bool(const QUrl &)> makeShowFirstRunWindowHook(FirstRunEnvironment environment)
{
    auto firstRunWC = std::make_shared<std::unique_ptr<QWidget>>();
    return [environment = std::move(environment), firstRunWC](const QUrl &previousLibrary) {
        std::unique_ptr<QWidget> window;
        if (!previousLibrary.isEmpty()) {
            auto update = std::make_unique<QMRFirstRunLibUpdateWindowController>(environment);
            if (!update->libURL().isEmpty())
                window = std::move(update);
        }
        if (!window)
            window = std::make_unique<QMRFirstRunWindowController>(environment);
        *firstRunWC = std::move(window);
        environment.helper.traceStep(QStringLiteral("firstRun %1").arg((*firstRunWC)->objectName()));
        // Scripted checks: VELTO_FIRST_RUN_FOLDER names the folder the wizard takes before it
        // finishes on its own, as a user choosing that folder would. It does so once the wizard
        // has painted, so a launch trace holds the moment the user first sees it.
        const QString scripted = qEnvironmentVariable("VELTO_FIRST_RUN_FOLDER");
        auto *wizard = qobject_cast<QMRFirstRunWindowController *>(firstRunWC->get());
        auto finishScripted = [wizard = QPointer<QMRFirstRunWindowController>(wizard), scripted,
                               &helper = environment.helper] {
            if (!wizard || wizard->isFinished())
                return;
            QDir().mkpath(scripted);
            wizard->setupNewLibraryLocationWithURL(QUrl::fromLocalFile(QDir(scripted).absolutePath()));
            wizard->nextStepAction();
            helper.traceStep(QStringLiteral("firstRun finished %1").arg(wizard->isFinished()));
        };
        velto::platform::whenFirstPainted(firstRunWC->get(), [&helper = environment.helper, wizard, scripted,
                                                              finishScripted] {
            helper.traceStep(QStringLiteral("firstRun painted"));
            if (wizard && !scripted.isEmpty())
                QTimer::singleShot(0, wizard, finishScripted);
        });
        (*firstRunWC)->show();
        (*firstRunWC)->raise();
        (*firstRunWC)->activateWindow();
        // A platform that never paints the wizard (a hidden screen) still lets a script go on.
        if (wizard && !scripted.isEmpty())
            QTimer::singleShot(3000, wizard, finishScripted);
        return true;
    };
}
