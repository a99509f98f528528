// What every set-up dialog shares, run over all eight: the order of the required-field checks,
// the alert and the focus, nothing written on a refusal, blanks passing, OK adding and editing
// through the fake pane, and Cancel leaving the listed record and the list file untouched.

#include "UploadDialogTestSupport.h"

#include "image_upload/dialogs/QMRNewImageUploadTencenCOSWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadCustomWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadQiniuWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadUPYWindowController.h"

#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;

namespace {

// One refusal the dialog is expected to make: the widget that should receive the focus, the exact
// alert text, and a value that lets the next click get past this check. The pointer is borrowed
// from the dialog, so a list must not be used after its dialog is gone.
struct RequiredField
{
    QWidget *field;
    QString message;
    QString value; // a valid value
};

// Tries the casts in turn. A widget of another kind is left as it is without any failure, so a
// dialog that gains a new kind of field needs a branch here. For a combo box, setEditText works on
// an editable box and does nothing on a fixed one.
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
    // The casts below are unchecked: type must be the one the frame was opened for, otherwise the
    // member accesses are undefined.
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
    // Aliyun OSS, Amazon S3, Cloudflare R2 and Azure Blob share one dialog class. A new type whose
    // dialog is of another class needs its own case, because it would otherwise fall through to
    // this cast.
    default: {
        auto *d = static_cast<QMRNewImagesUploadS3LikeWindowController *>(frame);
        // A side effect on the form: the area field is filled here and is not part of the returned
        // list, so the loops that clear the required fields leave it filled. The edit tests also
        // change this field merely by calling requiredFields.
        d->tbStoageArea->setText(type == Item::CloudflareR2 || type == Item::AzureBlob ? "acct" : "eu-west-1");
        // The order that results differs by type. Amazon S3 gives Name, Secret Id, Secret Key,
        // Bucket Name; Azure Blob gives Name, Bucket Name, Secret Key; the other two give Name,
        // Bucket Name, Secret Id, Secret Key.
        QList<RequiredField> fields{{d->tbName, "Please fill Name!", "n"}};
        if (type != Item::AmazonS3)
            fields.append({d->tbBucketName, "Please fill Bucket Name!", "photos"});
        if (type != Item::AzureBlob)
            fields.append({d->tbAccessKey, "Please fill Secret Id!", "ak"});
        // The dialog is asked which widget holds the key, so this entry follows the dialog's own
        // choice for the type.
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
    // The harness supplies the basic record. The switch then adds what Custom needs and points the
    // Custom, Qiniu and UPYun addresses at the peer; the other types keep what the harness gave
    // them.
    auto item = UploadHarness::item(type);
    switch (type) {
    case Item::Custom:
        item->setApiURL(base + QStringLiteral("/form"));
        item->setFileDataName(QStringLiteral("file"));
        item->setResponseURLPath(QStringLiteral("url"));
        // One header is present from the start, so the cancel test runs the add-header action on a
        // form that already has header data to lose.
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

// The loops below run over this list. A type added here also needs a matching answer from
// requiredFields.
const QList<quint64> kTypes{Item::Custom, Item::Qiniu, Item::UPYun, Item::TencentCOS,
                            Item::AliyunOSS, Item::AmazonS3, Item::CloudflareR2, Item::AzureBlob};

// Asks the dialog for its own focus widget, which Qt remembers even while the window is not
// active, so the check does not depend on the desktop activating the dialog. A direct child of the
// field counts too, for widgets that hand the focus to an inner editor.
bool hasFocus(UploadServiceDialogFrame *dialog, QWidget *field)
{
    QWidget *focused = dialog->focusWidget();
    return focused == field || (focused && focused->parentWidget() == field);
}

} // namespace

// Fills the fields one at a time in the expected order. Before click number i the earlier fields
// are valid and the rest are empty, so alert i must name field i. UPYun, with four fields, gives
// four refusals before a click succeeds.
TEST(UploadServiceDialogFrame, RequiredFieldsAreCheckedInOrderAndOnlyTheFirstIsReported)
{
    for (quint64 type : kTypes) {
        SCOPED_TRACE(type);
        // A new fixture for each type, because the checks below expect lists and counters that
        // start empty.
        DialogFixture fixture;
        UploadServiceDialogFrame *dialog = fixture.pane->addService(type);
        const QList<RequiredField> fields = requiredFields(dialog, type);
        // Everything is emptied first, so that no preset text can satisfy a check and shift the
        // sequence.
        for (const RequiredField &field : fields)
            setFieldText(field.field, QString());
        for (const RequiredField &field : fields) {
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
            const QList<ShownAlert> alerts = takeAlerts(dialog);
            // Exactly one alert, although the later fields are empty as well. The assertion also
            // protects constFirst below, which must not be called on an empty list.
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts.constFirst().title, QStringLiteral("Error:"));
            EXPECT_EQ(alerts.constFirst().information, field.message);
            EXPECT_TRUE(hasFocus(dialog, field.field)) << field.message.toStdString();
            // Nothing was written or handed over.
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(fixture.pane->results.isEmpty());
            EXPECT_TRUE(fixture.manager->services().isEmpty());
            // From the second click on, the name field holds "n", yet the scratch record still has
            // no name. The form must therefore not be copied into the record before the last check
            // has passed.
            EXPECT_TRUE(dialog->tempServiceItem()->name().isEmpty());
            setFieldText(field.field, field.value);
        }
        // Blanks are text: a name of spaces passes and is stored as typed.
        setFieldText(fields.constFirst().field, QStringLiteral("  "));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        EXPECT_TRUE(takeAlerts(dialog).isEmpty());
        ASSERT_EQ(fixture.manager->services().size(), 1);
        // Keeps a shared pointer to the stored record, so it can still be compared after the
        // scratch record is changed below.
        const auto added = fixture.manager->services().constFirst();
        EXPECT_EQ(added->name(), QStringLiteral("  "));
        EXPECT_EQ(added->serviceType(), type);
        EXPECT_FALSE(dialog->isVisible());
        // The pane's list was reloaded with it.
        EXPECT_EQ(fixture.pane->shownList, fixture.manager->services());

        // The added record is a copy: the scratch record is the dialog's own.
        dialog->tempServiceItem()->setName(QStringLiteral("changed later"));
        // A second field is changed as well, so a record that shared more than its name with the
        // scratch record would be noticed.
        dialog->tempServiceItem()->setFileDataName(QStringLiteral("changed later"));
        EXPECT_EQ(added->name(), QStringLiteral("  "));
        EXPECT_NE(added->fileDataName(), QStringLiteral("changed later"));

        // The dialogs report in two ways, and the dialog itself tells which. With an empty
        // notification name it causes one update notification and no result; otherwise the pane
        // receives a result and a return code and no update notification.
        if (dialog->buttonClickedNotification().isEmpty()) {
            EXPECT_TRUE(fixture.pane->results.isEmpty());
            EXPECT_EQ(fixture.pane->updateNotifications, 1);
        } else {
            ASSERT_EQ(fixture.pane->results.size(), 1);
            EXPECT_EQ(fixture.pane->results.constFirst().value("tag").toInt(), 12);
            // An added record is handed over inside the result. The result of an edit carries the
            // tag alone, as the next test checks.
            EXPECT_TRUE(fixture.pane->results.constFirst().contains("serviceItem"));
            EXPECT_EQ(fixture.pane->returnCodes, QList<int>({1}));
            EXPECT_EQ(fixture.pane->updateNotifications, 0);
        }
    }
}

// Changes the name alone, so the other required values must come from the loaded record; a field
// that was not loaded would show up as an alert instead of a closed dialog.
TEST(UploadServiceDialogFrame, OkOnAnEditWritesTheListedRecordAndSavesTheList)
{
    for (quint64 type : kTypes) {
        SCOPED_TRACE(type);
        DialogFixture fixture;
        const auto listed = fixture.listed(validRecord(type, fixture));
        // Taken before the dialog opens, so the later comparison shows that OK rewrote the file.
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
        // Compares pointers, not contents: replacing the record with an equal copy would fail
        // here.
        EXPECT_EQ(fixture.manager->services().constFirst(), listed);
        EXPECT_EQ(listed->name(), QStringLiteral("Renamed"));
        EXPECT_NE(fixture.listFileBytes(), before);
        // A second manager on the same folder has to read the name from disk, so a change that
        // stayed in the first manager's memory would not pass.
        QMRImagesUploadServiceManager reread(fixture.supportDir.path());
        EXPECT_EQ(reread.services().constFirst()->name(), QStringLiteral("Renamed"));
        if (dialog->buttonClickedNotification().isEmpty()) {
            EXPECT_EQ(fixture.pane->updateNotifications, 1);
        } else {
            ASSERT_EQ(fixture.pane->results.size(), 1);
            // Compares the whole map, so any extra entry, such as a serviceItem, would fail.
            EXPECT_EQ(fixture.pane->results.constFirst(), QVariantMap({{"tag", 12}}));
        }
    }
}

// The test upload needs the values typed in the form, and this is where they could leak into the
// listed record. Both the record's fields and the bytes of the file are compared, since either
// could change alone.
TEST(UploadServiceDialogFrame, CancelAfterAnEditAndAValidationLeavesTheRecordAndTheFileAlone)
{
    for (quint64 type : kTypes) {
        SCOPED_TRACE(type);
        DialogFixture fixture;
        const auto listed = fixture.listed(validRecord(type, fixture));
        // A snapshot by value is needed, because listed points at the very record an unwanted
        // write would change.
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
        // Looks at the name field, which requiredFields does not write to, so the text read is
        // what the dialog loaded.
        EXPECT_NE(qobject_cast<QLineEdit *>(requiredFields(dialog, type).constFirst().field)->text(),
                  QStringLiteral("Validated"));
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        if (!dialog->buttonClickedNotification().isEmpty()) {
            // The dialog was cancelled twice, so there are two results and two return codes of 0.
            // OK gives code 1 and tag 12 instead.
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
    // Fetches the dialog without opening it, which is why it is not awake yet. Opening it first
    // would defeat the call to clearServiceData below.
    UploadServiceDialogFrame *dialog = fixture.pane->dialogForType(Item::UPYun);
    EXPECT_FALSE(dialog->isAwaked());
    dialog->clearServiceData(); // before the widgets exist
    fixture.listed(validRecord(Item::UPYun, fixture));
    dialog = fixture.pane->editService(0);
    EXPECT_TRUE(dialog->isAwaked());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &fixture.pane->window);
    EXPECT_EQ(static_cast<QMRNewImagesUploadUPYWindowController *>(dialog)->tbName->text(), QStringLiteral("Test 204"));
    // The buttons carry the same numbers that the other tests find under "tag" in the results.
    EXPECT_EQ(dialog->btnOK->property("tag").toInt(), 12);
    EXPECT_EQ(dialog->btnCancel->property("tag").toInt(), 11);
    // A type without a dialog opens nothing.
    auto other = std::make_shared<Item>();
    other->setServiceType(Item::SMMS);
    other->setName(QStringLiteral("s"));
    fixture.listed(other);
    // The list holds two records here. Index 1 is the SMMS record and fails by type; index 5 lies
    // past the end and fails by range. Both give a null pointer, so callers have to check for one.
    EXPECT_EQ(fixture.pane->editService(1), nullptr);
    EXPECT_EQ(fixture.pane->editService(5), nullptr);
}

namespace {

// A keyring that refuses every write until it is allowed again.
class SwitchableKeychain : public velto::platform::MemoryKeychain
{
public:
    // Starts as true, so saving fails from the moment the keyring is installed.
    bool refuse = true;
    // A refusal returns before the base class is reached, so the secret is not stored. Reading is
    // not overridden here.
    velto::platform::KeychainResult writePassword(const QString &service, const QString &account, const QString &secret) override
    {
        if (refuse)
            return velto::platform::KeychainResult::failure(velto::platform::KeychainResult::Error::AccessDenied,
                                                            QStringLiteral("locked"));
        return MemoryKeychain::writePassword(service, account, secret);
    }
};

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // Has to be a slot, since QDesktopServices calls its handler by name through the meta-object.
    // That also explains Q_OBJECT and the moc include at the end.
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

TEST(UploadServiceDialogFrame, AFailedSaveIsShownAndTheFormStaysOpenWithoutAddingTwice)
{
    DialogFixture fixture;
    // The test keeps its own pointer, so it can flip refuse after the keyring has been installed
    // as the backend.
    auto keychain = std::make_shared<SwitchableKeychain>();
    velto::platform::Keychain::setBackend(keychain);
    auto *cos = static_cast<QMRNewImageUploadTencenCOSWindowController *>(fixture.pane->addService(Item::TencentCOS));
    for (const RequiredField &field : requiredFields(cos, Item::TencentCOS))
        setFieldText(field.field, field.value);
    // Two tries, because the record stays in the manager's list after the first failed save. A
    // second OK that appended again would make the size 2.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::mouseClick(cos->btnOK, Qt::LeftButton);
        const auto alerts = takeAlerts(cos);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.constFirst().title, QStringLiteral("Error:"));
        EXPECT_TRUE(cos->isVisible());
        EXPECT_EQ(cos->tbName->text(), QStringLiteral("n"));
        EXPECT_EQ(fixture.manager->services().size(), 1);
    }
    // The same dialog is used again with its fields untouched, so this OK must finish the save for
    // the record already in the list.
    keychain->refuse = false;
    QTest::mouseClick(cos->btnOK, Qt::LeftButton);
    EXPECT_TRUE(takeAlerts(cos).isEmpty());
    EXPECT_FALSE(cos->isVisible());
    EXPECT_EQ(fixture.manager->services().size(), 1);
    QMRImagesUploadServiceManager reread(fixture.supportDir.path());
    ASSERT_EQ(reread.services().size(), 1);
    // The value "key" was typed in the Secret Key field. Finding it in a new manager shows that
    // the secret was saved too and not just the listed fields.
    EXPECT_EQ(reread.services().constFirst()->serviceValue(), QStringLiteral("key"));

    // An edit of a notifying dialog: no notification while the save fails.
    fixture.listed(validRecord(Item::UPYun, fixture));
    keychain->refuse = true;
    // Index 1, because the COS record added above holds index 0.
    auto *upy = static_cast<QMRNewImagesUploadUPYWindowController *>(fixture.pane->editService(1));
    // Changes the secret, so that the save has a new password to write to the refusing keyring.
    upy->tbSecretKey->setText(QStringLiteral("new password"));
    QTest::mouseClick(upy->btnOK, Qt::LeftButton);
    EXPECT_EQ(takeAlerts(upy).size(), 1);
    EXPECT_TRUE(upy->isVisible());
    EXPECT_TRUE(fixture.pane->results.isEmpty());
}

TEST(UploadServiceDialogFrame, TheKeyboardEndsTheDialogAndTheHelpButtonOpensItsPage)
{
    DialogFixture fixture;
    auto *upy = static_cast<QMRNewImagesUploadUPYWindowController *>(fixture.pane->addService(Item::UPYun));
    upy->activateWindow();
    // Waits before sending keys, because focus and key handling depend on the window being active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(upy));
    for (const RequiredField &field : requiredFields(upy, Item::UPYun))
        setFieldText(field.field, field.value);
    upy->tbName->setFocus();
    // The key goes to the line edit, not to the OK button, so the dialog must turn Return into OK
    // by itself.
    QTest::keyClick(upy->tbName, Qt::Key_Return);
    EXPECT_FALSE(upy->isVisible());
    EXPECT_EQ(fixture.manager->services().size(), 1);

    upy = static_cast<QMRNewImagesUploadUPYWindowController *>(fixture.pane->addService(Item::UPYun));
    ASSERT_TRUE(QTest::qWaitForWindowActive(upy));
    QTest::keyClick(upy, Qt::Key_Escape);
    EXPECT_FALSE(upy->isVisible());
    // Escape gives the same result as the Cancel button, and the list keeps the one record from
    // before.
    EXPECT_EQ(fixture.pane->results.constLast(), QVariantMap({{"tag", 11}}));
    EXPECT_EQ(fixture.manager->services().size(), 1);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    auto *s3 = static_cast<QMRNewImagesUploadS3LikeWindowController *>(fixture.pane->addService(Item::AmazonS3));
    QTest::mouseClick(s3->tranHowToUse, Qt::LeftButton);
    // Removed straight after the click: the handler is shared by the whole process and points at a
    // local object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.constFirst().host(), QStringLiteral("docs.aws.amazon.com"));
    // Escape on a dialog that stores its record itself closes it without storing.
    QTest::keyClick(s3, Qt::Key_Escape);
    EXPECT_FALSE(s3->isVisible());
    EXPECT_EQ(fixture.pane->updateNotifications, 0);
}

TEST(UploadServiceDialogFrame, ATestUploadReportsEvenAfterTheDialogWasClosed)
{
    DialogFixture fixture;
    // The delay holds the reply back, so that Cancel is clicked while the upload is still under
    // way. The reply's "url" key matches the response path that requiredFields fills in.
    fixture.harness.peer.addRoute(QJsonObject{{"method", "POST"}, {"path", "^/slow$"}, {"status", 200}, {"delay", 0.3},
                                              {"json", QJsonObject{{"url", "a.jpg"}}}});
    auto *custom = static_cast<QMRNewImagesUploadCustomWindowController *>(fixture.pane->addService(Item::Custom));
    for (const RequiredField &field : requiredFields(custom, Item::Custom))
        setFieldText(field.field, field.value);
    // Must come after the loop, which writes a placeholder address into the same field.
    custom->tbApiURL->setText(fixture.harness.peer.url(QStringLiteral("/slow")).toString());
    QTest::mouseClick(custom->btnValidate, Qt::LeftButton);
    QTest::mouseClick(custom->btnCancel, Qt::LeftButton);
    EXPECT_FALSE(custom->isVisible());
    // The alert is awaited on the closed dialog, so closing must neither destroy the dialog nor
    // drop the upload.
    const auto alert = waitForAlert(custom);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!"));
    EXPECT_TRUE(fixture.manager->services().isEmpty());
}

#include "UploadServiceDialogFrameTest.moc"
