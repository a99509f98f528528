#pragma once

#include "publishing/dialogs/CheckedServiceDialog.h"

class QLabel;
class QLineEdit;

// Adds a Ghost blog (type 24): the blog's address and an Admin API key ("id:secret") are proved by
// reading the site through the Admin API; the record (named after the site, "Ghost Blog" when it
// has no title) is added to the service list, the key stored in the keychain as typed, and
// kQMRNeedUpdatePreferencesPublishServicesNotification posted.
//
// Before a token goes to a plain-http address that is not this machine the user is asked once.
// Cancel ends the dialog and drops the check under way: a late answer adds nothing. Main thread only.
class QMRNewPublishingGhostWindowController : public CheckedServiceDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingGhostWindowController(QWidget *parent = nullptr);

    void clearServiceData();
    void btnOKAction();

    QLineEdit *tbAPIURL = nullptr;
    QLineEdit *tbPublishToken = nullptr;
    QLabel *lbNote = nullptr;
};
