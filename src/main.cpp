#include "foundation/views/ToolbarImageResolver.h"
#include "platform/UrlSchemes.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    // Both must precede the application object: WebEngine reads scheme declarations at start-up,
    // and web views in several windows share one OpenGL context.
    velto::platform::registerApplicationUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velto"));
    QApplication::setOrganizationName(QStringLiteral("Velto"));
    QApplication::setApplicationVersion(QStringLiteral(VELTO_VERSION));
    velto::foundation::installToolbarImageResolver();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velto"));
    window.resize(1100, 720);
    window.show();
    return QApplication::exec();
}
