#include "image_upload/windows/ImageUploadWindows.h"

#include "image_upload/engine/QMRImagesUploadManager.h"
#include "image_upload/windows/QMRImagesUploadWindowController.h"
#include "image_upload/windows/QMRLocalImagesUploadWindowController.h"
#include "image_upload/windows/QMRRemoteImagesDownloadWC.h"

#include "publishing/commands/PublishCommands.h"
#include "window/WindowServices.h"

namespace {

struct Registry
{
    std::shared_ptr<QMRImagesUploadServiceManager> manager;
    std::function<void()> openPreferences;
    ImageUploadWindows::UploaderFactory uploaderFactory;
};

Registry &registry()
{
    static Registry value;
    return value;
}

} // namespace

void ImageUploadWindows::install(std::shared_ptr<QMRImagesUploadServiceManager> manager)
{
    setServiceManager(std::move(manager));
    PublishCommands::registerSheet(
        QStringLiteral("QMRLocalImagesUploadWindowController"),
        {QMRLocalImagesUploadWindowController::kQMRLocalImagesUploadWindowControllerButtonClicked,
         [](QWidget *parent) { return new QMRLocalImagesUploadWindowController(parent); }});
    WindowServices::shared().setRemoteImagesSheetFactory(
        [] { return std::make_unique<RemoteImagesDownloadSheetHandle>(); });
}

void ImageUploadWindows::setServiceManager(std::shared_ptr<QMRImagesUploadServiceManager> manager)
{
    registry().manager = std::move(manager);
}

QList<QMRImagesUploadServiceItemPtr> ImageUploadWindows::services()
{
    return registry().manager ? registry().manager->services() : QList<QMRImagesUploadServiceItemPtr>();
}

const void *ImageUploadWindows::serviceManagerSender()
{
    return registry().manager.get();
}

void ImageUploadWindows::setOpenPublishingPreferences(std::function<void()> open)
{
    registry().openPreferences = std::move(open);
}

void ImageUploadWindows::openPublishingPreferences()
{
    if (registry().openPreferences)
        registry().openPreferences();
}

void ImageUploadWindows::setUploaderFactory(UploaderFactory factory)
{
    registry().uploaderFactory = std::move(factory);
}

std::shared_ptr<ImageUploader> ImageUploadWindows::uploaderForServiceItem(const QMRImagesUploadServiceItemPtr &item)
{
    if (!item)
        return nullptr;
    if (registry().uploaderFactory)
        return registry().uploaderFactory(item);
    return QMRImagesUploadManager::initWithServiceItem(item);
}

void ImageUploadWindows::showImagesUploadPanel(QObject *sender)
{
    QMRImagesUploadWindowController &window = QMRImagesUploadWindowController::shared();
    window.showWindow(sender);
}

void ImageUploadWindows::reset()
{
    registry() = Registry();
}
