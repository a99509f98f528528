#pragma once

#include <functional>

// Services of the application that an external-folders window calls; the application registers
// them at start-up. Unset services do nothing.
//
// Main thread only.
class ExternalWindowServices
{
public:
    static ExternalWindowServices &shared();

    // Brings up the library window (the sidebar's library button).
    std::function<void()> showLibraryModeAction;
};
