// The Tencent COS and S3-like dialogs: bucket, region and prefix rules, the region menus, the
// differences between the four S3-like services, and test uploads to the signature-checking stubs
// and the S3 emulator.

#include "UploadDialogTestSupport.h"

#include "image_upload/dialogs/QMRNewImageUploadTencenCOSWindowController.h"
#include "image_upload/dialogs/QMRNewImagesUploadS3LikeWindowController.h"
#include "image_upload/engine/UploadServiceHosts.h"

#include "image_upload/NodePeerSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;
using COS = QMRNewImageUploadTencenCOSWindowController;
using S3Like = QMRNewImagesUploadS3LikeWindowController;

namespace {

// Returns null for an empty list, so tests can assert on it before reading fields; new services
// are appended, which makes the last one the newest.
QMRImagesUploadServiceItemPtr lastAdded(const DialogFixture &fixture)
{
    return fixture.manager->services().isEmpty() ? nullptr : fixture.manager->services().constLast();
}

// Fills in a form that passes every check and that the stub accepts, so a test only has to change
// the field it is about.
void fillCos(COS *dialog)
{
    dialog->tbName->setText(QStringLiteral("COS"));
    // The region is looked up by its code, kept as item data, and not by the visible text. An
    // unknown code would give index -1 and clear the choice.
    dialog->puStoageArea->setCurrentIndex(dialog->puStoageArea->findData(QStringLiteral("ap-beijing")));
    dialog->tbBucketName->setText(QStringLiteral("examplebucket"));
    dialog->tbAppId->setText(QStringLiteral("1250000000"));
    dialog->tbAccessKey->setText(UploadHarness::kAccess);
    dialog->tbSecretKey->setText(UploadHarness::kSecret);
}

// The region argument is also the account for Cloudflare R2 and Azure Blob, which use the same
// field for it. Endpoint, domain, suffix and key template are left alone, so what a test typed
// there earlier stays.
void fillS3Like(S3Like *dialog, const QString &region, const QString &bucket, const QString &access, const QString &secret)
{
    dialog->tbName->setText(QStringLiteral("Store"));
    dialog->tbStoageArea->setText(region);
    dialog->tbBucketName->setText(bucket);
    dialog->tbAccessKey->setText(access);
    // Goes through the dialog and not through tbSecretKey, because Azure Blob shows its secret in
    // a different, wrapping field.
    dialog->setSecretKeyText(secret);
}

// Clicks OK and returns the one error alert's information; empty when none was shown.
QString okError(UploadServiceDialogFrame *dialog)
{
    // The form is checked during the click, so its alert can be collected straight away, without
    // waiting. An empty result means the form was accepted, and callers use it that way.
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    const auto alerts = takeAlerts(dialog);
    return alerts.isEmpty() ? QString() : alerts.constFirst().information;
}

// Unlike OK, a test upload ends later, so this waits for its alert. The result may be empty, and
// each caller asserts on it before reading the title.
std::optional<ShownAlert> validate(UploadServiceDialogFrame *dialog)
{
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    return waitForAlert(dialog);
}

} // namespace

