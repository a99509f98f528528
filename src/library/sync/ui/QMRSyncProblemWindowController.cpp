/*
 * Shows the repair choices of library sync and passes each click on to QMRSyncRepairActions. A
 * repair button starts its action and then closes the sheet, without waiting for a result. The
 * buttons and Escape all leave through cancelAction(). The same sheet can be opened again through
 * showOnWindow(), and its try-fix button then still reflects a check that is running.
 */
#include "library/sync/ui/QMRSyncProblemWindowController.h"

#include "library/sync/ui/QMRSyncRepairActions.h"
#include "platform/Localization.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

QLabel *noteLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

QMRSyncProblemWindowController::QMRSyncProblemWindowController(QMRSyncRepairActions &actions, QWidget *parent)
    : QDialog(parent)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("QMRSyncProblemWindowController"));
    tranReDownload = new QPushButton(this);
    tranReUpload = new QPushButton(this);
    tranTryFixBtn = new QPushButton(this);
    tranClose = new QPushButton(this);
    tranServerBtn = new QPushButton(this);
    tranServerBtn->setVisible(false);
    lbReDownloadNote = noteLabel(this);
    lbReUploadNote = noteLabel(this);
    lbNoticeNote = noteLabel(this);
    lbTryFixNote = noteLabel(this);
    // Otherwise Enter could press one of these buttons and start a full re-download or re-upload
    // unasked.
    for (QPushButton *button : {tranReDownload, tranReUpload, tranTryFixBtn, tranClose, tranServerBtn})
        button->setAutoDefault(false);

    auto *actionsGrid = new QGridLayout;
    actionsGrid->addWidget(tranTryFixBtn, 0, 0);
    actionsGrid->addWidget(lbTryFixNote, 0, 1);
    actionsGrid->addWidget(tranReDownload, 1, 0);
    actionsGrid->addWidget(lbReDownloadNote, 1, 1);
    actionsGrid->addWidget(tranReUpload, 2, 0);
    actionsGrid->addWidget(lbReUploadNote, 2, 1);
    // Spare width goes to the wrapping notes, not to the buttons.
    actionsGrid->setColumnStretch(1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lbNoticeNote, 1);
    bottom->addWidget(tranServerBtn);
    bottom->addWidget(tranClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(actionsGrid);
    layout->addLayout(bottom);

    connect(tranTryFixBtn, &QPushButton::clicked, this, [this] { tryFixSyncAction(); });
    connect(tranReDownload, &QPushButton::clicked, this, [this] { reDownloadAllAction(); });
    connect(tranReUpload, &QPushButton::clicked, this, [this] { reUploadAllAction(); });
    connect(tranClose, &QPushButton::clicked, this, [this] { cancelAction(); });
    // The sheet closes before the action runs, so a window opened by the action is not blocked by
    // this modal one.
    connect(tranServerBtn, &QPushButton::clicked, this, [this] {
        cancelAction();
        if (m_serverSettingsAction)
            m_serverSettingsAction();
    });
    translateUI();
}

// Sets texts only, so it can run again after a language change without touching the layout.
void QMRSyncProblemWindowController::translateUI()
{
    tranClose->setText(localizedString("Publish/tranClose"));
    tranReDownload->setText(localizedString("Re-download all content on iCloud"));
    tranReUpload->setText(localizedString("Re-upload the current Library to iCloud"));
    tranTryFixBtn->setText(localizedString("Try to fix sync problem"));
    tranServerBtn->setText(localizedString("Sync Server…"));
    lbReDownloadNote->setText(localizedString("CloudKitSyncProblemReDownloadNote"));
    lbReUploadNote->setText(localizedString("CloudKitSyncProblemReUploadNote"));
    lbNoticeNote->setText(localizedString("CloudKitSyncProblemNoticeNote"));
    lbTryFixNote->setText(localizedString("CloudKitTryFixSyncProblemNote"));
}

void QMRSyncProblemWindowController::showOnWindow(QWidget *window)
{
    // The flags are passed along because setParent() without them drops the window type and would
    // embed the dialog in the window as a plain child. It also hides the widget, which open()
    // below shows again.
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Sheet);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    open();
}

void QMRSyncProblemWindowController::tryFixSyncAction()
{
    // Disabled before the check starts, so a completion that runs at once still has the last word
    // and enables it.
    tranTryFixBtn->setEnabled(false);
    // The completion may come after the sheet is destroyed; the QPointer is null by then and
    // nothing is touched.
    QPointer<QPushButton> button = tranTryFixBtn;
    m_actions.cloudKitCheckSyncStateWithCompletion([button](bool, const std::optional<CloudSyncError> &) {
        if (button)
            button->setEnabled(true);
    });
    cancelAction();
}

void QMRSyncProblemWindowController::reDownloadAllAction()
{
    m_actions.cloudKitFixDownloadAllContentFromICloud();
    cancelAction();
}

void QMRSyncProblemWindowController::reUploadAllAction()
{
    m_actions.cloudKitFixUploadAllContentToICloud();
    cancelAction();
}

void QMRSyncProblemWindowController::setServerSettingsAction(std::function<void()> action)
{
    m_serverSettingsAction = std::move(action);
    // An empty function converts to false, so passing one hides the button again.
    tranServerBtn->setVisible(static_cast<bool>(m_serverSettingsAction));
}

void QMRSyncProblemWindowController::cancelAction()
{
    done(0);
}

// QDialog calls this for Escape and when the window is closed. cancelAction() goes on to done(),
// not back to reject(), so there is no recursion.
void QMRSyncProblemWindowController::reject()
{
    cancelAction();
}
