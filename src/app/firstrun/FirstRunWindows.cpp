#include "app/firstrun/FirstRunWindows.h"

#include "app/firstrun/QMRFirstRunLibUpdateWindowController.h"
#include "app/firstrun/QMRFirstRunWindowController.h"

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
        (*firstRunWC)->show();
        (*firstRunWC)->raise();
        (*firstRunWC)->activateWindow();
        return true;
    };
}