TEST(TencentCOSServiceDialog, BucketRegionAndPrefixAreStoredAsTheServiceNeedsThem)
{
    DialogFixture fixture;
    auto *dialog = static_cast<COS *>(fixture.pane->addService(Item::TencentCOS));
    // The popup has to offer exactly the engine's region table, with no entry added for a fresh
    // form.
    EXPECT_EQ(dialog->puStoageArea->count(), QMRImagesUploadManager::fetchTencenCOSStogreAreaData().size());
    EXPECT_EQ(dialog->puStoageArea->itemText(0), QStringLiteral("北京 : ap-beijing"));

    struct BucketCase
    {
        QString typed;
        QString stored;
    };
    // The app ID in the form is 1250000000. A bucket ending in a dash and that ID loses the
    // ending, so a-b-1250000000 becomes a-b with its inner dash kept; name-999 ends in some other
    // number and stays whole.
    const QList<BucketCase> buckets{{"name-1250000000", "name"}, {"a-b-1250000000", "a-b"}, {"name-999", "name-999"}};
    for (const BucketCase &c : buckets) {
        // The previous round's OK accepted the form, so the dialog is opened anew for each case;
        // the pointer stays the same.
        fixture.pane->addService(Item::TencentCOS);
        fillCos(dialog);
        // Replaces the region that fillCos chose, so the stored value can't be a leftover default.
        dialog->puStoageArea->setCurrentIndex(dialog->puStoageArea->findData(QStringLiteral("ap-guangzhou")));
        dialog->tbBucketName->setText(c.typed);
        dialog->tbDomain->setText(QStringLiteral(" https://img.example "));
        EXPECT_EQ(okError(dialog), QString()) << c.typed.toStdString();
        const auto added = lastAdded(fixture);
        EXPECT_EQ(added->fileDataName(), c.stored);
        // The shortened bucket is written back to the field as well, so form and record agree.
        EXPECT_EQ(dialog->tbBucketName->text(), c.stored);
        EXPECT_EQ(added->apiURL(), QStringLiteral("ap-guangzhou"));
        // Tencent COS has no response path of its own; the record keeps the app ID in that field.
        EXPECT_EQ(added->responseURLPath(), QStringLiteral("1250000000"));
        EXPECT_EQ(added->responsePrefix(), QStringLiteral("https://img.example/"));
        EXPECT_EQ(added->extString(Item::kImgSaveKey), QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}"));
        // Checks that the key is present, not its value: an empty suffix is stored too, which
        // differs from a record that never had one.
        EXPECT_TRUE(added->extData().contains(Item::kImgSuffix));
    }
    // One notification for each of the three accepted forms.
    EXPECT_EQ(fixture.pane->updateNotifications, 3);

    // Values that would change the host are refused, naming the field.
    for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral("x@y"), QStringLiteral("h:1")}) {
        fixture.pane->addService(Item::TencentCOS);
        fillCos(dialog);
        dialog->tbBucketName->setText(bad);
        EXPECT_TRUE(okError(dialog).contains(QStringLiteral("Bucket Name"))) << bad.toStdString();
        // The bucket is made valid again first, so the next error can only come from the app ID.
        dialog->tbBucketName->setText(QStringLiteral("ok"));
        dialog->tbAppId->setText(bad);
        EXPECT_TRUE(okError(dialog).contains(QStringLiteral("App ID"))) << bad.toStdString();
        // A refused form stays open, so it is closed by hand before the next round opens it.
        dialog->done(0);
    }
    // The count is still that of the accepted buckets; none of the refused forms left a record
    // behind.
    EXPECT_EQ(fixture.manager->services().size(), 3);
}

