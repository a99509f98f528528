#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The frame of the dialogs that add a service from a pasted token: a note with a link to where
// the token is found, the token field, Cancel and OK, and a busy indicator. OK checks the token
// with the service (the subclass's check()); the dialog reports to its opener through its result
// notification: "tag" 11 on Cancel; "tag" 12, "serviceItem" and "password" on success.
//
// While a check runs only OK is disabled. Main thread only.
class TokenServiceDialog : public QDialog
{
    Q_OBJECT

public:
    void clearServiceData();
    void btnOKAction();
    void btnCancelAction();

    // The note: `sentence` in which `linkWords` link to `url` (escaped rich text; a click opens
    // the URL in the browser).
    static void setLinkNote(QLabel *label, const QString &sentence, const QString &linkWords, const QUrl &url);

    QLabel *lbNote = nullptr;
    QLineEdit *tbPublishToken = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *okButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

protected:
    TokenServiceDialog(const QString &resultNotification, QWidget *parent);

    // Checks the token (the field's text, non-empty); calls succeed() or alertWithMessage().
    virtual void check(const QString &token) = 0;
    virtual QString emptyTokenMessage() const = 0;
    virtual void alertWithMessage(const QString &message);
    virtual void openLink(const QUrl &url);

    void succeed(const QMRPublishingServiceItemPtr &item, const QString &token);
    void disable();
    void enable();

private:
    void postResult(const QVariantMap &userInfo);

    QString m_resultNotification;
};
