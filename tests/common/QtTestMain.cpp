// Main of every test program that needs Qt: widget and web-view tests run with no display, and
// web views run without Chromium's sandbox (tests run as root in CI, where the sandbox refuses to start).
#include "platform/UrlSchemes.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Keeps Chromium from trying the (absent) network and GPU in tests.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking", 0);

    ::testing::InitGoogleTest(&argc, argv);
    velto::platform::registerApplicationUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
