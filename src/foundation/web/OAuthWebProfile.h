#pragma once

#include <QString>

class QWebEngineProfile;

// The web profile of the sign-in sheets: persistent (sign-ins and cookies stay across launches,
// in the folder "oauth" of the application-data folder), apart from the preview's profiles.
// It has no bridge, no user scripts and no access to local files; downloads and permission
// requests are refused. The application's own scheme is answered by a handler that fails every
// request, so a call-back address a page reaches is never handed on to the desktop.
//
// Threading: main thread.
class OAuthWebProfile
{
public:
    // The profile, made on first use.
    static QWebEngineProfile *shared();
    // Where the profile keeps its data; set before the first shared() (tests use a temporary
    // folder). Empty: the application-data folder's "oauth".
    static void setStoragePath(const QString &path);
    // Requests the backstop handler of the application's scheme failed since start.
    static int backstopRequestCount();
};
