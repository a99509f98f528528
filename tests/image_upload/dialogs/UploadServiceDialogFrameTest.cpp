// What every set-up dialog shares, run over all eight: the order of the required-field checks,
// the alert and the focus, nothing written on a refusal, blanks passing, OK adding and editing
// through the fake pane, and Cancel leaving the listed record and the list file untouched.

#include "UploadDialogTestSupport.h"

#include "image_upload/dialogs/QMRNewImageUploadTencenCOSWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadCustomWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadQiniuWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadUPYWindowController.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;

namespace {

struct RequiredField
{
    QWidget *field;
    QString message;
    QString value; // a valid value
};

void setFieldText(QWidget *field, const QString &value)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->setText(value);
    else if (auto *combo = qobject_cast<QComboBox *>(field))
        combo->setEditText(value);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        plain->setPlainText(value);
}

// The required fields of the dialog, in the order they are checked, with valid values.
QList<RequiredField> requiredFields(UploadServiceDialogFrame *frame, quint64 type)
{
    switch (type) {
    case Item::Custom: {
        auto *d = static_cast<QMRNewImagesUploadCustomWindowController *>(frame);
        return {{d->tbName, "Please fill Name!", "n"},
                {d->tbApiURL, "Please fill API URL!", "https://x.example/up"},
                {d->tbPostFileName, "Please fill POST File Name!", "file"},
                {d->tbResponseURLPath, "Please fill Response URL Path!", "url"}};
    }
    case Item::Qiniu: {
        auto *d = static_cast<QMRNewImagesUploadQiniuWindowController *>(frame);
        return {{d->tbName, "Please fill Name!", "n"},
                {d->tbApiURL, "Please fill API URL!", "https://up.qiniup.com"},
                {d->tbBucketName, "Please fill Bucket Name!", "b"},
                {d->tbAccessKey, "Please fill Access Key!", "ak"},
                {d->tbSecretKey, "Please fill Secret Key!", "sk"},
                {d->tbResponsePrefix, "Please fill Image URL Prefix!", "https://cdn.example"}};
    }
    case Item::UPYun: {
        auto *d = static_cast<QMRNewImagesUploadUPYWindowController *>(frame);
        return {{d->tbName, "Please fill Name!", "n"},
                {d->tbBucketName, "Please fill Service Name!", "pics"},
                {d->tbAccessKey, "Please fill Operator Account!", "op"},
                {d->tbSecretKey, "Please fill Operator Password!", "pw"}};
    }
    case Item::TencentCOS: {
        auto *d = static_cast<QMRNewImageUploadTencenCOSWindowController *>(frame);
        return {{d->tbName, "Please fill Name!", "n"},
                {d->tbBucketName, "Please fill Bucket Name!", "bucket"},
                {d->tbAppId, "Please fill App ID!", "125"},
                {d->tbAccessKey, "Please fill Secret Id!", "id"},
                {d->tbSecretKey, "Please fill Secret Key!", "key"}};
    }
    default: {
        auto *d = static_cast<QMRNewImagesUploadS3LikeWindowController *>(frame);
        d->tbStoageArea->setText(type == Item::CloudflareR2 || type == Item::AzureBlob ? "acct" : "eu-west-1");
        QList<RequiredField> fields{{d->tbName, "Please fill Name!", "n"}};
        if (type != Item::AmazonS3)
            fields.append({d->tbBucketName, "Please fill Bucket Name!", "photos"});
        if (type != Item::AzureBlob)
            fields.append({d->tbAccessKey, "Please fill Secret Id!", "ak"});
        fields.append({d->secretKeyField(), "Please fill Secret Key!", "sk"});
        if (type == Item::AmazonS3) // without an endpoint the bucket names the host
            fields.append({d->tbBucketName, "Please fill Bucket Name!", "photos"});
        return fields;
    }
    }
}

