/*
 * Forwards each alert to QMRCommon, fixing the arguments that callers do not choose.
 */
#include "app/resources/QMRAppAlerts.h"

#include "foundation/helpers/QMRCommon.h"

void QMRAppAlerts::showErrorAlertWithMessage(const QString &message, QWidget *win)
{
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, win);
}

void QMRAppAlerts::showAlertWithTitle(const QString &title, const QString &message, QWidget *win,
                                      std::function<void(bool okChosen)> completion)
{
    QMRCommon::showAlertWithTitle(title, message, win, std::move(completion));
}

// The message takes the title's place and infoString the text's; no window and no completion are
// passed on.
void QMRAppAlerts::alertWithMessage(const QString &message, const QString &infoString)
{
    QMRCommon::showAlertWithTitle(message, infoString, nullptr, false, nullptr);
}