TEST(TencentCOSServiceDialog, AnUnknownRegionIsShownAsItsOwnItemAndAddingAfterAnEditKeepsRegionAndTemplate)
{
    DialogFixture fixture;
    auto odd = UploadHarness::item(Item::TencentCOS);
    // A code that is not in the region table, as a record could hold when a region is newer than
    // the table.
    odd->setApiURL(QStringLiteral("ap-new-region"));
    odd->setExtValue(Item::kImgSaveKey, QStringLiteral("/x/{filename}"));
    odd->setExtValue(Item::kImgSuffix, QStringLiteral("!w"));
    // Keeps the listed record at hand, so the test can see what OK writes back into it.
    const auto listed = fixture.listed(odd);
    auto noSuffix = UploadHarness::item(Item::TencentCOS);
    noSuffix->setApiURL(QStringLiteral("ap-beijing"));
    fixture.listed(noSuffix);

    auto *dialog = static_cast<COS *>(fixture.pane->editService(0));
    // With no name known for the region, the code stands on both sides of the colon.
    EXPECT_EQ(dialog->puStoageArea->currentText(), QStringLiteral("ap-new-region : ap-new-region"));
    EXPECT_EQ(dialog->tbSaveKey->text(), QStringLiteral("/x/{filename}"));
    EXPECT_EQ(okError(dialog), QString());
    // Confirming without touching the popup must not swap the unknown region for one from the
    // table.
    EXPECT_EQ(listed->apiURL(), QStringLiteral("ap-new-region"));

    // A record without a suffix shows none and stores the empty one; the default template shows.
    fixture.pane->editService(1);
    EXPECT_EQ(dialog->puStoageArea->currentData().toString(), QStringLiteral("ap-beijing"));
    EXPECT_TRUE(dialog->tbResponseSuffix->text().isEmpty());
    EXPECT_EQ(dialog->tbSaveKey->text(), QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}"));

    // The first record is opened again because the add that follows takes over what the last edit
    // left in the form.
    fixture.pane->editService(0);
    fixture.pane->addService(Item::TencentCOS);
    // Everything that belongs to one particular service is cleared, the credentials above all.
    for (QLineEdit *field : {dialog->tbName, dialog->tbBucketName, dialog->tbAppId, dialog->tbAccessKey, dialog->tbSecretKey, dialog->tbDomain})
        EXPECT_TRUE(field->text().isEmpty());
    // Region, key template and suffix stay as they were in the edited record, so several similar
    // services can be entered in a row.
    EXPECT_EQ(dialog->chosenRegionCode(), QStringLiteral("ap-new-region"));
    EXPECT_EQ(dialog->tbSaveKey->text(), QStringLiteral("/x/{filename}"));
    EXPECT_EQ(dialog->tbResponseSuffix->text(), QStringLiteral("!w"));
}

