#pragma once

#include "image_upload/dialogs/UploadServiceDialogFrame.h"
#include "image_upload/records/QMRImagesUploadServiceManager.h"

#include "image_upload/UploadTestSupport.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

namespace velto::test {

// One alert as the user reads it.
struct ShownAlert
{
    QString title;
    QString information;
};

// The window-modal alerts open on the dialog, oldest first; they are closed.
QList<ShownAlert> takeAlerts(QWidget *dialog);
// Waits for the first alert on the dialog (a test upload's), closes it and returns it.
std::optional<ShownAlert> waitForAlert(QWidget *dialog);

// What the Publishing preferences pane does with the dialogs: it makes each one once on its
// window, opens it to add or to edit a listed record, adds what a ButtonClicked notification
// hands back, ends the dialog, and reloads its list on every change notification.
class FakePublishPane
{
public:
    FakePublishPane(std::shared_ptr<QMRImagesUploadServiceManager> manager, const QMRImagesUploadManager::Environment &environment);
    ~FakePublishPane();

    UploadServiceDialogFrame *dialogForType(quint64 type);
    // clearServiceData(), then the dialog opened window-modal on the pane's window.
    UploadServiceDialogFrame *addService(quint64 type);
    // setServiceItem() with the list's own record of the row, then opened; null for no dialog.
    UploadServiceDialogFrame *editService(int row);

    QWidget window;
    std::shared_ptr<QMRImagesUploadServiceManager> manager;
    QList<QMRImagesUploadServiceItemPtr> shownList; // the list as the table shows it
    int reloads = 0;
    int updateNotifications = 0;
    QList<QVariantMap> results;  // user info of every ButtonClicked notification
    QList<int> returnCodes;      // what the pane ended the dialogs with

private:
    void reload();

    QMRImagesUploadManager::Environment m_environment;
    std::map<quint64, UploadServiceDialogFrame *> m_dialogs;
    QList<velto::platform::NotificationCenter::Token> m_tokens;
};

// An upload harness (stubs on loopback, host table, keychain in memory) with a service list in a
// temporary application-support folder and the fake pane.
class DialogFixture
{
public:
    DialogFixture();

    QByteArray listFileBytes() const;
    // Adds a record to the list (saved) and returns the list's own object.
    QMRImagesUploadServiceItemPtr listed(const QMRImagesUploadServiceItemPtr &record);

    UploadHarness harness;
    QTemporaryDir supportDir;
    std::shared_ptr<QMRImagesUploadServiceManager> manager;
    std::unique_ptr<FakePublishPane> pane;
};

} // namespace velto::test
