// AppVLDelegate: settings export and import. The controller makes the transfer on first use of its
// menu actions, over the application's settings, service lists and external folders; the closing
// alert of an import quits through the application's shutdown, whose full save is followed by
// the imported settings.

#include "app/AppVLDelegate.h"
#include "app/QMRZNHelper.h"
#include "external/ExternalFolders.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"
#include "preferences/transfer/SettingsTransfer.h"
#include "publishing/services/ImageUploadServices.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

void AppVLDelegate::wireSettingsTransfer()
{
    QMRZNHelper &helper = *m_helper;
    helper.setSettingsTransferFactory([this, &helper]() -> std::unique_ptr<SettingsTransfer> {
        if (!m_externalFolders)
            return nullptr;
        SettingsTransfer::Environment environment{helper.prfs().store(), *helper.publishingServiceManager(),
                                                  ImageUploadServices::shared().get(),
                                                  m_externalFolders->externalSourceItemManager()};
        SettingsTransfer::Panels panels = SettingsTransfer::defaultPanels();
        panels.showImportSuccess = [this](const QString &message) {
            QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok, QApplication::activeWindow());
            box.button(QMessageBox::Ok)->setText(velto::platform::localizedString("OK"));
            box.exec();
            quitApplication();
        };
        return std::make_unique<SettingsTransfer>(environment, std::move(panels));
    });
}
