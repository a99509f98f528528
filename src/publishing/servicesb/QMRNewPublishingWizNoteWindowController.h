#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QMRPublishingServiceManager;
class QPushButton;

inline const QString kQMRNewPublishingWizNoteWindowControllerButtonClicked =
    QStringLiteral("kQMRNewPublishingWizNoteWindowControllerButtonClicked");

// Adds or edits a WizNote service (type 19): the personal posting e-mail address, a name, and
// whether the document's Markdown goes to the pasteboard (exNum1 1) instead of the mail body. No
// secret is kept. Posts kQMRNewPublishingWizNoteWindowControllerButtonClicked: "tag" 11 on Cancel;
// "tag" 12 with "serviceItem" (a new record the opener adds) for a new service; "tag" 12 alone
// after an edited record was changed in place and the list saved.
//
// clearServiceData() prepares an add, setServiceItem() an edit. Main thread only.
class QMRNewPublishingWizNoteWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingWizNoteWindowController(QWidget *parent = nullptr);

    void setServiceManager(QMRPublishingServiceManager *manager) { m_manager = manager; }
    void setServiceItem(const QMRPublishingServiceItemPtr &item);
    QMRPublishingServiceItemPtr serviceItem() const { return m_serviceItem; }
    void clearServiceData();
    bool isEditService() const { return m_isEditService; }

    void btnOKAction();
    void btnCancelAction();
    void wizNotePostbyEmailHelp();

    QLineEdit *tbPublishEmail = nullptr;
    QLineEdit *tbBlogName = nullptr;
    QCheckBox *checkboxIsUseCMDV = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    virtual void openHelp(const QUrl &url);

private:
    void setupData();
    void postResult(const QVariantMap &userInfo);

    QMRPublishingServiceManager *m_manager = nullptr;
    QMRPublishingServiceItemPtr m_serviceItem;
    bool m_isEditService = false;
};