// A valid record of the type, as the list holds it; its hosts are on the loopback peer.
QMRImagesUploadServiceItemPtr validRecord(quint64 type, const DialogFixture &fixture)
{
    const QString base = fixture.harness.peer.baseUrl().toString();
    auto item = UploadHarness::item(type);
    switch (type) {
    case Item::Custom:
        item->setApiURL(base + QStringLiteral("/form"));
        item->setFileDataName(QStringLiteral("file"));
        item->setResponseURLPath(QStringLiteral("url"));
        item->setHeaderData({{"A", "1"}});
        break;
    case Item::Qiniu:
        item->setApiURL(base + QStringLiteral("/qiniu/"));
        break;
    case Item::UPYun:
        item->setApiURL(base + QStringLiteral("/upyun/"));
        break;
    default:
        break;
    }
    return item;
}

const QList<quint64> kTypes{Item::Custom, Item::Qiniu, Item::UPYun, Item::TencentCOS,
                            Item::AliyunOSS, Item::AmazonS3, Item::CloudflareR2, Item::AzureBlob};

bool hasFocus(UploadServiceDialogFrame *dialog, QWidget *field)
{
    QWidget *focused = dialog->focusWidget();
    return focused == field || (focused && focused->parentWidget() == field);
}

} // namespace

TEST(UploadServiceDialogFrame, RequiredFieldsAreCheckedInOrderAndOnlyTheFirstIsReported)
{
    for (quint64 type : kTypes) {
        SCOPED_TRACE(type);
        DialogFixture fixture;
        UploadServiceDialogFrame *dialog = fixture.pane->addService(type);
        const QList<RequiredField> fields = requiredFields(dialog, type);
        for (const RequiredField &field : fields)
            setFieldText(field.field, QString());
        for (const RequiredField &field : fields) {
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            const QList<ShownAlert> alerts = takeAlerts(dialog);
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts.constFirst().title, QStringLiteral("Error:"));
            EXPECT_EQ(alerts.constFirst().information, field.message);
            EXPECT_TRUE(hasFocus(dialog, field.field)) << field.message.toStdString();
            // Nothing was written or handed over.
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(fixture.pane->results.isEmpty());
            EXPECT_TRUE(fixture.manager->services().isEmpty());
            EXPECT_TRUE(dialog->tempServiceItem()->name().isEmpty());
            setFieldText(field.field, field.value);
        }
        // Blanks are text: a name of spaces passes and is stored as typed.
        setFieldText(fields.constFirst().field, QStringLiteral("  "));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        EXPECT_TRUE(takeAlerts(dialog).isEmpty());
        ASSERT_EQ(fixture.manager->services().size(), 1);
        const auto added = fixture.manager->services().constFirst();
        EXPECT_EQ(added->name(), QStringLiteral("  "));
        EXPECT_EQ(added->serviceType(), type);
        EXPECT_FALSE(dialog->isVisible());
        // The pane's list was reloaded with it.
        EXPECT_EQ(fixture.pane->shownList, fixture.manager->services());

        // The added record is a copy: the scratch record is the dialog's own.
        dialog->tempServiceItem()->setName(QStringLiteral("changed later"));
        dialog->tempServiceItem()->setFileDataName(QStringLiteral("changed later"));
        EXPECT_EQ(added->name(), QStringLiteral("  "));
        EXPECT_NE(added->fileDataName(), QStringLiteral("changed later"));

        if (dialog->buttonClickedNotification().isEmpty()) {
            EXPECT_TRUE(fixture.pane->results.isEmpty());
            EXPECT_EQ(fixture.pane->updateNotifications, 1);
        } else {
            ASSERT_EQ(fixture.pane->results.size(), 1);
            EXPECT_EQ(fixture.pane->results.constFirst().value("tag").toInt(), 12);
            EXPECT_TRUE(fixture.pane->results.constFirst().contains("serviceItem"));
            EXPECT_EQ(fixture.pane->returnCodes, QList<int>({1}));
            EXPECT_EQ(fixture.pane->updateNotifications, 0);
        }
    }
}

