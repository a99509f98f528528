/*
 * Drives the upload service dialogs the way a preferences pane would, so that tests can click real
 * buttons and read the outcome. A fixture builds a service list in a temporary folder and hands
 * it, with the harness's upload environment, to a pane that creates dialogs on demand. A dialog's
 * button click comes back as a notification; the pane then adds the record to the shared list if
 * OK was clicked, and ends the dialog. Message boxes are gathered separately by helpers that read
 * and close them, so each alert is seen once.
 */
#include "UploadDialogTestSupport.h"

#include "image_upload/dialogs/QMRNewImageUploadTencenCOSWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadAliyunCOSWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadAzureBlobWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadCloudflareR2WindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadCustomWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadQiniuWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadS3WindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadUPYWindowController.h"

#include "image_upload/engine/UploadServiceHosts.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace velto::test {

using Item = QMRImagesUploadServiceItem;
using velto::platform::NotificationCenter;

// Hidden boxes are skipped, since they have been dismissed already and may merely be awaiting
// deletion. The texts are copied before done() closes the box.
QList<ShownAlert> takeAlerts(QWidget *dialog)
{
    QList<ShownAlert> alerts;
    for (QMessageBox *box : dialog->findChildren<QMessageBox *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!box->isVisible())
            continue;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        alerts.append({box->text(), box->informativeText()});
        box->done(0);
    }
    // Deferred deletes are not carried out by merely returning to the test, so they are flushed
    // here; otherwise closed boxes could linger as children of the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return alerts;
}

// Each poll takes whatever is open, so an alert left from an earlier step would be returned at
// once; take it before starting the next upload. If several are found together all are closed but
// only the first is returned, and a timeout gives nullopt.
std::optional<ShownAlert> waitForAlert(QWidget *dialog)
{
    QList<ShownAlert> alerts;
    waitFor([&] {
        alerts = takeAlerts(dialog);
        return !alerts.isEmpty();
    });
    if (alerts.isEmpty())
        return std::nullopt;
    return alerts.constFirst();
}

FakePublishPane::FakePublishPane(std::shared_ptr<QMRImagesUploadServiceManager> listManager,
                                 const QMRImagesUploadManager::Environment &environment)
    : manager(std::move(listManager))
    , m_environment(environment)
{
    window.resize(700, 500);
    window.show();
    auto &center = NotificationCenter::defaultCenter();
    m_tokens << center.addObserver(UploadServiceDialogFrame::kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr,
                                   [this](const velto::platform::Notification &) {
                                       ++updateNotifications;
                                       reload();
                                   });
    // The first load counts as well, so reloads is already 1 before any notification arrives.
    reload();
}

// The observers capture this, so they must be gone before the members are. The dialogs need no
// deletion here, being children of the window.
FakePublishPane::~FakePublishPane()
{
    for (auto token : m_tokens)
        NotificationCenter::defaultCenter().removeObserver(token);
}

void FakePublishPane::reload()
{
    ++reloads;
    shownList = manager->services();
}

// Each dialog is made once and reused, which lets the save key and suffix survive from one use to
// the next and registers its button observer a single time. An unknown type gives null and is not
// remembered.
UploadServiceDialogFrame *FakePublishPane::dialogForType(quint64 type)
{
    if (auto found = m_dialogs.find(type); found != m_dialogs.end())
        return found->second;
    UploadServiceDialogFrame *dialog = nullptr;
    switch (type) {
    case Item::Custom: dialog = new QMRNewImagesUploadCustomWindowController(&window); break;
    case Item::Qiniu: dialog = new QMRNewImagesUploadQiniuWindowController(&window); break;
    case Item::UPYun: dialog = new QMRNewImagesUploadUPYWindowController(&window); break;
    case Item::TencentCOS: dialog = new QMRNewImageUploadTencenCOSWindowController(&window); break;
    case Item::AliyunOSS: dialog = new QMRNewImagesUploadAliyunCOSWindowController(&window); break;
    case Item::AmazonS3: dialog = new QMRNewImagesUploadS3WindowController(&window); break;
    case Item::CloudflareR2: dialog = new QMRNewImagesUploadCloudflareR2WindowController(&window); break;
    case Item::AzureBlob: dialog = new QMRNewImagesUploadAzureBlobWindowController(&window); break;
    default: return nullptr;
    }
    dialog->setServiceManager(manager);
    dialog->setUploadEnvironment(m_environment);
    if (!dialog->buttonClickedNotification().isEmpty()) {
        m_tokens << NotificationCenter::defaultCenter().addObserver(
            dialog->buttonClickedNotification(), dialog, [this, dialog](const velto::platform::Notification &notification) {
                results.append(notification.userInfo);
                if (notification.userInfo.value(UploadServiceDialogFrame::kTagKey).toInt() == UploadServiceDialogFrame::kOKTag) {
                    const auto added = notification.userInfo.value(UploadServiceDialogFrame::kServiceItemKey)
                                           .value<QMRImagesUploadServiceItemPtr>();
                    // An OK that brings no record adds nothing, yet it still reloads the list and
                    // ends the dialog with 1.
                    if (added)
                        manager->addServiceItem(added);
                    reload();
                    returnCodes.append(1);
                    dialog->done(1);
                } else {
                    returnCodes.append(0);
                    dialog->done(0);
                }
            });
    }
    m_dialogs[type] = dialog;
    return dialog;
}

UploadServiceDialogFrame *FakePublishPane::addService(quint64 type)
{
    UploadServiceDialogFrame *dialog = dialogForType(type);
    dialog->clearServiceData();
    dialog->open();
    return dialog;
}

// The row counts in the manager's current list, not in shownList, and the record's own type picks
// the dialog.
UploadServiceDialogFrame *FakePublishPane::editService(int row)
{
    const auto list = manager->services();
    if (row < 0 || row >= list.size())
        return nullptr;
    UploadServiceDialogFrame *dialog = dialogForType(list.at(row)->serviceType());
    if (!dialog)
        return nullptr;
    dialog->setServiceItem(list.at(row));
    dialog->open();
    return dialog;
}

// The manager needs the folder and the pane needs both manager and harness, so the declaration
// order of the members in the class must stay as it is.
DialogFixture::DialogFixture()
    : manager(std::make_shared<QMRImagesUploadServiceManager>(supportDir.path()))
    , pane(std::make_unique<FakePublishPane>(manager, harness.environment()))
{
    Item::registerArchiveClass();
    // As the application's start-up does; the harness's overrides still point at the peer.
    upload_hosts::registerDefaults(harness.hosts);
}

// Reads the file on disk rather than the list in memory, so it shows what was really saved. A
// missing file and an empty one both give an empty array.
QByteArray DialogFixture::listFileBytes() const
{
    QFile file(manager->servicesFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMRImagesUploadServiceItemPtr DialogFixture::listed(const QMRImagesUploadServiceItemPtr &record)
{
    EXPECT_TRUE(manager->addServiceItem(record).ok());
    return manager->services().constLast();
}

} // namespace velto::test
