#pragma once

namespace velto::platform {

// Web views draw through OpenGL contexts that share one application-wide context. Qt makes that
// context while the application object is built when Qt::AA_ShareOpenGLContexts is set before
// it, which loads the graphics driver (on X11 its GLX driver, often with a compiler library)
// before any window can paint. The application makes it here instead, once: after its first
// window has painted, or earlier when a web engine object comes first (each of them calls this
// before it is made, as the web engine reads the context once, at its start).
// Main thread only; without OpenGL (the offscreen platform) nothing is shared, as before.
void ensureSharedOpenGLContext();

// Before the application object: the web engine's start makes the shared context inside the
// application object's constructor unless one is already set. This sets one that is not made yet
// (ensureSharedOpenGLContext makes it later), so the first window does not wait for the driver.
void holdSharedOpenGLContextForLater();

} // namespace velto::platform
