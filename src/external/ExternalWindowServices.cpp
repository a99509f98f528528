/*
 * Keeps one services object for the process, built on first use.
 */
#include "external/ExternalWindowServices.h"

ExternalWindowServices &ExternalWindowServices::shared()
{
    static ExternalWindowServices services;
    return services;
}
