/*
 * Builds the one web profile that callers of shared() get, with its storage on disk and its page
 * permissions narrowed. The storage path is process-wide state read while the profile is built, so
 * it has to be set before the first shared() call. Requests for the application's own scheme that
 * reach the profile are counted and denied.
 */
#include "foundation/web/OAuthWebProfile.h"

#include "platform/UrlSchemes.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace {

QString g_storagePath;
int g_backstopRequests = 0;

// Fails every request of the application's scheme: call-backs are taken before they load, so a
// request reaching this is one that must go nowhere.
class BackstopSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        ++g_backstopRequests;
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

} // namespace

void OAuthWebProfile::setStoragePath(const QString &path)
{
    // Once the profile exists, a new path changes nothing: shared() does not read it again.
    g_storagePath = path;
}

int OAuthWebProfile::backstopRequestCount()
{
    return g_backstopRequests;
}

QWebEngineProfile *OAuthWebProfile::shared()
{
    // The initialiser runs on the first call only; later calls return the same pointer. The
    // application object must exist by then, as it becomes the profile's owner.
    static QWebEngineProfile *profile = [] {
        auto *made = new QWebEngineProfile(QStringLiteral("oauth"), QCoreApplication::instance());
        QString folder = g_storagePath;
        if (folder.isEmpty())
            folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("oauth"));
        QDir().mkpath(folder);
        made->setPersistentStoragePath(folder);
        // The cache sits inside the storage folder: a path of "/tmp/a" puts it in "/tmp/a/cache".
        made->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
        made->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        QWebEngineSettings *settings = made->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        QObject::connect(made, &QWebEngineProfile::downloadRequested, made,
                         [](QWebEngineDownloadRequest *download) { download->cancel(); });
        // Installing a handler does not hand over its ownership, so the profile is also made its
        // parent and deletes it.
        made->installUrlSchemeHandler(velto::platform::kApplicationScheme, new BackstopSchemeHandler(made));
        return made;
    }();
    return profile;
}
