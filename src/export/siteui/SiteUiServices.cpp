#include "export/siteui/SiteUiServices.h"

#include "platform/Desktop.h"

SiteUiServices &SiteUiServices::shared()
{
    static SiteUiServices services;
    return services;
}

bool SiteUiServices::openUrlOrDesktop(const QUrl &url) const
{
    return openUrl ? openUrl(url) : bool(velto::platform::Desktop::openUrl(url));
}

bool SiteUiServices::revealOrDesktop(const QString &path) const
{
    return revealInFileManager ? revealInFileManager(path) : bool(velto::platform::Desktop::revealInFileManager(path));
}
