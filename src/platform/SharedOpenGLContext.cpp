#include "platform/SharedOpenGLContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// QtGui's setter of the context that QOpenGLContext::globalShareContext() answers (what QtGui
// itself calls when Qt::AA_ShareOpenGLContexts is set before the application object).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace velto::platform {

namespace {

QOpenGLContext *g_context = nullptr;

void deleteSharedContext()
{
    qt_gl_set_global_share_context(nullptr);
    delete g_context;
    g_context = nullptr;
}

} // namespace

void holdSharedOpenGLContextForLater()
{
    if (g_context || QCoreApplication::instance())
        return;
    // Not made yet: the web engine's start, which runs inside the application object's
    // constructor, leaves an application-wide context it finds as it is.
    g_context = new QOpenGLContext;
    qt_gl_set_global_share_context(g_context);
}

void ensureSharedOpenGLContext()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    QOpenGLContext *context = g_context;
    if (!context) {
        if (QOpenGLContext::globalShareContext())
            return;
        context = new QOpenGLContext;
    }
    context->setScreen(QGuiApplication::primaryScreen());
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        // The held context stays set, unmade, as the web engine's own start leaves the one it
        // cannot make: the engine may already hold it.
        if (context != g_context)
            delete context;
        return;
    }
    g_context = context;
    qt_gl_set_global_share_context(context);
    // The views that make their own contexts look for the attribute to share with this one.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // After the web engine and the windows have gone, with the application object.
    qAddPostRoutine(deleteSharedContext);
}

} // namespace velto::platform
