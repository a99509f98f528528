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
    // Preview pages are loaded with a base address in this scheme and fetch images, style sheets
    // and scripts through it; it counts as secure so those pages may use the page APIs that need a
    // secure context. It is deliberately not a "local" scheme: a local scheme's pages may load
    // file: addresses, which would let a document's raw HTML read any file past the handler's
    // checks. So every local file a preview shows comes through the handler.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                    | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);

    // The export sheets' pages: secure like the preview's, never local (no file: access); pages
    // of any size come through it, which a page loaded with setHtml (a 2 MB limit) could not.
    QWebEngineUrlScheme exportScheme(kExportPageScheme);
    exportScheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    exportScheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(exportScheme);
    QWebEngineUrlScheme applicationScheme(kApplicationScheme);
    // Path syntax: Chromium keeps such an address as written ("rirozovu://callback?code=…" gains no "/").
    applicationScheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(applicationScheme);
}

} // namespace velto::platform
