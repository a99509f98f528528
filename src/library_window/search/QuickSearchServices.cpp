/*
 * Keeps one process-wide set of hooks, empty until registered.
 */
#include "library_window/search/QuickSearchServices.h"

QuickSearchServices &QuickSearchServices::shared()
{
    static QuickSearchServices services;
    return services;
}
