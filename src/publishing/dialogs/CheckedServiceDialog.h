#pragma once

#include "platform/HttpClient.h"
#include "publishing/services/QMRPublishingServiceItem.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>

class QHBoxLayout;
class QMRPublishingServiceManager;
class QProgressBar;
class QPushButton;

// The frame of the dialogs that prove a service's secret with one request and then add the service
// themselves (Ghost, Yuque by token): OK and Cancel, a busy indicator, the check under way (Cancel
// ends the dialog and drops it, so a late answer adds nothing), the question asked before a secret
// goes to a plain-http address that is not this machine, and the adding: the secret into the
// keychain, the record into the list, the dialog ended with 1 and
// kQMRNeedUpdatePreferencesPublishServicesNotification posted. Main thread only.
class CheckedServiceDialog : public QDialog
{
    Q_OBJECT

public:
    void setServiceManager(QMRPublishingServiceManager *manager) { m_manager = manager; }
    void btnCancelAction();
    bool isChecking() const { return !m_request.isNull(); }

    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

protected:
    // `insecureQuestion` is the question about a plain-http address, "%1" standing for it.
    CheckedServiceDialog(const QString &name, const QString &insecureQuestion, QWidget *parent);

    virtual void alertWithMessage(const QString &message);
    // Asks whether the secret may go over plain http to `address`.
    virtual bool confirmInsecureAddress(const QUrl &address);

    // The busy indicator, Cancel and OK in a row.
    QHBoxLayout *buttonRow();
    // Whether the secret may go to `url` (asking about plain http); `insecure` tells whether it
    // goes unencrypted.
    bool mayUse(const QUrl &url, const QUrl &typed, bool *insecure);
    // Sends the check with the buttons disabled; `done` runs (buttons enabled) unless Cancel came first.
    void sendCheck(const velto::platform::HttpRequest &request,
                   std::function<void(const QJsonDocument &, const std::optional<velto::platform::HttpError> &)> done);
    // Stores the secret, adds the record, ends the dialog and announces it; `storeFailed` ("%1" the
    // reason) is shown when the keychain refuses, and nothing is added then.
    void addCheckedService(const QMRPublishingServiceItemPtr &item, const QString &secret, const QString &storeFailed);

private:
    void disableCancelAndOKButton();
    void enableCancelAndOKButton();

    QString m_insecureQuestion;
    QMRPublishingServiceManager *m_manager = nullptr;
    // The context of the check under way; deleting it cancels the request.
    QPointer<QObject> m_request;
};
