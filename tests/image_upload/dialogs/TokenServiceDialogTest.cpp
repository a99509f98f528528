// The Qiniu and UPYun dialogs: how their forms map onto the record, what preparing for a new
// service keeps, and their test uploads to the token- and signature-checking stubs on loopback.

#include "UploadDialogTestSupport.h"

#include "image_upload/dialogs/QMRNewImagesUploadQiniuWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadUPYWindowController.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;
using Qiniu = QMRNewImagesUploadQiniuWindowController;
using UPY = QMRNewImagesUploadUPYWindowController;

namespace {

void fillQiniu(Qiniu *dialog)
{
    dialog->tbName->setText(QStringLiteral("Qiniu"));
    dialog->tbBucketName->setText(QStringLiteral(" bucket "));
    dialog->tbAccessKey->setText(UploadHarness::kAccess);
    dialog->tbSecretKey->setText(UploadHarness::kSecret);
    dialog->tbResponsePrefix->setText(QStringLiteral(" https://cdn.example "));
}

// Reads the manager's list rather than the pane's copy, and gives null when nothing was added, so
// a caller asserts the result before using it.
QMRImagesUploadServiceItemPtr lastAdded(const DialogFixture &fixture)
{
    return fixture.manager->services().isEmpty() ? nullptr : fixture.manager->services().constLast();
}

} // namespace

TEST(QiniuServiceDialog, TheFormMapsOntoTheRecord)
{
    DialogFixture fixture;
    // The cast has no run-time check. It holds because dialogForType() makes exactly this class
    // for Item::Qiniu, so the two have to change together.
    auto *dialog = static_cast<Qiniu *>(fixture.pane->addService(Item::Qiniu));
    ASSERT_EQ(dialog->tbApiURL->count(), 5);
    EXPECT_EQ(dialog->tbApiURL->currentText(), QStringLiteral("https://up.qiniup.com"));
    EXPECT_EQ(dialog->tbSecretKey->echoMode(), QLineEdit::Password);

    // A region chosen from the list is stored without its label.
    fillQiniu(dialog);
    // Index 4 is the last of the five entries. Its text is a label, " - " and the URL, while the
    // record must hold the URL alone, so the label has to be cut off on the way from the form to
    // the record.
    dialog->tbApiURL->setCurrentIndex(4);
    EXPECT_TRUE(dialog->tbApiURL->currentText().startsWith(QStringLiteral("东南亚 - https://")));
    // The trailing blank is kept on purpose: the suffix is stored exactly as typed, "-thumb ",
    // unlike the bucket and the prefix, which are trimmed.
    dialog->tbResponseSuffix->setText(QStringLiteral("-thumb "));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    auto added = lastAdded(fixture);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->apiURL(), QStringLiteral("https://up-as0.qiniup.com"));
    EXPECT_EQ(added->fileDataName(), QStringLiteral("bucket"));
    EXPECT_EQ(added->responsePrefix(), QStringLiteral("https://cdn.example/"));
    // The test never touches the save key, so this is the template the dialog offers by default.
    EXPECT_EQ(added->extString(Item::kImgSaveKey), QStringLiteral("velto/{filename}{.suffix}"));
    EXPECT_EQ(added->extString(Item::kImgSuffix), QStringLiteral("-thumb "));
    EXPECT_EQ(added->serviceType(), Item::Qiniu);

    // A host typed by hand without https is kept as typed, trimmed; a prefix of blanks is refused.
    fixture.pane->addService(Item::Qiniu);
    fillQiniu(dialog);
    dialog->tbApiURL->setEditText(QStringLiteral(" up.example.net/upload "));
    dialog->tbResponsePrefix->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    // No waiting is needed, because a refused form raises its alert during the click itself.
    // Taking the alert also closes it, and the form stays open for the corrected prefix.
    const auto alerts = takeAlerts(dialog);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.constFirst().information, QStringLiteral("Please fill Image URL Prefix!"));
    // A prefix without a scheme is accepted, and since it already ends in a slash no second one is
    // appended.
    dialog->tbResponsePrefix->setText(QStringLiteral("//img.example/"));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    // Fetched again because the variable still refers to the first record; the second OK put a new
    // one at the end of the list.
    added = lastAdded(fixture);
    EXPECT_EQ(added->apiURL(), QStringLiteral("up.example.net/upload"));
    EXPECT_EQ(added->responsePrefix(), QStringLiteral("//img.example/"));
}

