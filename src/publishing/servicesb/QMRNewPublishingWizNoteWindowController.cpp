/*
 * Edits one e-mail posting service in a small dialog and reports the outcome through a
 * notification. The edit flag and the stored record decide together what OK does: change that
 * record in place and save the manager's list, or build a new record and send it along for the
 * receiver to add. The button handlers do not close the dialog, so whoever receives the
 * notification has to do that. Call clearServiceData() or setServiceItem() before showing it
 * again, as the fields keep their text between uses.
 */
#include "publishing/servicesb/QMRNewPublishingWizNoteWindowController.h"

#include "foundation/platform/QMRPlatform.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/services/PublishingHosts.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

QMRNewPublishingWizNoteWindowController::QMRNewPublishingWizNoteWindowController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QMRNewPublishingWizNoteWindowController"));
    setWindowModality(Qt::WindowModal);
    tbPublishEmail = new QLineEdit(this);
    tbPublishEmail->setObjectName(QStringLiteral("tbPublishEmail"));
    tbBlogName = new QLineEdit(this);
    tbBlogName->setObjectName(QStringLiteral("tbBlogName"));
    tbBlogName->setPlaceholderText(localizedString("Publish/tranServiceNameTB"));
    checkboxIsUseCMDV = new QCheckBox(localizedString("Publish/tranUseCMDVPasteMarkdown"), this);
    checkboxIsUseCMDV->setObjectName(QStringLiteral("checkboxIsUseCMDV"));
    auto *pasteNote = new QLabel(localizedString("Publish/tranUseCMDVPasteNote"), this);
    pasteNote->setObjectName(QStringLiteral("tranUseCMDVPasteNote"));
    pasteNote->setWordWrap(true);
    auto *help = new QPushButton(QStringLiteral("?"), this);
    help->setObjectName(QStringLiteral("wizNotePostbyEmailHelp"));
    okButton = new QPushButton(localizedString("Publish/tranOK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(localizedString("Publish/tranCancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto *emailRow = new QHBoxLayout;
    emailRow->addWidget(tbPublishEmail, 1);
    emailRow->addWidget(help);
    auto *form = new QFormLayout;
    form->addRow(localizedString("Publish/tranWizNoteEmail"), emailRow);
    form->addRow(localizedString("Publish/tranServiceName"), tbBlogName);
    form->addRow(QString(), checkboxIsUseCMDV);
    form->addRow(QString(), pasteNote);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &QMRNewPublishingWizNoteWindowController::btnOKAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRNewPublishingWizNoteWindowController::btnCancelAction);
    connect(help, &QPushButton::clicked, this, &QMRNewPublishingWizNoteWindowController::wizNotePostbyEmailHelp);
}

// A null item replaces the stored record but leaves the fields and the edit flag as they were. OK
// then adds a new service, because btnOKAction() wants both the flag and a record.
void QMRNewPublishingWizNoteWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    m_serviceItem = item;
    setupData();
}

void QMRNewPublishingWizNoteWindowController::setupData()
{
    if (!m_serviceItem)
        return;
    m_isEditService = true;
    tbBlogName->setText(m_serviceItem->name());
    // Mirrors btnOKAction(), which stores 1 for a ticked box and 0 otherwise; other numbers show
    // as unticked.
    checkboxIsUseCMDV->setChecked(m_serviceItem->exNum1() == 1);
    tbPublishEmail->setText(m_serviceItem->serviceKey());
}

// Leaves the stored record where it is. Dropping the edit flag is enough to keep OK from writing
// into it.
void QMRNewPublishingWizNoteWindowController::clearServiceData()
{
    m_isEditService = false;
    tbBlogName->clear();
    tbPublishEmail->clear();
    checkboxIsUseCMDV->setChecked(false);
}

void QMRNewPublishingWizNoteWindowController::btnOKAction()
{
    const QString address = tbPublishEmail->text();
    // Checked before anything is written, so a refused OK leaves a record under edit unchanged and
    // posts no result.
    if (address.isEmpty()) {
        alertWithMessage(localizedString("Please fill WizNote Post Email!"));
        tbPublishEmail->setFocus();
        return;
    }
    // An empty name is replaced by a localized default, so the service gets a label in both the
    // add and the edit case.
    const QString name = tbBlogName->text().isEmpty() ? localizedString("Post WizNote by Email") : tbBlogName->text();
    const qint64 paste = checkboxIsUseCMDV->isChecked() ? 1 : 0;
    // The record is shared, not copied, so these setters change it for its other holders too.
    // saveServices() takes no record and writes the manager's own list, so the change reaches the
    // file through the record's place in that list.
    if (m_isEditService && m_serviceItem) {
        m_serviceItem->setName(name);
        m_serviceItem->setExNum1(paste);
        m_serviceItem->setServiceKey(address);
        if (m_manager) {
            // A failed save is shown, but the result is still posted below, since the record in
            // memory has already changed.
            if (const auto saved = m_manager->saveServices(); !saved)
                alertWithMessage(saved.error());
        }
        // Without "serviceItem" in the map the receiver has nothing to add.
        postResult({{QStringLiteral("tag"), 12}});
        return;
    }
    auto item = std::make_shared<QMRPublishingServiceItem>();
    item->setServiceType(QMRPublishingServiceItem::WizNote);
    item->setName(name);
    item->setServiceKey(address);
    item->setExNum1(paste);
    // Without a known address the record gets an empty URL text.
    item->setUrl(publishing_hosts::url(publishing_hosts::kWizNote).value_or(QUrl()).toString());
    // The manager is not touched here: the new record is stored when the receiver adds it, so an
    // unheard notification loses it.
    postResult({{QStringLiteral("tag"), 12}, {QStringLiteral("serviceItem"), velto::platform::archivedRecordValue(item)}});
}

void QMRNewPublishingWizNoteWindowController::btnCancelAction()
{
    postResult({{QStringLiteral("tag"), 11}});
}

void QMRNewPublishingWizNoteWindowController::wizNotePostbyEmailHelp()
{
    // Without a help address the click does nothing.
    if (const auto url = publishing_hosts::url(publishing_hosts::kWizNoteHelp))
        openHelp(*url);
}

void QMRNewPublishingWizNoteWindowController::postResult(const QVariantMap &userInfo)
{
    // The dialog is the sender, which lets a receiver tell several such dialogs apart.
    velto::platform::NotificationCenter::defaultCenter().post(kQMRNewPublishingWizNoteWindowControllerButtonClicked, this, userInfo);
}

// Messages of this dialog pass through here, so a subclass can override it to handle them without
// a box.
void QMRNewPublishingWizNoteWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

void QMRNewPublishingWizNoteWindowController::openHelp(const QUrl &url)
{
    QMRPlatform::openURL(url);
}
