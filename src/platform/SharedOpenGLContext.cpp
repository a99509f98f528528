#include "platform/SharedOpenGLContext.h"

#include <QCoreApplication>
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

void ensureSharedOpenGLContext()
{
    static bool tried = false;
    if (tried || QOpenGLContext::globalShareContext())
        return;
    tried = true;
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        delete context;
        return;
    }
    g_context = context;
    qt_gl_set_global_share_context(context);
    // The views that make their own contexts look for the attribute to share with this one.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // After the web engine and the windows have gone, with the application object.
    qAddPostRoutine(deleteSharedContext);
}

} // namespace velto::platform
