#include "app/firstrun/FirstRunWindows.h"

#include "app/firstrun/QMRFirstRunLibUpdateWindowController.h"
#include "app/firstrun/QMRFirstRunWindowController.h"

#include "app/QMRZNHelper.h"

#include <QDir>
#include <QTimer>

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
        (*firstRunWC)->show();
        (*firstRunWC)->raise();
        (*firstRunWC)->activateWindow();
        // Scripted checks: VELTO_FIRST_RUN_FOLDER names the folder the wizard takes before it
        // finishes on its own, as a user choosing that folder would.
        const QString scripted = qEnvironmentVariable("VELTO_FIRST_RUN_FOLDER");
        auto *wizard = qobject_cast<QMRFirstRunWindowController *>(firstRunWC->get());
        if (wizard && !scripted.isEmpty()) {
            QTimer::singleShot(0, wizard, [wizard, scripted, &helper = environment.helper] {
                QDir().mkpath(scripted);
                wizard->setupNewLibraryLocationWithURL(QUrl::fromLocalFile(QDir(scripted).absolutePath()));
                wizard->nextStepAction();
                helper.traceStep(QStringLiteral("firstRun finished %1").arg(wizard->isFinished()));
            });
        }
        return true;
    };
}