TEST(TencentCOSServiceDialog, ValidateUploadsToTheSignatureCheckingStub)
{
    DialogFixture fixture;
    auto *dialog = static_cast<COS *>(fixture.pane->addService(Item::TencentCOS));
    fillCos(dialog);
    // A real upload to the loopback stub. The fixed clock, set to 5 March 2024, supplies the date
    // part that the default key template puts into the address.
    auto alert = validate(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!")) << alert->information.toStdString();
    // The engine makes the object key a slug of the file name.
    EXPECT_TRUE(alert->information.endsWith(QStringLiteral("/2024/03/05/veltotest.jpg"))) << alert->information.toStdString();

    // Only the secret changes, so the request is the same in form and fails on its signature
    // alone.
    dialog->tbSecretKey->setText(QStringLiteral("wrong"));
    alert = validate(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    // The store's own error code must be visible in the alert, so the user can tell a wrong secret
    // from a failed connection.
    EXPECT_TRUE(alert->information.contains(QStringLiteral("SignatureDoesNotMatch"))) << alert->information.toStdString();
}

// --- S3-like ------------------------------------------------------------------------------------

struct S3LikeLayout
{
    // One row describes how the shared dialog should look for one service: the first strings are
    // the exact texts, the flags say which optional fields can be seen.
    quint64 type;
    QString areaLabel;
    QString bucketLabel;
    QString chooseTitle; // empty: no region menu
    bool suffixShown;
    bool endpointShown;
    // False only for Azure Blob, where the dialog fills in the access key itself.
    bool accessShown;
};

TEST(S3LikeServiceDialogs, EachServiceLabelsShowsAndHidesItsFields)
{
    const QList<S3LikeLayout> layouts{
        {Item::AliyunOSS, "Storage Area:", "Bucket Name:", "Choose Area...", true, false, true},
        {Item::AmazonS3, "AWS Region:", "Bucket Name:", "Choose Region...", false, true, true},
        {Item::CloudflareR2, "Account ID:", "Bucket Name:", "", false, false, true},
        {Item::AzureBlob, "Storage Account:", "Storage Container:", "", false, false, false},
    };
    DialogFixture fixture;
    for (const S3LikeLayout &layout : layouts) {
        // Adds the service type to each failure message, since all four services run through the
        // same checks.
        SCOPED_TRACE(layout.type);
        auto *dialog = static_cast<S3Like *>(fixture.pane->addService(layout.type));
        EXPECT_EQ(dialog->serviceType(), layout.type);
        EXPECT_EQ(dialog->tranStoageArea->text(), layout.areaLabel);
        EXPECT_EQ(dialog->tranBucketName->text(), layout.bucketLabel);
        // isVisible() is true only if the dialog itself is on screen, so this relies on
        // addService() having shown it.
        EXPECT_EQ(dialog->btnChooseArea->isVisible(), !layout.chooseTitle.isEmpty());
        if (!layout.chooseTitle.isEmpty()) {
            EXPECT_EQ(dialog->btnChooseArea->text(), layout.chooseTitle);
            // A button with an empty menu would be useless, so the menu must already be filled
            // when the form opens.
            EXPECT_FALSE(dialog->areaMenu()->actions().isEmpty());
        }
        EXPECT_EQ(dialog->tbImageSuffix->isVisible(), layout.suffixShown);
        EXPECT_EQ(dialog->tbEndpoint->isVisible(), layout.endpointShown);
        EXPECT_EQ(dialog->tbAccessKey->isVisible(), layout.accessShown);
        if (layout.type == Item::AmazonS3) {
            EXPECT_EQ(dialog->tbEndpoint->placeholderText(), QStringLiteral("Optional"));
        }
        if (layout.type == Item::CloudflareR2 || layout.type == Item::AzureBlob) {
            // These two have no menu button beside the field, and the field has a width of 340.
            EXPECT_EQ(dialog->tbStoageArea->width(), 340);
        }
        if (layout.type == Item::AzureBlob) {
            // Azure Blob puts its long key in a wrapping text field. secretKeyField() has to
            // follow that choice, because code that reads or focuses the secret depends on it.
            EXPECT_EQ(dialog->secretKeyField(), dialog->tbSecretKeyWrapping);
            EXPECT_EQ(dialog->tbSecretKeyWrapping->height(), 45);
            EXPECT_EQ(dialog->tbSecretKeyWrapping->wordWrapMode(), QTextOption::WrapAnywhere);
            EXPECT_FALSE(dialog->tbSecretKey->isVisible());
        } else {
            // The single-line field of the other three hides what is typed.
            EXPECT_EQ(dialog->tbSecretKey->echoMode(), QLineEdit::Password);
        }
        // Closes the form without storing it, so the next service starts from a dialog that is not
        // open.
        dialog->done(0);
    }
}

TEST(S3LikeServiceDialogs, TheFormIsCheckedAndMappedOntoTheRecord)
{
    DialogFixture fixture;
    auto *s3 = static_cast<S3Like *>(fixture.pane->addService(Item::AmazonS3));

    // S3 takes an empty bucket with an endpoint; without one the bucket names the host.
    fillS3Like(s3, QStringLiteral("eu-west-1"), QString(), QStringLiteral("ak"), QStringLiteral("sk"));
    // The endpoint is still empty here, so there is nothing else the host could be built from.
    EXPECT_EQ(okError(s3), QStringLiteral("Please fill Bucket Name!"));
    struct EndpointCase
    {
        QString typed;
        bool accepted;
    };
    // Each refused value fails in its own way: a scheme other than http or https, no scheme
    // although the text starts with http, no host, and a query. The last one is good once its
    // outer spaces are cut, and it shows that a path is allowed.
    for (const EndpointCase &c : QList<EndpointCase>{{"ftp://store.example", false},
                                                     {"httpstore", false},
                                                     {"http://", false},
                                                     {"https://store.example/b?x=1", false},
                                                     {" https://store.example/b ", true}}) {
        // The bucket stays empty through the whole loop, so the accepted case also proves that an
        // endpoint makes up for it.
        s3->tbEndpoint->setText(c.typed);
        const QString error = okError(s3);
        if (c.accepted) {
            EXPECT_EQ(error, QString()) << c.typed.toStdString();
        } else {
            EXPECT_EQ(error, QStringLiteral("The endpoint must be an http or https address with a host.")) << c.typed.toStdString();
            // The focus moves to the field at fault, so the user can correct it at once.
            EXPECT_TRUE(s3->focusWidget() == s3->tbEndpoint);
        }
    }
    auto added = lastAdded(fixture);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->fileDataName(), QString());
    // Stored without the spaces around it and without a slash added, unlike the prefix below.
    EXPECT_EQ(added->extString(Item::kImgSaveEndpoint), QStringLiteral("https://store.example/b"));
    EXPECT_EQ(added->extString(Item::kImgSaveKey), QStringLiteral("/{year}/{mon}/{day}/{filename}{.suffix}"));

    // Prefix and suffix rules (Aliyun OSS shows the suffix).
    struct PrefixCase
    {
        QString prefix;
        QString storedPrefix;
        QString suffix;
        QString storedSuffix;
    };
    auto *oss = static_cast<S3Like *>(fixture.pane->addService(Item::AliyunOSS));
    for (const PrefixCase &c : QList<PrefixCase>{{"example.com", "http://example.com/", "x-oss-process=a", "?x-oss-process=a"},
                                                 {"//cdn/x", "//cdn/x/", "?v=1", "?v=1"},
                                                 {" https://a.example/p ", "https://a.example/p/", "", ""}}) {
        fixture.pane->addService(Item::AliyunOSS);
        fillS3Like(oss, QStringLiteral("oss-cn-hangzhou"), QStringLiteral("bkt"), QStringLiteral("ak"), QStringLiteral("sk"));
        oss->tbDomain->setText(c.prefix);
        oss->tbImageSuffix->setText(c.suffix);
        EXPECT_EQ(okError(oss), QString());
        added = lastAdded(fixture);
        EXPECT_EQ(added->responsePrefix(), c.storedPrefix);
        // Aliyun OSS keeps its image suffix in the response path field, the one that holds the app
        // ID for Tencent COS.
        EXPECT_EQ(added->responseURLPath(), c.storedSuffix);
        // The endpoint field is shown for Amazon S3 alone, so the address accepted there must not
        // turn up in this record.
        EXPECT_EQ(added->extString(Item::kImgSaveEndpoint), QString());
    }

    // Required buckets, and host fields that would change the address.
    fixture.pane->addService(Item::AliyunOSS);
    fillS3Like(oss, QStringLiteral("oss-cn-hangzhou"), QString(), QStringLiteral("ak"), QStringLiteral("sk"));
    EXPECT_EQ(okError(oss), QStringLiteral("Please fill Bucket Name!"));
    // A slash, an at sign or a colon would end the host name early or turn part of it into a path,
    // user name or port. Region and bucket are tried in turn, with the other one valid, so the
    // error names the right field.
    for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral("x@y"), QStringLiteral("h:1")}) {
        fillS3Like(oss, bad, QStringLiteral("bkt"), QStringLiteral("ak"), QStringLiteral("sk"));
        EXPECT_TRUE(okError(oss).contains(QStringLiteral("Storage Area"))) << bad.toStdString();
        // The focus goes to the refused field here too, not just for the endpoint.
        EXPECT_EQ(oss->focusWidget(), oss->tbStoageArea);
        fillS3Like(oss, QStringLiteral("oss-cn-hangzhou"), bad, QStringLiteral("ak"), QStringLiteral("sk"));
        EXPECT_TRUE(okError(oss).contains(QStringLiteral("Bucket Name"))) << bad.toStdString();
    }
    oss->done(0);

    // Azure Blob stores "ms" as its access key without showing the field.
    auto *azure = static_cast<S3Like *>(fixture.pane->addService(Item::AzureBlob));
    // The access key is empty, which the other services would refuse, and the secret has spaces
    // around it that must be gone from the record.
    fillS3Like(azure, QStringLiteral("acct"), QStringLiteral("images"), QString(), QStringLiteral(" a2V5 "));
    EXPECT_EQ(okError(azure), QString());
    added = lastAdded(fixture);
    EXPECT_EQ(added->serviceKey(), QStringLiteral("ms"));
    EXPECT_EQ(added->serviceValue(), QStringLiteral("a2V5"));
    EXPECT_EQ(added->serviceType(), Item::AzureBlob);

    // R2: the account and an S3 bucket name.
    auto *r2 = static_cast<S3Like *>(fixture.pane->addService(Item::CloudflareR2));
    // S3 bucket names allow neither capitals nor underscores, so this name breaks the rule twice.
    fillS3Like(r2, QStringLiteral("account1"), QStringLiteral("Bad_Bucket"), QStringLiteral("ak"), QStringLiteral("sk"));
    EXPECT_FALSE(okError(r2).isEmpty());
    // The refused form is still open with its other fields filled in, so correcting the bucket is
    // enough.
    r2->tbBucketName->setText(QStringLiteral("photos"));
    EXPECT_EQ(okError(r2), QString());
    // The account ID typed into the region field ends up where the other services keep their
    // region.
    EXPECT_EQ(lastAdded(fixture)->apiURL(), QStringLiteral("account1"));
}

