#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QLabel;
class QLineEdit;
class QMRPublishingServiceManager;
class QProgressBar;
class QPushButton;

// Adds a Ghost blog (type 24): the blog's address and an Admin API key ("id:secret") are proved by
// reading the site through the Admin API; the record (named after the site, "Ghost Blog" when it
// has no title) is added to the service list, the key stored in the keychain as typed, and
// kQMRNeedUpdatePreferencesPublishServicesNotification posted.
//
// Before a token goes to a plain-http address that is not this machine the user is asked once.
// Cancel ends the dialog and drops the check under way: a late answer adds nothing. Main thread only.
class QMRNewPublishingGhostWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingGhostWindowController(QWidget *parent = nullptr);

    void setServiceManager(QMRPublishingServiceManager *manager) { m_manager = manager; }
    void clearServiceData();
    void btnOKAction();
    void btnCancelAction();
    bool isChecking() const { return !m_request.isNull(); }

    QLineEdit *tbAPIURL = nullptr;
    QLineEdit *tbPublishToken = nullptr;
    QLabel *lbNote = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    // Asks whether the key may be used over plain http at `address`.
    virtual bool confirmInsecureAddress(const QUrl &address);

private:
    void disableCancelAndOKButton();
    void enableCancelAndOKButton();

    QMRPublishingServiceManager *m_manager = nullptr;
    // The context of the check under way; deleting it cancels the request.
    QPointer<QObject> m_request;
};
