#include "platform/UrlSchemes.h"

#include <QWebEngineUrlScheme>

namespace velto::platform {

void registerApplicationUrlSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    QWebEngineUrlScheme scheme(kLocalFileScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Preview pages are loaded from local HTML and fetch images, style sheets and scripts through
    // this scheme; they must be allowed to, and the scheme must count as secure so pages loaded
    // over it may use the page APIs that need a secure context. It serves local files, so it is a
    // local scheme: pages from the network may not reach it, local pages (file:) may.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed
                    | QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace velto::platform