TEST(S3LikeServiceDialogs, TheRegionMenuMarksOnlyTheExactRegionAndChoosingWritesIt)
{
    DialogFixture fixture;
    auto *s3 = static_cast<S3Like *>(fixture.pane->addService(Item::AmazonS3));
    QMenu *menu = s3->areaMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().constFirst()->text(), QStringLiteral("US East (N. Virginia) : us-east-1"));
    // Collects the region codes of the marked entries. It returns a list and not one value, so a
    // second mark left over from an earlier opening would be noticed.
    auto checked = [&] {
        QStringList values;
        for (QAction *action : menu->actions()) {
            if (action->isChecked())
                values << action->data().toString();
        }
        return values;
    };
    // The text is set before the click because the marks are worked out from the field when the
    // menu is opened.
    s3->tbStoageArea->setText(QStringLiteral("eu-west-1"));
    QTest::mouseClick(s3->btnChooseArea, Qt::LeftButton);
    EXPECT_EQ(checked(), QStringList({"eu-west-1"}));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    // This is the start of eu-west-1 but no region itself. Nothing may be marked, and the mark
    // from the first opening must be gone.
    s3->tbStoageArea->setText(QStringLiteral("eu-west-"));
    s3->chooseAreaAction();
    EXPECT_TRUE(checked().isEmpty());
    menu->hide();
    // Any entry would do: the field is compared with that entry's own code, so the test doesn't
    // depend on which region comes third.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(s3->tbStoageArea->text(), menu->actions().at(2)->data().toString());

    // Adding after an edit keeps the region and the key template.
    auto record = UploadHarness::item(Item::AmazonS3);
    // A template that differs from the default, so that seeing it after the add proves it was kept
    // and not filled in afresh.
    record->setExtValue(Item::kImgSaveKey, QStringLiteral("/k/{filename}"));
    fixture.listed(record);
    fixture.pane->editService(0);
    EXPECT_EQ(s3->tbStoageArea->text(), QStringLiteral("eu-west-1"));
    fixture.pane->addService(Item::AmazonS3);
    // The region comes from the record just edited, while the name and the secret below must be
    // empty again.
    EXPECT_EQ(s3->tbStoageArea->text(), QStringLiteral("eu-west-1"));
    EXPECT_EQ(s3->tbSaveKey->text(), QStringLiteral("/k/{filename}"));
    EXPECT_TRUE(s3->tbName->text().isEmpty());
    EXPECT_TRUE(s3->secretKeyText().isEmpty());
}

