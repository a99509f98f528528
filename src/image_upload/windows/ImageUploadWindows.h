#pragma once

#include "image_upload/records/QMRImagesUploadServiceManager.h"

#include "publishing/services/ImageUploadServices.h"

#include "platform/ScopedObserver.h"

#include <QObject>

class QComboBox;

#include <functional>
#include <memory>

// What the image windows need of the application, and their start-up: the one service list, the
// publishing preferences, and the uploader of a service (the upload engine unless a test gives
// another). install() registers the document images upload sheet with the publish commands and the
// remote-images download sheet with the window shell; showImagesUploadPanel() is what the
// application controller calls for the Images Upload window.
//
// Main thread only.
class ImageUploadWindows
{
public:
    using UploaderFactory = std::function<std::shared_ptr<ImageUploader>(const QMRImagesUploadServiceItemPtr &item)>;

    static void install(std::shared_ptr<QMRImagesUploadServiceManager> manager);
    static void setServiceManager(std::shared_ptr<QMRImagesUploadServiceManager> manager);
    // The services in list order; empty without a manager.
    static QList<QMRImagesUploadServiceItemPtr> services();
    // The sender of kQMRImagesUploadServiceManagerServicesDidChanged (null without a manager).
    static const void *serviceManagerSender();

    static void setOpenPublishingPreferences(std::function<void()> open);
    static void openPublishingPreferences();

    static void setUploaderFactory(UploaderFactory factory);
    static std::shared_ptr<ImageUploader> uploaderForServiceItem(const QMRImagesUploadServiceItemPtr &item);

    // Fills a service pop-up from the list ("name (apiURL)" with the service's picture at 14 by 14),
    // selecting the service whose hash is `wanted`, and enables it only when the list is not empty;
    // answers the list, whose element i is item i.
    static QList<QMRImagesUploadServiceItemPtr> fillServicePopUp(QComboBox &popUp, const QString &wanted);
    // The service hash of the pop-up's selected service; empty when none is selected.
    static QString selectedServiceHash(const QComboBox &popUp, const QList<QMRImagesUploadServiceItemPtr> &services);
    // Calls `changed` (queued, on the context's thread) after the service list changed.
    static velto::platform::ScopedObserver observeServices(QObject *context, std::function<void()> changed);

    // Shows the Images Upload window (made on first use) and makes it the active window.
    static void showImagesUploadPanel(QObject *sender);

    // Forgets everything registered (tests).
    static void reset();
};
