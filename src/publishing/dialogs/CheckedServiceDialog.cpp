/*
 * Shared behaviour of the dialogs that test a secret with one request before they store it. A
 * derived dialog clears its address with mayUse(), hands the request to sendCheck(), and calls
 * addCheckedService() from the reply if the answer is good. The link between these steps is
 * m_request: it points to a context object while a check runs, isChecking() reads it, and Cancel
 * deletes it. The secret is stored before the record is added, so a keychain refusal leaves the
 * list as it was.
 */
#include "publishing/dialogs/CheckedServiceDialog.h"

#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

using velto::platform::localizedString;

// Only Cancel is connected here; a derived class connects okButton to its own handler and places
// buttonRow() in its layout.
CheckedServiceDialog::CheckedServiceDialog(const QString &name, const QString &insecureQuestion, QWidget *parent)
    : QDialog(parent), m_insecureQuestion(insecureQuestion)
{
    setObjectName(name);
    setWindowModality(Qt::WindowModal);
    okButton = new QPushButton(localizedString("Publish/tranOK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(localizedString("Publish/tranCancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    publishProgressIndicator = new QProgressBar(this);
    // A range of 0 to 0 makes the bar show endless motion, as the progress of one request is
    // unknown.
    publishProgressIndicator->setRange(0, 0);
    publishProgressIndicator->setMaximumWidth(60);
    publishProgressIndicator->hide();
    connect(cancelButton, &QPushButton::clicked, this, &CheckedServiceDialog::btnCancelAction);
}

QHBoxLayout *CheckedServiceDialog::buttonRow()
{
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(publishProgressIndicator);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    return buttons;
}

// Cancel stays enabled in spite of the name, since it is the way to abandon a check that is
// running.
void CheckedServiceDialog::disableCancelAndOKButton()
{
    publishProgressIndicator->show();
    okButton->setEnabled(false);
}

void CheckedServiceDialog::enableCancelAndOKButton()
{
    publishProgressIndicator->hide();
    cancelButton->setEnabled(true);
    okButton->setEnabled(true);
}

void CheckedServiceDialog::btnCancelAction()
{
    // Deleting the context drops the pending reply before the dialog ends, and sets the QPointer
    // to null. With no check running this deletes null, which does nothing.
    delete m_request.data();
    enableCancelAndOKButton();
    done(0);
}

// `url` decides and `typed` is only shown in the question. An https address sets `insecure` to
// false and passes unasked; http to a host that is not loopback sets it to true and passes only on
// consent, so the caller can copy the flag into its request.
bool CheckedServiceDialog::mayUse(const QUrl &url, const QUrl &typed, bool *insecure)
{
    *insecure = url.scheme() == u"http" && !velto::platform::HttpClient::isLoopbackHost(url.host());
    return !*insecure || confirmInsecureAddress(typed);
}

void CheckedServiceDialog::sendCheck(const velto::platform::HttpRequest &request,
                                     std::function<void(const QJsonDocument &, const std::optional<velto::platform::HttpError> &)> done)
{
    disableCancelAndOKButton();
    // A child of the dialog, so a check also ends when the dialog is destroyed.
    auto *context = new QObject(this);
    m_request = context;
    velto::platform::HttpClient::shared().sendJson(
        request, context,
        [this, context, done = std::move(done)](const QJsonDocument &json, const velto::platform::HttpResponse &,
                                                const std::optional<velto::platform::HttpError> &failure) {
            // Deletion is deferred because this callback is still running on behalf of the
            // context. The pointer is cleared by hand so that isChecking() is already false, and
            // the buttons usable, when `done` runs; `done` comes last as it may end the dialog.
            context->deleteLater();
            m_request.clear();
            enableCancelAndOKButton();
            done(json, failure);
        });
}

void CheckedServiceDialog::addCheckedService(const QMRPublishingServiceItemPtr &item, const QString &secret, const QString &storeFailed)
{
    const auto stored = item->setSecret(secret);
    if (stored.error != velto::platform::KeychainResult::Error::None) {
        alertWithMessage(storeFailed.arg(stored.message));
        // The dialog stays open with its input, so the user can try again.
        return;
    }
    if (m_manager) {
        if (const auto added = m_manager->addServiceItem(item); !added)
            alertWithMessage(added.error());
    }
    done(1);
    velto::platform::NotificationCenter::defaultCenter().post(kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr, {});
}

void CheckedServiceDialog::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

// Blocks until answered; anything but Yes counts as a refusal.
bool CheckedServiceDialog::confirmInsecureAddress(const QUrl &address)
{
    return QMessageBox::question(this, localizedString("Insecure connection"), m_insecureQuestion.arg(address.toString())) ==
           QMessageBox::Yes;
}