TEST(S3LikeServiceDialogs, ValidateUploadsToTheAliyunAndAzureStubs)
{
    DialogFixture fixture;
    auto *oss = static_cast<S3Like *>(fixture.pane->addService(Item::AliyunOSS));
    // Same region, bucket and credentials as the ready-made record in the test harness, which the
    // stub knows.
    fillS3Like(oss, QStringLiteral("oss-cn-hangzhou"), QStringLiteral("bkt"), UploadHarness::kAccess, UploadHarness::kSecret);
    auto alert = validate(oss);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!")) << alert->information.toStdString();
    // The form is still open after the first upload, so changing the secret is all that is needed
    // for the second.
    oss->setSecretKeyText(QStringLiteral("wrong"));
    alert = validate(oss);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    EXPECT_TRUE(alert->information.contains(QStringLiteral("SignatureDoesNotMatch"))) << alert->information.toStdString();
    oss->done(0);

    auto *azure = static_cast<S3Like *>(fixture.pane->addService(Item::AzureBlob));
    // No access key is passed, since the field is hidden for this service; the secret is the
    // account key in base64, as the stub expects it.
    fillS3Like(azure, QStringLiteral("acct"), QStringLiteral("images"), QString(),
               QString::fromLatin1(QByteArray("azure-account-key").toBase64()));
    alert = validate(azure);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!")) << alert->information.toStdString();
    // The wrong key is encoded as well, so it still decodes and the upload fails on the signature,
    // not on the form of the key.
    azure->setSecretKeyText(QString::fromLatin1(QByteArray("wrong").toBase64()));
    alert = validate(azure);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    // Azure names this failure differently from the S3 family, and the alert passes the service's
    // own code on.
    EXPECT_TRUE(alert->information.contains(QStringLiteral("AuthenticationFailed"))) << alert->information.toStdString();
}

