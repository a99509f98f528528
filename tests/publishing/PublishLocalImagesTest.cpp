/*
 * Runs PublishLocalImages on a document with a real media folder and checks which images are
 * uploaded and how the HTML and the publish record change. HeldUploader keeps the completions, so
 * a test decides when and in which order uploads end, and with what address or error. The
 * publish() helper starts a batch, lets the test complete the uploads and then turns the event
 * loop until the batch reports its end. The image service list is a shared global, which the
 * fixture installs in SetUp() and removes in TearDown().
 */
#include "editor/document/DocumentTestSupport.h"
#include "publishing/FakeImageUploadServicesSupport.h"
#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::FakeImageUploadServices;

namespace {

constexpr qint64 kDocUUID = 1600000000456;

// Holds every upload until the test completes it.
class HeldUploader : public ImageUploader
{
public:
    struct Upload
    {
        QString fileName;
        QByteArray bytes;
        // Called with an address and an error text, both optional. Neither being set is a valid
        // outcome too: the upload ended without an address.
        Completion completion;
    };
    QList<Upload> uploads;
    void uploadImage(const QByteArray &bytes, const QString &fileName, Completion completion) override
    {
        // The values follow the field order of Upload, with the name before the bytes, and not the
        // parameter order. The completion is moved in, so it can be called after this method has
        // returned.
        uploads.append({fileName, bytes, std::move(completion)});
    }
};

class UploadingServices : public FakeImageUploadServices
{
public:
    // One uploader for whatever service is asked for, so that a test finds every upload in a
    // single list.
    std::shared_ptr<HeldUploader> uploader = std::make_shared<HeldUploader>();
    std::shared_ptr<ImageUploader> uploaderForServiceItem(const velto::platform::ArchivableRecordPtr &) override
    {
        return uploader;
    }
};

class LocalImages : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_services = std::make_shared<UploadingServices>();
        m_services->list.append(FakeImageUploadServices::item(206, QStringLiteral("S.EE"), QStringLiteral("token")));
        // Replaces the process-wide services; TearDown() resets them so that later tests do not
        // reach this fixture's list.
        ImageUploadServices::setShared(m_services);
        m_sheet.setPrfs(&m_prfs);
        auto service = std::make_shared<QMRPublishingServiceItem>();
        service->setUrl(QStringLiteral("https://blog.example"));
        m_sheet.setServiceItem(service);

        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# T\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        m_sheet.setDoc(m_doc.get());
        // The media folder is derived from the opened document, so the document must exist before
        // any image is written.
        m_media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(m_media));
        // Two of the names differ only in case, which shows that references are matched with case.
        for (const char *name : {"a.png", "A.png", "b.png"})
            writeImage(QString::fromLatin1(name));
    }
    void TearDown() override
    {
        ImageUploadServices::setShared(nullptr);
        DocumentTest::TearDown();
    }

    void writeImage(const QString &name)
    {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(QDir(m_media).filePath(name), "PNG"));
    }

    // Runs the procedure; answers the error text once the batch ended.
    std::optional<QString> publish(PublishLocalImages &images, bool isUpdate, const std::function<void()> &whileRunning = {})
    {
        // Stays without a value until the batch ends; an empty string means that it ended without
        // errors. The callback writes into this local, so the uploads have to be completed before
        // the helper returns.
        std::optional<QString> result;
        images.doPublishTheDocument(isUpdate, m_services->list.first(), [&](const QString &errors) { result = errors; });
        if (whileRunning)
            whileRunning();
        // The end may be reported through the event loop. The limit of 50 rounds turns a batch
        // that never ends into a missing result instead of a hang.
        for (int i = 0; i < 50 && !result; ++i)
            QCoreApplication::processEvents();
        return result;
    }

    QMRBasePublishingWindowController m_sheet;
    std::shared_ptr<UploadingServices> m_services;
    QMRZNDocument::Ptr m_doc;
    QString m_media;
};

} // namespace

TEST_F(LocalImages, UploadsRewriteReferencesAndFirstUrlWins)
{
    PublishLocalImages images(m_sheet);
    images.publishHTML = QStringLiteral("<img src=\"a.png\"><img src=\"A.png\"><img src=\"b.png\"><p>a.png banana.png</p><img src=\"a.png\">");
    auto uploads = m_services->uploader;
    const auto errors = publish(images, false, [&] {
        // One upload per img tag, so the repeated "a.png" is sent twice, at index 0 and index 3.
        ASSERT_EQ(uploads->uploads.size(), 4);
        EXPECT_EQ(uploads->uploads.at(0).fileName, QStringLiteral("a.png"));
        // Completions out of order; the second "a.png" finds nothing left to rewrite.
        uploads->uploads[3].completion(QStringLiteral("https://cdn/a2.png"), std::nullopt);
        uploads->uploads[1].completion(QStringLiteral("https://cdn/A.png"), std::nullopt);
        uploads->uploads[2].completion(std::nullopt, std::nullopt); // collected without a URL
        uploads->uploads[0].completion(QStringLiteral("https://cdn/a1.png"), std::nullopt);
    });
    ASSERT_TRUE(errors);
    // The upload of b.png that gave no address is not an error; its reference just stays local.
    EXPECT_EQ(*errors, QString());
    // Index 3 finished first, so both "a.png" tags got a2.png and a1.png came too late. The words
    // in the paragraph are untouched because only src values are rewritten.
    EXPECT_EQ(images.publishHTML, QStringLiteral("<img src=\"https://cdn/a2.png\"><img src=\"https://cdn/A.png\"><img src=\"b.png\">"
                                                 "<p>a.png banana.png</p><img src=\"https://cdn/a2.png\">"));
    EXPECT_EQ(images.documentAllPublishedMedia.value("a.png").toString(), QStringLiteral("https://cdn/a2.png"));
    EXPECT_FALSE(images.documentAllPublishedMedia.contains("b.png"));
    // The uploads are in the record before the post, so a failed post keeps them.
    const auto record = m_sheet.publishUpdateData();
    ASSERT_TRUE(record);
    // Two entries, a.png and A.png; b.png never got an address.
    EXPECT_EQ(record->medias()->size(), 2);
}

