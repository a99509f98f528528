#include "app/AppVLDelegate.h"
#include "platform/HeapPages.h"
#include "platform/UrlSchemes.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::keepFreedHeapForReuse();
    AppVLDelegate::noteEarlyStep(QStringLiteral("main"));
    // Both must precede the application object: WebEngine reads scheme declarations at start-up,
    // and web views in several windows share one OpenGL context.
    velto::platform::registerApplicationUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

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
