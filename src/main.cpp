#include "app/AppVLDelegate.h"
#include "platform/HeapPages.h"
#include "platform/ProcessPriority.h"
#include "platform/SessionBusAddress.h"
#include "platform/SharedOpenGLContext.h"
#include "platform/UrlSchemes.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::restoreTunablesForChildren();
    velto::platform::keepFreedHeapForReuse();
    // The main thread's work comes in short steps the user waits for: on a busy machine it gets a
    // core sooner in short slices (threads it starts keep the system's).
    velto::platform::runThisThreadInShortSlices();
    AppVLDelegate::noteEarlyStep(QStringLiteral("main"));
    // WebEngine reads scheme declarations at start-up: they precede the application object. The
    // OpenGL context that web views share is made after the first window paints (see
    // SharedOpenGLContext.h), not with the application object.
    velto::platform::registerApplicationUrlSchemes();
    velto::platform::holdSharedOpenGLContextForLater();
    velto::platform::skipSessionBusLaunchWithoutLauncher();

    QApplication app(argc, argv);
    AppVLDelegate::noteEarlyStep(QStringLiteral("application"));
    QApplication::setApplicationName(QStringLiteral("Velto"));
    QApplication::setOrganizationName(QStringLiteral("Velto"));
    QApplication::setApplicationVersion(QStringLiteral(VELTO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("velto"));

    AppVLDelegate delegate(app);
    if (const int done = delegate.start(); done >= 0)
        return done;
    return QApplication::exec();
}
