/*
 * Gives the site panes one process-wide set of application hooks, lets the desktop calls fall back
 * to the platform when a hook is unset, and shows the shared error alert.
 */
#include "export/siteui/SiteUiServices.h"

#include "platform/Desktop.h"
#include "platform/Localization.h"

#include <QMessageBox>

SiteUiServices &SiteUiServices::shared()
{
    static SiteUiServices services;
    return services;
}

bool SiteUiServices::openUrlOrDesktop(const QUrl &url) const
{
    // A set hook decides alone: its false is returned as it is, with no second try on the desktop.
    return openUrl ? openUrl(url) : bool(velto::platform::Desktop::openUrl(url));
}

bool SiteUiServices::revealOrDesktop(const QString &path) const
{
    return revealInFileManager ? revealInFileManager(path) : bool(velto::platform::Desktop::revealInFileManager(path));
}

void SiteUiServices::alertWithMessage(QWidget *parent, const QString &message)
{
    using velto::platform::localizedString;
    QMessageBox box(QMessageBox::Warning, localizedString("Error:"), localizedString("Error:"), QMessageBox::NoButton,
                    parent);
    box.setInformativeText(message);
    box.addButton(localizedString("OK"), QMessageBox::AcceptRole);
    box.exec();
}