TEST(S3LikeServiceDialogs, ValidateStoresInTheS3EmulatorThroughTheEndpointAndTheHostTable)
{
    // Port 0 lets the system pick a free port, so parallel runs don't collide; baseUrl() tells
    // which one it became. The bucket is created at the start, as the dialog only uploads and
    // never creates one.
    NodePeer s3rver(QStringLiteral("s3rver/bin/s3rver.js"),
                    {QStringLiteral("-d"), QStringLiteral("."), QStringLiteral("-a"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("--configure-bucket"), QStringLiteral("photos")});
    // The emulator is an optional Node package, so a machine without it skips the test instead of
    // failing.
    if (!s3rver.isRunning())
        GTEST_SKIP() << s3rver.startError().toStdString();
    DialogFixture fixture;
    // A signature includes the time of the request, and S3 refuses one too far from its own clock,
    // so the harness's fixed date in 2024 can't be used here.
    fixture.harness.clock.time = QDateTime::currentDateTimeUtc();
    const QString base = s3rver.baseUrl().toString();
    // The key template uses the local date. Taking it from the same clock value keeps the expected
    // address right even if midnight passes during the test.
    const QString day = fixture.harness.clock.time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));

    auto *s3 = static_cast<S3Like *>(fixture.pane->addService(Item::AmazonS3));
    fillS3Like(s3, QStringLiteral("us-east-1"), QString(), QStringLiteral("S3RVER"), QStringLiteral("S3RVER"));
    // The bucket is part of the endpoint's path here, which is why the bucket field above stays
    // empty.
    s3->tbEndpoint->setText(base + QStringLiteral("/photos"));
    auto alert = validate(s3);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!")) << alert->information.toStdString();
    // The full address is compared: endpoint, then the day from the key template, then the file
    // name.
    EXPECT_EQ(alert->information, QStringLiteral("Uploaded Image URL is: ") + base + QStringLiteral("/photos/") + day + QStringLiteral("/veltotest.jpg"));
    // Only the key ID changes, which S3 reports with a code of its own, distinct from a bad
    // signature.
    s3->tbAccessKey->setText(QStringLiteral("UNKNOWN"));
    alert = validate(s3);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    EXPECT_TRUE(alert->information.startsWith(QStringLiteral("InvalidAccessKeyId:"))) << alert->information.toStdString();
    s3->done(0);

    // Cloudflare R2 has no endpoint field, so the emulator is reached through the host table
    // instead. The whole map is replaced, so from here on it holds this one entry.
    fixture.harness.defaults->setMap(velto::platform::ServiceHosts::kOverridesKey,
                                     {{upload_hosts::kCloudflareR2, base + QStringLiteral("/{bucket}")}});
    auto *r2 = static_cast<S3Like *>(fixture.pane->addService(Item::CloudflareR2));
    fillS3Like(r2, QStringLiteral("account1"), QStringLiteral("photos"), QStringLiteral("S3RVER"), QStringLiteral("S3RVER"));
    // This template has no date, so the object lands at /photos/r2/veltotest.jpg whatever the day;
    // {.suffix} brings its own dot.
    r2->tbSaveKey->setText(QStringLiteral("/r2/{filename}{.suffix}"));
    alert = validate(r2);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!")) << alert->information.toStdString();
    EXPECT_EQ(alert->information, QStringLiteral("Uploaded Image URL is: ") + base + QStringLiteral("/photos/r2/veltotest.jpg"));
}

