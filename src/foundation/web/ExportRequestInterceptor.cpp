/*
 * Sorts an export page's requests by scheme and resource type, and blocks those that fail the test
 * before they are sent.
 */
#include "foundation/web/ExportRequestInterceptor.h"

#include "platform/UrlSchemes.h"

ExportRequestInterceptor::ExportRequestInterceptor(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

bool ExportRequestInterceptor::isRequestAllowed(const QUrl &url, QWebEngineUrlRequestInfo::ResourceType type)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(velto::platform::kExportPageScheme)
        || scheme == QLatin1String(velto::platform::kLocalFileScheme) || scheme == QLatin1String("data")
        || scheme == QLatin1String("blob") || scheme == QLatin1String("about"))
        return true;
    // The type decides here: an https picture passes, while the same address asked for as a frame
    // is refused, which is how the loader's subframe check turns remote frames away.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return type == QWebEngineUrlRequestInfo::ResourceTypeImage
            || type == QWebEngineUrlRequestInfo::ResourceTypeFontResource;
    return false;
}

void ExportRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (!isRequestAllowed(info.requestUrl(), info.resourceType()))
        info.block(true);
}
