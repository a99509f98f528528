#pragma once

#include "publishing/dialogs/CheckedServiceDialog.h"

class QLabel;
class QLineEdit;

// Adds a Yuque account (type 23) from a personal token: the token, sent as typed, must name a user
// at "api/v2/user" of the public Yuque site or of the Yuque address typed. The record (exNum1 0:
// added by token) is appended to the service list, the token stored in the keychain as typed, and
// kQMRNeedUpdatePreferencesPublishServicesNotification posted.
//
// Before the token goes to a plain-http address that is not this machine the user is asked once.
// Cancel ends the dialog and drops the check under way: a late answer adds nothing. The dialog only
// adds services. Main thread only.
class QMRNewPublishingYuQueWindowController : public CheckedServiceDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingYuQueWindowController(QWidget *parent = nullptr);

    void clearServiceData();
    void btnOKAction();

    QLineEdit *tbPublishToken = nullptr;
    QLineEdit *tbYuqueURL = nullptr;
    QLabel *lbNote = nullptr;
};