TEST(UploadServiceDialogFrame, OkOnAnEditWritesTheListedRecordAndSavesTheList)
{
    for (quint64 type : kTypes) {
        SCOPED_TRACE(type);
        DialogFixture fixture;
        const auto listed = fixture.listed(validRecord(type, fixture));
        const QByteArray before = fixture.listFileBytes();
        UploadServiceDialogFrame *dialog = fixture.pane->editService(0);
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isEditService());
        setFieldText(requiredFields(dialog, type).constFirst().field, QStringLiteral("Renamed"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        EXPECT_TRUE(takeAlerts(dialog).isEmpty());
        EXPECT_FALSE(dialog->isVisible());
        // The very object of the list changed, and the file holds it.
        ASSERT_EQ(fixture.manager->services().size(), 1);
        EXPECT_EQ(fixture.manager->services().constFirst(), listed);
        EXPECT_EQ(listed->name(), QStringLiteral("Renamed"));
        EXPECT_NE(fixture.listFileBytes(), before);
        QMRImagesUploadServiceManager reread(fixture.supportDir.path());
        EXPECT_EQ(reread.services().constFirst()->name(), QStringLiteral("Renamed"));
        if (dialog->buttonClickedNotification().isEmpty()) {
            EXPECT_EQ(fixture.pane->updateNotifications, 1);
        } else {
            ASSERT_EQ(fixture.pane->results.size(), 1);
            EXPECT_EQ(fixture.pane->results.constFirst(), QVariantMap({{"tag", 12}}));
        }
    }
}

TEST(UploadServiceDialogFrame, CancelAfterAnEditAndAValidationLeavesTheRecordAndTheFileAlone)
{
    for (quint64 type : kTypes) {
        SCOPED_TRACE(type);
        DialogFixture fixture;
        const auto listed = fixture.listed(validRecord(type, fixture));
        const QVariantMap fields = listed->archiveFields();
        const QByteArray file = fixture.listFileBytes();

        UploadServiceDialogFrame *dialog = fixture.pane->editService(0);
        setFieldText(requiredFields(dialog, type).constFirst().field, QStringLiteral("Validated"));
        if (type == Item::Custom)
            static_cast<QMRNewImagesUploadCustomWindowController *>(dialog)->addPOSTHeaderDataAction();
        QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
        ASSERT_TRUE(waitForAlert(dialog)); // success or not: the form went into the upload
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(listed->archiveFields(), fields);
        EXPECT_EQ(fixture.listFileBytes(), file);

        // Opened again, it shows the record as listed.
        dialog = fixture.pane->editService(0);
        EXPECT_NE(qobject_cast<QLineEdit *>(requiredFields(dialog, type).constFirst().field)->text(),
                  QStringLiteral("Validated"));
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        if (!dialog->buttonClickedNotification().isEmpty()) {
            ASSERT_EQ(fixture.pane->results.size(), 2);
            EXPECT_EQ(fixture.pane->results.constLast(), QVariantMap({{"tag", 11}}));
            EXPECT_EQ(fixture.pane->returnCodes, QList<int>({0, 0}));
        }
        EXPECT_EQ(fixture.pane->updateNotifications, 0);
    }
}

TEST(UploadServiceDialogFrame, TheDialogsAreWindowModalOnThePaneAndClearBeforeLoadingReachesNoFields)
{
    DialogFixture fixture;
    UploadServiceDialogFrame *dialog = fixture.pane->dialogForType(Item::UPYun);
    EXPECT_FALSE(dialog->isAwaked());
    dialog->clearServiceData(); // before the widgets exist
    fixture.listed(validRecord(Item::UPYun, fixture));
    dialog = fixture.pane->editService(0);
    EXPECT_TRUE(dialog->isAwaked());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &fixture.pane->window);
    EXPECT_EQ(static_cast<QMRNewImagesUploadUPYWindowController *>(dialog)->tbName->text(), QStringLiteral("Test 204"));
    EXPECT_EQ(dialog->btnOK->property("tag").toInt(), 12);
    EXPECT_EQ(dialog->btnCancel->property("tag").toInt(), 11);
    // A type without a dialog opens nothing.
    auto other = std::make_shared<Item>();
    other->setServiceType(Item::SMMS);
    other->setName(QStringLiteral("s"));
    fixture.listed(other);
    EXPECT_EQ(fixture.pane->editService(1), nullptr);
    EXPECT_EQ(fixture.pane->editService(5), nullptr);
}
