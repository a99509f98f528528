/*
 * Returns the version and build number compiled in as macros, or "0.0.0" and "1" without them.
 */
#include "app/resources/AppVersion.h"

#ifndef VELTO_VERSION
#define VELTO_VERSION "0.0.0"
#endif
#ifndef VELTO_BUILD_NUMBER
#define VELTO_BUILD_NUMBER "1"
#endif

QString appShortVersionString()
{
    return QStringLiteral(VELTO_VERSION);
}

QString appBuildVersionString()
{
    return QStringLiteral(VELTO_BUILD_NUMBER);
}