TEST(S3LikeServiceDialogs, ValidateStoresInTheAzureBlobEmulator)
{
    AzuriteBlobPeer azurite;
    if (!azurite.isRunning())
        GTEST_SKIP() << azurite.startError().toStdString();
    // The container has to exist before a blob can be stored in it; 201 is the HTTP status for
    // created.
    ASSERT_EQ(azurite.createContainer(QStringLiteral("images")), 201);
    DialogFixture fixture;
    // As with S3, the request is signed together with its time, so the emulator needs the real
    // one.
    fixture.harness.clock.time = QDateTime::currentDateTimeUtc();
    const QString base = azurite.baseUrl().toString();
    // The emulator takes the account as the first part of the path, not as part of the host name,
    // so the pattern names both placeholders.
    fixture.harness.defaults->setMap(velto::platform::ServiceHosts::kOverridesKey,
                                     {{upload_hosts::kAzureBlob, base + QStringLiteral("/{account}/{container}")}});
    auto *azure = static_cast<S3Like *>(fixture.pane->addService(Item::AzureBlob));
    fillS3Like(azure, AzuriteBlobPeer::kAccount, QStringLiteral("images"), QString(), AzuriteBlobPeer::kKey);
    azure->tbSaveKey->setText(QStringLiteral("/dialog/{filename}{.suffix}"));
    auto alert = validate(azure);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!")) << alert->information.toStdString();
    // Account and container from the host pattern come first, then the key made from the template.
    EXPECT_EQ(alert->information,
              QStringLiteral("Uploaded Image URL is: ") + base + QStringLiteral("/devstoreaccount1/images/dialog/veltotest.jpg"));

    // Still valid base64, so the request is sent and it is the emulator that turns it down.
    azure->setSecretKeyText(QString::fromLatin1(QByteArray("wrong").toBase64()));
    alert = validate(azure);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    // Either code counts as a refusal of the key; what matters is that the alert starts with the
    // code from the service.
    EXPECT_TRUE(alert->information.startsWith(QStringLiteral("AuthorizationFailure:")) || alert->information.startsWith(QStringLiteral("AuthenticationFailed:")))
        << alert->information.toStdString();
    // Validating stored nothing in the list.
    EXPECT_TRUE(fixture.manager->services().isEmpty());
}
