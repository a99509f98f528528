/*
 * Holds the shared settings of the image upload windows and gives those windows their services,
 * uploaders and change notices. install() sets the service manager and registers the sheets; the
 * other setters fill the same registry, which later calls read afresh. A window fills its pop-up
 * with fillServicePopUp(), keeps the returned list, and passes it to selectedServiceHash() to
 * learn the choice. The registry has no lock.
 */
#include "image_upload/windows/ImageUploadWindows.h"

#include "image_upload/engine/QMRImagesUploadManager.h"
#include "image_upload/windows/QMRImagesUploadWindowController.h"
#include "image_upload/windows/QMRLocalImagesUploadWindowController.h"
#include "image_upload/windows/QMRRemoteImagesDownloadWC.h"

#include "publishing/commands/PublishCommands.h"
#include "platform/NotificationCenter.h"
#include "window/WindowServices.h"

#include <QComboBox>
#include <QPixmap>
#include <QPointer>

namespace {

struct Registry
{
    // Shared ownership keeps the manager alive for as long as it is registered here.
    std::shared_ptr<QMRImagesUploadServiceManager> manager;
    std::function<void()> openPreferences;
    // While this is empty, uploaderForServiceItem() uses the upload engine.
    ImageUploadWindows::UploaderFactory uploaderFactory;
};

Registry &registry()
{
    // Built on first use, so it does not depend on the start-up order of other static objects.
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
    // The address serves only to identify the sender; it carries no ownership.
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
    // A set factory has the last word: its answer is returned even when null, with no fallback to
    // the engine.
    if (registry().uploaderFactory)
        return registry().uploaderFactory(item);
    return QMRImagesUploadManager::initWithServiceItem(item);
}

QList<QMRImagesUploadServiceItemPtr> ImageUploadWindows::fillServicePopUp(QComboBox &popUp, const QString &wanted)
{
    // Clearing and refilling can emit the combo box's index signals, so a caller that reacts to
    // them should expect calls while the list is half built.
    popUp.clear();
    const QList<QMRImagesUploadServiceItemPtr> list = services();
    for (const auto &service : list) {
        const QImage image = service->displayImage();
        // The aspect ratio is kept, so a 28 by 14 picture becomes 14 by 7. A service without a
        // picture gets an empty icon.
        const QIcon icon = image.isNull()
            ? QIcon()
            : QIcon(QPixmap::fromImage(image.scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        popUp.addItem(icon, QStringLiteral("%1 (%2)").arg(service->name(), service->apiURL()));
        // Without a match, Qt leaves the first item added as the current one. If several services
        // share the hash, the last of them ends up selected.
        if (!wanted.isEmpty() && QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*service) == wanted)
            popUp.setCurrentIndex(popUp.count() - 1);
    }
    popUp.setEnabled(!list.isEmpty());
    return list;
}

QString ImageUploadWindows::selectedServiceHash(const QComboBox &popUp, const QList<QMRImagesUploadServiceItemPtr> &services)
{
    const int index = popUp.currentIndex();
    // An empty pop-up has index -1. The upper check guards against a list shorter than the pop-up;
    // the indexes agree only if the list is the one the pop-up was filled from.
    if (index < 0 || index >= services.size())
        return {};
    return QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*services.at(index));
}

velto::platform::ScopedObserver ImageUploadWindows::observeServices(QObject *context, std::function<void()> changed)
{
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    QPointer<QObject> guard = context;
    // The sender is read once, at this call. After setServiceManager() installs another manager,
    // windows must observe again to hear from it.
    const auto token = center.addObserver(
        QMRImagesUploadServiceManager::kQMRImagesUploadServiceManagerServicesDidChanged, serviceManagerSender(),
        [guard, changed](const auto &) {
            if (guard)
                QMetaObject::invokeMethod(guard, changed, Qt::QueuedConnection);
        });
    return velto::platform::ScopedObserver(center, token);
}

void ImageUploadWindows::showImagesUploadPanel(QObject *sender)
{
    QMRImagesUploadWindowController &window = QMRImagesUploadWindowController::shared();
    window.showWindow(sender);
}

void ImageUploadWindows::reset()
{
    // Assigning a fresh value clears all the fields together and gives up this class's share of
    // the manager.
    registry() = Registry();
}