// The service's address goes into the attribute as a value: its quotes cannot end the attribute.
TEST_F(LocalImages, RemoteAddressIsEscapedInTheAttribute)
{
    PublishLocalImages images(m_sheet);
    images.publishHTML = QStringLiteral("<img src=\"a.png\"><p>a.png</p>");
    const QString remote = QStringLiteral("https://cdn/x.png?a=1&b=2\" onerror=\"alert(1)\"><script>x</script>");
    // Called directly, without a batch, since only the rewriting matters here. In the attribute &
    // becomes &amp; and a quote becomes &quot;.
    images.replaceLocalMediaToRemote(QStringLiteral("a.png"), remote);
    EXPECT_EQ(images.publishHTML,
              QStringLiteral("<img src=\"https://cdn/x.png?a=1&amp;b=2&quot; onerror=&quot;alert(1)&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">"
                             "<p>a.png</p>"));
    // The record keeps the address itself.
    EXPECT_EQ(images.documentAllPublishedMedia.value(QStringLiteral("a.png")).toString(), remote);
}

TEST_F(LocalImages, UpdateReusesRecordedImagesAndErrorsStopThePost)
{
    PublishLocalImages images(m_sheet);
    // Address known from an earlier post. Because publish() is called with isUpdate set, a.png is
    // rewritten from here and b.png alone is uploaded.
    images.documentAllPublishedMedia = {{QStringLiteral("a.png"), QStringLiteral("https://cdn/old.png")}};
    images.publishHTML = QStringLiteral("<img src=\"a.png\"><img src=\"b.png\">");
    auto uploads = m_services->uploader;
    const auto errors = publish(images, true, [&] {
        ASSERT_EQ(uploads->uploads.size(), 1);
        EXPECT_EQ(uploads->uploads.first().fileName, QStringLiteral("b.png"));
        uploads->uploads.first().completion(std::nullopt, QStringLiteral("quota exceeded"));
    });
    ASSERT_TRUE(errors);
    EXPECT_TRUE(errors->contains(QStringLiteral("b.png")));
    EXPECT_TRUE(errors->contains(QStringLiteral("quota exceeded")));
    // The failed batch does not undo the reuse: a.png keeps its recorded address while b.png stays
    // local.
    EXPECT_EQ(images.publishHTML, QStringLiteral("<img src=\"https://cdn/old.png\"><img src=\"b.png\">"));
    EXPECT_FALSE(m_sheet.publishUpdateData()); // nothing written after a failed batch

    // Nothing to upload and nothing recorded: no early record.
    PublishLocalImages none(m_sheet);
    none.publishHTML = QStringLiteral("<p>no images</p>");
    // Equal to an empty string means that the batch did end; a result without a value would fail
    // this comparison.
    EXPECT_EQ(publish(none, true), QString());
    EXPECT_FALSE(m_sheet.publishUpdateData());
}

TEST_F(LocalImages, OnlyImagesInsideTheMediaFolderAreSent)
{
    ASSERT_TRUE(velto::test::writeFile(QDir(m_media).filePath("text.png"), "just text"));
    // Lies beside the media folder, one level up, so "../secret.png" leads to it.
    const QString outside = QDir(QFileInfo(m_media).absolutePath()).filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(QImage(1, 1, QImage::Format_RGB32).save(outside, "PNG"));
    // The link itself is inside the media folder and only its target is outside, so looking at the
    // reference alone would not be enough to reject it.
    ASSERT_TRUE(QFile::link(outside, QDir(m_media).filePath("link.png")));
    // With "sub" present, "sub/../../x.png" resolves step by step to a path above the media
    // folder.
    QDir(m_media).mkpath(QStringLiteral("sub"));
    const QString relativeOut = QStringLiteral("../secret.png");

    PublishLocalImages images(m_sheet);
    images.publishHTML = QStringLiteral("<img src=\"text.png\"><img src=\"link.png\"><img src=\"%1\"><img src=\"sub/../../x.png\">").arg(relativeOut);
    const auto errors = publish(images, false);
    // Rejected images are skipped without an error text, so the post can go on.
    EXPECT_EQ(errors, QString());
    EXPECT_TRUE(m_services->uploader->uploads.isEmpty());
}

TEST_F(LocalImages, PopupSelectsTheRememberedService)
{
    m_services->list.append(FakeImageUploadServices::item(201, QStringLiteral("Imgur"), QStringLiteral("v2")));
    // The preference stores a hash of the service item and not its position; the popup has to find
    // the item again, here at index 1.
    m_prfs.setLastSelectedPublishImageUploadService(m_services->imagesUploadServiceHashWithServiceItem(m_services->list.at(1)));
    PublishLocalImages images(m_sheet);
    QComboBox popup;
    images.setupUploadPopup(&popup);
    EXPECT_EQ(popup.count(), 2);
    EXPECT_EQ(popup.currentIndex(), 1);
    EXPECT_TRUE(popup.isEnabled());
    EXPECT_EQ(images.selectedUploadService(&popup), m_services->list.at(1));
}
