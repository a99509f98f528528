// The application's standard alerts (part of QMRCommon).
#include "foundation/helpers/QMRCommon.h"
#include "platform/Localization.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

QString localized(const char *englishText)
{
    return velto::platform::localizedString(englishText);
}

QString alertTitleForType(qint64 type)
{
    switch (type) {
    case QMRCommon::AlertError:
        return localized("Error:");
    case QMRCommon::AlertInfo:
        return localized("Info:");
    default:
        return localized("Success!");
    }
}

QMessageBox *makeAlert(const QString &text, const QString &informativeText, QWidget *win)
{
    auto *alert = new QMessageBox(win);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(text);
    alert->setInformativeText(informativeText);
    // Texts are shown as written: a message that looks like markup is not rendered.
    alert->setTextFormat(Qt::PlainText);
    for (QLabel *label : alert->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    return alert;
}

// Window-modal on `win` (the call returns at once), or application-modal without a window (the
// call returns when the alert has been dismissed). `finished` runs as the alert ends, before it
// deletes itself.
void runAlert(QMessageBox *alert, QWidget *win, const std::function<void()> &finished)
{
    QObject::connect(alert, &QDialog::finished, alert, [finished](int) { finished(); });
    if (win) {
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
        return;
    }
    alert->setWindowModality(Qt::ApplicationModal);
    alert->exec();
}

} // namespace

void QMRCommon::showAlertWithMessage(const QString &message, qint64 type, QWidget *win)
{
    QMessageBox *alert = makeAlert(alertTitleForType(type), message, win);
    alert->addButton(localized("OK"), QMessageBox::AcceptRole);
    runAlert(alert, win, [] {});
}

void QMRCommon::showAlertWithTitle(const QString &title, const QString &message, QWidget *win, bool isCancelBtn,
                                   AlertCompletion completion)
{
    QMessageBox *alert = makeAlert(title, message, win);
    QPushButton *okButton = alert->addButton(localized("OK"), QMessageBox::AcceptRole);
    if (isCancelBtn)
        alert->addButton(localized("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(okButton);
    runAlert(alert, win, [alert, okButton, completion] {
        const bool okChosen = alert->clickedButton() == okButton;
        if (completion)
            completion(okChosen);
    });
}

void QMRCommon::showAlertWithTitle(const QString &title, const QString &message, QWidget *win,
                                   AlertCompletion completion)
{
    const bool withCancel = static_cast<bool>(completion);
    showAlertWithTitle(title, message, win, withCancel, std::move(completion));
}
