/*
 * Supplies the built-in web addresses the publishing code uses and turns a provider key plus a
 * path into a URL. The defaults live in the shared ServiceHosts registry, and url() fills it
 * before asking it, so callers need no set-up step of their own.
 */
#include "publishing/services/PublishingHosts.h"

#include "platform/ServiceHosts.h"

#include <mutex>

namespace publishing_hosts {

void registerDefaults()
{
    static std::once_flag once;
    // call_once makes a second thread wait until the first has entered the whole list, so no
    // caller looks up a half-filled registry.
    std::call_once(once, [] {
        auto &hosts = velto::platform::ServiceHosts::shared();
        hosts.registerDefault(kMedium, QStringLiteral("https://api.medium.com"));
        hosts.registerDefault(kMediumTokenHelp,
                              QStringLiteral("https://help.medium.com/hc/en-us/articles/213480228-Get-an-integration-token-for-your-writing-app"));
        hosts.registerDefault(kSSPAI, QStringLiteral("https://sspai.com"));
        hosts.registerDefault(kSSPAICdn, QStringLiteral("https://cdn.sspai.com"));
        hosts.registerDefault(kSSPAITokenPage, QStringLiteral("https://sspai.com/my/setting/token"));
        hosts.registerDefault(kQiniuUpload, QStringLiteral("https://upload.qiniup.com"));
        hosts.registerDefault(kWizNote, QStringLiteral("https://www.wiz.cn"));
        hosts.registerDefault(kWizNoteHelp, QStringLiteral("https://www.wiz.cn/manual/plus/publish-by-email.html"));
    });
}

std::optional<QUrl> url(const QString &provider, const QString &path, QString *error)
{
    registerDefaults();
    return velto::platform::ServiceHosts::shared().url(provider, path, {}, error);
}

} // namespace publishing_hosts