TEST(QiniuServiceDialog, EditingShowsTheRecordsOwnValuesAndAddingAfterwardsKeepsKeyAndSuffix)
{
    DialogFixture fixture;
    auto north = UploadHarness::item(Item::Qiniu);
    north->setApiURL(QStringLiteral("https://up-z1.qiniup.com"));
    north->setExtValue(Item::kImgSaveKey, QStringLiteral("k/{filename}"));
    north->setExtValue(Item::kImgSuffix, QStringLiteral("!s"));
    // The order of adding fixes the rows used below: this record is row 0 and the typed one is row
    // 1.
    fixture.listed(north);
    auto typed = UploadHarness::item(Item::Qiniu);
    typed->setApiURL(QStringLiteral("http://own.host/up"));
    typed->setExtValue(Item::kNoDatePrefix, true);
    const auto listedTyped = fixture.listed(typed);

    auto *dialog = static_cast<Qiniu *>(fixture.pane->editService(0));
    // The record holds only the bare URL, so the dialog has to find the entry that contains it;
    // here that is the second one.
    EXPECT_EQ(dialog->tbApiURL->currentIndex(), 1);
    EXPECT_EQ(dialog->tbSaveKey->text(), QStringLiteral("k/{filename}"));
    EXPECT_EQ(dialog->tbResponseSuffix->text(), QStringLiteral("!s"));
    QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);

    // A URL in no entry stands as typed, not the entry left from the last use.
    fixture.pane->editService(1);
    EXPECT_EQ(dialog->tbApiURL->currentText(), QStringLiteral("http://own.host/up"));
    EXPECT_TRUE(dialog->tbResponseSuffix->text().isEmpty());
    // The older "noDatePrefix" form shows as its template; the listed record changes only on OK.
    EXPECT_EQ(dialog->tbSaveKey->text(), QStringLiteral("{year}-{mon}-{day}-{filename}{.suffix}"));
    QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    // Cancel must leave the old key in place, which shows that the template was worked out for the
    // form only and not written into the record when it was loaded.
    EXPECT_TRUE(listedTyped->extData().contains(Item::kNoDatePrefix));
    fixture.pane->editService(1);
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    // OK replaces the old flag with the written-out template, so the record no longer carries two
    // descriptions of the same key. The check works on listedTyped because editing changes the
    // list's own object.
    EXPECT_FALSE(listedTyped->extData().contains(Item::kNoDatePrefix));
    EXPECT_EQ(listedTyped->extString(Item::kImgSaveKey), QStringLiteral("{year}-{mon}-{day}-{filename}{.suffix}"));
    EXPECT_EQ(listedTyped->apiURL(), QStringLiteral("http://own.host/up"));

    // Adding after an edit: empty fields and the East China host; key and suffix stay.
    fixture.pane->editService(0);
    // The edit of row 0 is not ended first. The same dialog is cleared while it still shows that
    // record, so the key and suffix expected below are those of row 0.
    fixture.pane->addService(Item::Qiniu);
    for (QLineEdit *field : {dialog->tbName, dialog->tbBucketName, dialog->tbAccessKey, dialog->tbSecretKey, dialog->tbResponsePrefix})
        EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(dialog->tbApiURL->currentText(), QStringLiteral("https://up.qiniup.com"));
    EXPECT_EQ(dialog->tbSaveKey->text(), QStringLiteral("k/{filename}"));
    EXPECT_EQ(dialog->tbResponseSuffix->text(), QStringLiteral("!s"));
}

