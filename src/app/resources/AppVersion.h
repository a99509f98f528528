#pragma once

#include <QString>

// The running build: the version users see and the build number, set by the build.
QString appShortVersionString();
QString appBuildVersionString();
