/*
 * Holds the default address of each sign-in provider and builds request URLs from them. Flows call
 * url(), which makes sure the defaults are registered and leaves the lookup and joining to
 * publishing_hosts.
 */
#include "publishing/signin/SignInHosts.h"

#include "platform/ServiceHosts.h"
#include "publishing/services/PublishingHosts.h"

#include <mutex>

namespace signin_hosts {

void registerDefaults()
{
    // The flag lets any number of callers, on any thread, ask for registration while the list runs
    // a single time; late callers wait until it is complete.
    static std::once_flag once;
    std::call_once(once, [] {
        auto &hosts = velto::platform::ServiceHosts::shared();
        hosts.registerDefault(kWordpressCom, QStringLiteral("https://public-api.wordpress.com"));
        hosts.registerDefault(kGoogleAccounts, QStringLiteral("https://accounts.google.com"));
        hosts.registerDefault(kGoogleApis, QStringLiteral("https://www.googleapis.com"));
        hosts.registerDefault(kGooglePhotos, QStringLiteral("https://photoslibrary.googleapis.com"));
        hosts.registerDefault(kYuque, QStringLiteral("https://www.yuque.com"));
        hosts.registerDefault(kTumblr, QStringLiteral("https://api.tumblr.com"));
        hosts.registerDefault(kTumblrWww, QStringLiteral("https://www.tumblr.com"));
        hosts.registerDefault(kEvernote, QStringLiteral("https://www.evernote.com"));
        hosts.registerDefault(kYinxiang, QStringLiteral("https://app.yinxiang.com"));
        hosts.registerDefault(kImgurApi, QStringLiteral("https://api.imgur.com"));
        hosts.registerDefault(kSee, QStringLiteral("https://s.ee"));
    });
}

std::optional<QUrl> url(const QString &provider, const QString &path, QString *error)
{
    // Registering here, before the lookup, spares callers a set-up call of their own.
    registerDefaults();
    return publishing_hosts::url(provider, path, error);
}

} // namespace signin_hosts
