/*
 * Registers the dialogs for the image-upload services, supplies the factory behind the preferences
 * window's Publish slot, and hands one shared opener to the publish commands and the image
 * windows. Nothing is shown here: the calls only store types and callbacks that run later, so the
 * helper captured by the factory must outlive them.
 */
#include "app/publishing/PublishPrefsWiring.h"

#include "app/QMRZNHelper.h"
#include "image_upload/dialogs/QMRNewImageUploadTencenCOSWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadAliyunCOSWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadAzureBlobWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadCloudflareR2WindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadCustomWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadQiniuWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadS3WindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadUPYWindowController.h"
#include "image_upload/windows/ImageUploadWindows.h"
#include "preferences/window/PreferencesWindow.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/dialogs/PublishingServiceDialogs.h"
#include "publishing/preferences/QMRPublishPreferencesViewController.h"

void wirePublishPreferences(QMRZNHelper &helper, std::function<void()> openPane)
{
    using Dialogs = PublishingServiceDialogs;
    using Record = QMRImagesUploadServiceItem;
    // The numbers are the keys the dialogs are registered under; 206 is not among them. The first
    // three also pass their class's own kButtonClicked, while the other five rely on the default.
    Dialogs::registerDialogClass<QMRNewImagesUploadCustomWindowController, Record>(
        202, QMRNewImagesUploadCustomWindowController::kButtonClicked);
    Dialogs::registerDialogClass<QMRNewImagesUploadQiniuWindowController, Record>(
        203, QMRNewImagesUploadQiniuWindowController::kButtonClicked);
    Dialogs::registerDialogClass<QMRNewImagesUploadUPYWindowController, Record>(
        204, QMRNewImagesUploadUPYWindowController::kButtonClicked);
    Dialogs::registerDialogClass<QMRNewImageUploadTencenCOSWindowController, Record>(205);
    Dialogs::registerDialogClass<QMRNewImagesUploadAliyunCOSWindowController, Record>(207);
    Dialogs::registerDialogClass<QMRNewImagesUploadS3WindowController, Record>(208);
    Dialogs::registerDialogClass<QMRNewImagesUploadCloudflareR2WindowController, Record>(209);
    Dialogs::registerDialogClass<QMRNewImagesUploadAzureBlobWindowController, Record>(210);

    // The service manager is fetched each time a pane is made, not at wiring time. The pane
    // receives a plain pointer and shares no ownership, so the manager must outlive it.
    PreferencesWindow::setPaneFactory(PreferencesWindow::Publish, [&helper]() -> QMRBasePreferencesViewController * {
        QMRPublishPreferencesViewController::Environment environment;
        environment.services = helper.publishingServiceManager().get();
        return new QMRPublishPreferencesViewController(std::move(environment));
    });
    PublishCommands::setOpenPublishingPreferences(openPane);
    ImageUploadWindows::setOpenPublishingPreferences(openPane);
}