TEST(QiniuServiceDialog, ValidateSendsItsOwnFormUploadAndReportsPrefixAndKey)
{
    DialogFixture fixture;
    LoopbackPeer &peer = fixture.harness.peer;
    ASSERT_TRUE(peer.isRunning());
    peer.addRoute(QJsonObject{{"method", "POST"}, {"path", "^/html$"}, {"status", 200}, {"body", "<html>ok</html>"},
                              {"headers", QJsonObject{{"Content-Type", "text/html"}}}});
    auto *dialog = static_cast<Qiniu *>(fixture.pane->addService(Item::Qiniu));
    fillQiniu(dialog);
    // The loopback address is known only at run time, so it is typed into the editable box instead
    // of being chosen from the list.
    dialog->tbApiURL->setEditText(peer.url(QStringLiteral("/qiniu/")).toString());
    dialog->tbResponseSuffix->setText(QStringLiteral("?v=1"));
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    auto alert = waitForAlert(dialog);
    // The result is an optional that stays empty when no alert came in time, so it must be
    // asserted before it is dereferenced.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!"));
    // Prefix and key; the suffix is not added here.
    EXPECT_EQ(alert->information, QStringLiteral("Uploaded Image URL is: https://cdn.example/velto/velto-test.jpg"));
    QFile image(UploadServiceDialogFrame::testImageURL().toLocalFile());
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    // The default template velto/{filename}{.suffix} turns velto-test.jpg into
    // velto/velto-test.jpg. The stub files the upload under /qiniu/ plus that key, and the bytes
    // must match the image on disk.
    EXPECT_EQ(fixture.harness.stored(QStringLiteral("/qiniu/velto/velto-test.jpg")), image.readAll());
    const QJsonObject request = fixture.harness.requestsTo(QStringLiteral("/qiniu/")).last().toObject();
    // A Qiniu form upload carries its token in a form field, so no Authorization header may
    // appear.
    EXPECT_FALSE(request.value("headers").toObject().contains("Authorization"));

    // A refused token: 401 with the service's message, and no secret in what is shown.
    dialog->tbSecretKey->setText(QStringLiteral("wrong-secret"));
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    alert = waitForAlert(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    EXPECT_TRUE(alert->information.contains(QStringLiteral("Domain=Qiniu"))) << alert->information.toStdString();
    EXPECT_TRUE(alert->information.contains(QStringLiteral("Status=401"))) << alert->information.toStdString();
    EXPECT_FALSE(alert->information.contains(QStringLiteral("wrong-secret")));
    // A Qiniu upload token starts with the access key and a colon, so finding that pair in the
    // text would mean the token itself had been shown.
    EXPECT_FALSE(alert->information.contains(UploadHarness::kAccess + QLatin1Char(':')));

    // A 200 answer that is no JSON is no success.
    dialog->tbSecretKey->setText(UploadHarness::kSecret);
    dialog->tbApiURL->setEditText(peer.url(QStringLiteral("/html")).toString());
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    alert = waitForAlert(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    EXPECT_TRUE(alert->information.contains(QStringLiteral("Status=200")));
}

TEST(UPYunServiceDialog, TheFormMapsOntoTheRecordWithItsDefaults)
{
    DialogFixture fixture;
    auto *dialog = static_cast<UPY *>(fixture.pane->addService(Item::UPYun));
    dialog->tbName->setText(QStringLiteral("Up"));
    dialog->tbBucketName->setText(QStringLiteral(" pics "));
    dialog->tbAccessKey->setText(QStringLiteral(" op "));
    dialog->tbSecretKey->setText(QStringLiteral("password123"));
    dialog->tbResponsePrefix->setText(QStringLiteral(" https://img.example "));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    auto added = lastAdded(fixture);
    ASSERT_TRUE(added);
    // The form is given no address here. It comes from the harness's host table, which points at
    // the loopback peer.
    EXPECT_EQ(added->apiURL(), fixture.harness.peer.baseUrl().toString() + QStringLiteral("/upyun/"));
    EXPECT_EQ(added->fileDataName(), QStringLiteral("pics"));
    EXPECT_EQ(added->serviceKey(), QStringLiteral("op"));
    EXPECT_EQ(added->responsePrefix(), QStringLiteral("https://img.example/"));
    EXPECT_EQ(added->extString(Item::kImgSaveKey), QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}"));
    // A null QString compares equal to an empty one, so this holds whether the suffix was saved
    // empty or not saved at all.
    EXPECT_EQ(added->extString(Item::kImgSuffix), QString());
    EXPECT_EQ(added->serviceType(), Item::UPYun);

    // An empty prefix stays empty; a service name that would change the address is refused.
    fixture.pane->editService(0);
    dialog->tbResponsePrefix->clear();
    dialog->tbSaveKey->setText(QStringLiteral("/a/{filename}"));
    dialog->tbResponseSuffix->setText(QStringLiteral("!x"));
    // A slash, an at sign or a colon would shift the boundaries between host, path, user and port
    // in an address, and the two blanks trim down to nothing. The dialog stays open after each
    // refusal, so the loop only replaces the name and clicks again.
    for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral("x@y"), QStringLiteral("h:1"), QStringLiteral("  ")}) {
        dialog->tbBucketName->setText(bad);
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        const auto alerts = takeAlerts(dialog);
        ASSERT_EQ(alerts.size(), 1) << bad.toStdString();
        EXPECT_TRUE(alerts.constFirst().information.contains(QStringLiteral("Service Name"))) << alerts.constFirst().information.toStdString();
        // This is the list's own record, so it also shows that a refused OK writes nothing, not
        // even the fields that were valid.
        EXPECT_EQ(added->fileDataName(), QStringLiteral("pics"));
    }
    dialog->tbBucketName->setText(QStringLiteral("pics"));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    EXPECT_EQ(added->responsePrefix(), QString());

    // Adding after the edit empties all but the save key and the suffix.
    fixture.pane->editService(0);
    // As in the Qiniu test, the edit is still open when the form is cleared, so the save key and
    // suffix below are the ones just stored by OK.
    fixture.pane->addService(Item::UPYun);
    for (QLineEdit *field : {dialog->tbName, dialog->tbBucketName, dialog->tbAccessKey, dialog->tbSecretKey, dialog->tbResponsePrefix})
        EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(dialog->tbSaveKey->text(), QStringLiteral("/a/{filename}"));
    EXPECT_EQ(dialog->tbResponseSuffix->text(), QStringLiteral("!x"));
}

TEST(UPYunServiceDialog, ValidateUploadsThroughTheSignatureCheckingStub)
{
    DialogFixture fixture;
    auto *dialog = static_cast<UPY *>(fixture.pane->addService(Item::UPYun));
    dialog->tbName->setText(QStringLiteral("Up"));
    dialog->tbBucketName->setText(QStringLiteral("pics"));
    dialog->tbAccessKey->setText(QStringLiteral("op"));
    dialog->tbSecretKey->setText(QStringLiteral("password123"));
    dialog->tbResponsePrefix->setText(QStringLiteral("https://img.example"));
    dialog->tbSaveKey->setText(QStringLiteral("/t/{filename}{.suffix}"));
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    auto alert = waitForAlert(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!")) << alert->information.toStdString();
    EXPECT_EQ(alert->information, QStringLiteral("Uploaded Image URL is: https://img.example/t/velto-test.jpg"));

    // Only the password changes, so the signature is the one thing the stub can object to in the
    // second upload.
    dialog->tbSecretKey->setText(QStringLiteral("wrong"));
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    alert = waitForAlert(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    EXPECT_FALSE(alert->information.isEmpty());
    // Nothing was added by validating.
    EXPECT_TRUE(fixture.manager->services().isEmpty());
}
