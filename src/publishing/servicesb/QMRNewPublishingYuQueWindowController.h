#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QLabel;
class QLineEdit;
class QMRPublishingServiceManager;
class QProgressBar;
class QPushButton;

// Adds a Yuque account (type 23) from a personal token: the token, sent as typed, must name a user
// at "api/v2/user" of the public Yuque site or of the Yuque address typed. The record (exNum1 0:
// added by token) is appended to the service list, the token stored in the keychain as typed, and
// kQMRNeedUpdatePreferencesPublishServicesNotification posted.
//
// Before the token goes to a plain-http address that is not this machine the user is asked once.
// Cancel ends the dialog and drops the check under way: a late answer adds nothing. The dialog only
// adds services. Main thread only.
class QMRNewPublishingYuQueWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingYuQueWindowController(QWidget *parent = nullptr);

    void setServiceManager(QMRPublishingServiceManager *manager) { m_manager = manager; }
    void clearServiceData();
    void btnOKAction();
    void btnCancelAction();
    bool isChecking() const { return !m_request.isNull(); }

    QLineEdit *tbPublishToken = nullptr;
    QLineEdit *tbYuqueURL = nullptr;
    QLabel *lbNote = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    // Asks whether the token may go over plain http to `address`.
    virtual bool confirmInsecureAddress(const QUrl &address);

private:
    void disableCancelAndOKButton();
    void enableCancelAndOKButton();

    QMRPublishingServiceManager *m_manager = nullptr;
    // The context of the check under way; deleting it cancels the request.
    QPointer<QObject> m_request;
};
