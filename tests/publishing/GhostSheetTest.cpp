/*
 * Runs the Ghost publishing sheet from its fields to the requests that reach a local peer playing
 * the blog. The fixture prepares a document with one image, a service with its key and a sheet
 * joined to both. Tests choose the peer's answers, press OK, wait until the sheet is idle and then
 * read back the uploads and the post that was sent. A successful publish leaves a record with the
 * document, and that record turns the next showing into an update. Routes must be in place before
 * the step that asks for them, and setting the document can already send a request.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/sheets/BannerImageWell.h"
#include "publishing/sheets/QMRPublishingToGhostWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::PublishingPeer;

namespace {

constexpr qint64 kDocUUID = 1600000000424;

// Records alerts, opened addresses and questions about failed images in place of showing them. The
// question is answered "no" until a test sets publishAnyway.
class TestGhostSheet : public QMRPublishingToGhostWindowController
{
public:
    QStringList alerts;
    QList<QUrl> opened;
    QList<QStringList> asked;
    bool publishAnyway = false;
    int closed = 0;

    void done(int code) override
    {
        // Counts over the sheet's whole life, so two successful publishes on one sheet give 2. The
        // base call still closes the sheet as usual.
        ++closed;
        QMRPublishingToGhostWindowController::done(code);
    }

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
    bool confirmPublishAnyway(const QStringList &references) override
    {
        asked.append(references);
        return publishAnyway;
    }
};

class GhostSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        // Must come first: the document helpers and m_prfs used below belong to the base fixture.
        DocumentTest::SetUp();
        m_peer = std::make_unique<PublishingPeer>(true);
        ASSERT_TRUE(m_peer->peer().isRunning());
        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::Ghost);
        m_service->setName(QStringLiteral("Blog"));
        m_service->setUrl(QStringLiteral("https://blog.example/"));
        m_service->setXmlrpc(m_peer->base() + QStringLiteral("/blog"));
        m_service->setServiceValue(QStringLiteral("6E1C2F4A-0000-4000-8000-000000000024"));
        ASSERT_EQ(m_service->setSecret(PublishingPeer::kGhostKey).error, velto::platform::KeychainResult::Error::None);

        // The heading supplies the title "My Post" and the slug "my-post"; the image link gives a
        // publish something to upload besides the banner.
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# My Post\n\n![one](a.png)\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        // The link is relative, so the picture has to lie in the document's media folder before
        // anything is published.
        const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(media));
        ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath("a.png"), PublishingPeer::png(2, 2)));
        // Makes a successful publish open the post's address, which the first test then finds in
        // the opened list.
        m_prfs.setIsOpenBlogWhenPublished(true);
        makeSheet();
    }
    void TearDown() override
    {
        // The sheet goes first because it was given plain pointers to the document, the
        // preferences and the clock.
        m_sheet.reset();
        m_peer.reset();
        DocumentTest::TearDown();
    }

    // The document is set last. That step fills the fields and, if a post is recorded, starts
    // reading it from the blog, for which the service must already be known.
    void makeSheet()
    {
        m_sheet = std::make_unique<TestGhostSheet>();
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setClock(&m_clock);
        m_sheet->setServiceItem(m_service);
        m_sheet->setDoc(m_doc.get());
    }

    void route(const QString &method, const QString &path, const QJsonObject &answer)
    {
        QJsonObject r = answer;
        r.insert("method", method);
        // The path is a regular expression anchored at both ends, so a route for "posts/" does not
        // also answer "posts/p1/".
        r.insert("path", "^/blog/ghost/api/v2/admin/" + path + "$");
        ASSERT_TRUE(m_peer->peer().addRoute(r));
    }
    // Each upload gets the same address, so the banner and the document's image end up with equal
    // links.
    void uploadsAnswer(const QString &url) { route("POST", "images/upload/", {{"json", QJsonObject{{"images", QJsonArray{QJsonObject{{"url", url}}}}}}}); }

    // Presses OK and waits until the sheet is idle again.
    void publish()
    {
        // The sheet must turn busy within the click itself; one still idle at this point would end
        // the wait below at once.
        QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->isBusy(); }));
    }
    QJsonObject sentPost(const QString &method) const
    {
        // The pattern matches both the list, for a new post, and post p1, for an update; the
        // method tells them apart. The latest request counts, and an empty object means that none
        // was sent.
        const QJsonArray posts = m_peer->requestsTo("/blog/ghost/api/v2/admin/posts/(p1/)?", method);
        return posts.isEmpty() ? QJsonObject() : PublishingPeer::jsonBody(posts.last()).value("posts").toArray().first().toObject();
    }
    void expectNoPeerFailures() const
    {
        EXPECT_TRUE(m_peer->peer().failures().isEmpty()) << m_peer->peer().failures().join("; ").toStdString();
    }

    // Stopped at the start of the test, so a file name made from the time can be worked out again
    // for comparison.
    velto::test::FixedClock m_clock{QDateTime::currentSecsSinceEpoch()};
    std::unique_ptr<PublishingPeer> m_peer;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<TestGhostSheet> m_sheet;
};

} // namespace

TEST_F(GhostSheet, NewPostWithAChosenBannerThenAnUpdateWithTheKnownOne)
{
    uploadsAnswer(QStringLiteral("https://blog.example/content/images/up.png"));
    // The two identifiers serve different ends: "id" is recorded for later updates, while "uuid"
    // goes into the address that is opened.
    route("POST", "posts/", {{"status", 201}, {"json", QJsonObject{{"posts", QJsonArray{QJsonObject{{"id", "p1"}, {"uuid", "uu-1"}}}}}}});
    const QByteArray bannerBytes = PublishingPeer::png(20, 10, Qt::blue);
    const QString bannerPath = write(QStringLiteral("banner.png"), bannerBytes);
    ASSERT_TRUE(m_sheet->loadBannerFile(bannerPath));
    EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("My Post"));
    // Nothing has been published from this document yet, so there is no post to offer an update
    // for.
    EXPECT_TRUE(m_sheet->checkboxIsUpdate->isHidden());
    // Spaces are trimmed and the empty piece after the last comma is dropped, which leaves "a" and
    // "b".
    m_sheet->tbTokenTags->setText(QStringLiteral("a, b,"));
    m_sheet->tbExcerpt->setText(QStringLiteral("short"));
    publish();
    expectNoPeerFailures();
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    EXPECT_EQ(m_sheet->closed, 1);

    // The chosen file went up unchanged, then the document's image.
    const QJsonArray uploads = m_peer->requestsTo("/blog/ghost/api/v2/admin/images/upload/");
    ASSERT_EQ(uploads.size(), 2);
    const auto banner = PublishingPeer::multipartParts(uploads.first());
    ASSERT_EQ(banner.size(), 1);
    EXPECT_EQ(banner.first().name, QStringLiteral("file"));
    EXPECT_EQ(banner.first().fileName, QStringLiteral("banner.png"));
    EXPECT_EQ(banner.first().contentType, QStringLiteral("image/png"));
    EXPECT_EQ(banner.first().data, bannerBytes);
    EXPECT_EQ(PublishingPeer::multipartParts(uploads.last()).first().fileName, QStringLiteral("a.png"));

    QJsonObject post = sentPost("POST");
    // take() removes the long HTML, so the remaining fields can be compared as one object. That
    // comparison also fails on an extra field.
    EXPECT_TRUE(post.take("html").toString().contains(QStringLiteral("src=\"https://blog.example/content/images/up.png\"")));
    EXPECT_EQ(post, (QJsonObject{{"title", "My Post"},
                                 {"feature_image", "https://blog.example/content/images/up.png"},
                                 {"slug", "my-post"},
                                 {"custom_excerpt", "short"},
                                 {"tags", QJsonArray{"a", "b"}},
                                 {"status", "published"}}));
    EXPECT_EQ(m_sheet->opened, QList<QUrl>{QUrl(QStringLiteral("https://blog.example/p/uu-1"))});
    auto record = m_sheet->publishUpdateData();
    ASSERT_TRUE(record);
    // Despite its name, publishedUUID holds the post's "id", p1, and not its "uuid", uu-1.
    EXPECT_EQ(record->publishedUUID(), QStringLiteral("p1"));

    // The next showing reads the post: its feature image is fetched and shown, and kept as it is.
    ASSERT_TRUE(m_peer->peer().reset());
    const QString feature = m_peer->base() + QStringLiteral("/img/feature.png");
    ASSERT_TRUE(m_peer->peer().addRoute(QJsonObject{{"method", "GET"}, {"path", "^/img/feature.png$"},
                                                    {"bodyBase64", QString::fromLatin1(PublishingPeer::png(30, 10).toBase64())}}));
    route("GET", "posts/p1/", {{"json", QJsonObject{{"posts", QJsonArray{QJsonObject{
                                                  {"title", "Remote"}, {"tags", QJsonArray{QJsonObject{{"name", "x"}}, QJsonObject{{"name", "y"}}}},
                                                  {"feature_image", feature}, {"uuid", "uu-1"}, {"slug", "remote-slug"},
                                                  {"custom_excerpt", QJsonValue::Null}, {"status", "draft"},
                                                  {"updated_at", "2024-01-02T03:04:05.000Z"}}}}}}});
    route("PUT", "posts/p1/", {{"json", QJsonObject{{"posts", QJsonArray{QJsonObject{{"id", "p1"}}}}}}});
    // Setting the same document again stands for showing the sheet a second time.
    m_sheet->setDoc(m_doc.get());
    // Being idle alone would not prove that the picture arrived, so both are awaited: the post is
    // read first and its feature image is fetched from the address found there.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->imageViewBanner->hasImage() && !m_sheet->isBusy(); }));
    EXPECT_FALSE(m_sheet->checkboxIsUpdate->isHidden());
    EXPECT_TRUE(m_sheet->checkboxIsUpdate->isChecked());
    // A library document keeps its own title and tags.
    EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("My Post"));
    EXPECT_EQ(m_sheet->tbTokenTags->text(), QString());
    // The slug, excerpt and status follow the post on the blog, unlike the title and tags. A null
    // excerpt becomes an empty text.
    EXPECT_EQ(m_sheet->tbSlug->text(), QStringLiteral("remote-slug"));
    EXPECT_EQ(m_sheet->tbExcerpt->text(), QString());
    // The value 0 is the draft entry, as the "draft" status of the update below confirms.
    EXPECT_EQ(m_sheet->puStatus->currentData().toInt(), 0);
    EXPECT_EQ(m_sheet->bannerStringVal(), feature);
    publish();
    expectNoPeerFailures();
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    // This covers the document's own a.png as well as the banner.
    EXPECT_TRUE(m_peer->requestsTo("/blog/ghost/api/v2/admin/images/upload/").isEmpty()); // nothing uploaded again
    post = sentPost("PUT");
    // Sent back exactly as it was read: Ghost compares it with the stored value to notice an edit
    // made in between.
    EXPECT_EQ(post.value("updated_at").toString(), QStringLiteral("2024-01-02T03:04:05.000Z"));
    EXPECT_EQ(post.value("feature_image").toString(), feature);
    EXPECT_EQ(post.value("status").toString(), QStringLiteral("draft"));
    EXPECT_EQ(post.value("tags").toArray(), QJsonArray());
    EXPECT_EQ(m_sheet->closed, 2);
}

TEST_F(GhostSheet, ADroppedWideImageIsSentAsAScaledJpegAndARemovedOneAsNothing)
{
    uploadsAnswer(QStringLiteral("https://blog.example/content/images/up.jpg"));
    route("POST", "posts/", {{"json", QJsonObject{{"posts", QJsonArray{QJsonObject{{"id", "p1"}}}}}}});
    // Twice the width that is sent: 2880 x 960 is halved to 1440 x 480, which keeps the 3:1 shape.
    QImage wide(2880, 960, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    QMimeData mime;
    // Bare image data has no file behind it, so there are no original bytes or file name to send,
    // unlike the chosen file in the first test.
    mime.setImageData(wide);
    m_sheet->show();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_sheet->imageViewBanner, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_sheet->imageViewBanner, &drop);
    ASSERT_TRUE(m_sheet->imageViewBanner->hasImage());
    publish();
    expectNoPeerFailures();
    const QJsonArray uploads = m_peer->requestsTo("/blog/ghost/api/v2/admin/images/upload/");
    ASSERT_EQ(uploads.size(), 2);
    const auto part = PublishingPeer::multipartParts(uploads.first()).first();
    // Seconds times 10000, so 1700000000 would give "bannder-17000000000000.jpg". The product
    // needs 64 bits.
    const qint64 stamp = m_clock.now().toSecsSinceEpoch() * 10000;
    EXPECT_EQ(part.fileName, QStringLiteral("bannder-%1.jpg").arg(stamp));
    EXPECT_EQ(part.contentType, QStringLiteral("image/jpeg"));
    // Naming the format makes decoding fail on other data, and a null image would then fail the
    // size check.
    const QImage sent = QImage::fromData(part.data, "JPEG");
    EXPECT_EQ(sent.size(), QSize(1440, 480));

    // A removed banner sends the empty text and uploads nothing.
    makeSheet();
    ASSERT_TRUE(m_peer->peer().reset());
    uploadsAnswer(QStringLiteral("https://blog.example/content/images/up.jpg"));
    route("POST", "posts/", {{"json", QJsonObject{{"posts", QJsonArray{QJsonObject{{"id", "p2"}}}}}}});
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->isBusy(); })); // the recorded post was asked for
    ASSERT_TRUE(m_sheet->loadBannerFile(write(QStringLiteral("b.png"), PublishingPeer::png(4, 4))));
    QTest::mouseClick(m_sheet->removeBannerButton, Qt::LeftButton);
    // The first half left a record of p1. Clearing the box makes this a new post, sent with POST,
    // instead of an update.
    m_sheet->checkboxIsUpdate->setChecked(false);
    publish();
    // A missing field would read as undefined, which is not equal to an empty string. The field
    // must therefore be present and empty, which tells the blog to have no feature image.
    EXPECT_EQ(sentPost("POST").value("feature_image"), QJsonValue(QString()));
    EXPECT_EQ(m_peer->requestsTo("/blog/ghost/api/v2/admin/images/upload/").size(), 1); // the document's image only
    EXPECT_TRUE(sentPost("POST").value("tags").toArray().isEmpty());
}

TEST_F(GhostSheet, AnUpdateWithoutUpdatedAtReadsThePostAgain)
{
    auto record = std::make_shared<QMRPublishUpdateData>();
    record->setPublishedUUID(QStringLiteral("p1"));
    // Saves a record by hand, so the sheet takes the document as already published as p1 without a
    // first publish.
    ASSERT_TRUE(m_sheet->savePublishUpdateData(record));
    const QJsonObject withoutStamp{{"title", "Remote"}, {"feature_image", "file:///etc/passwd"}, {"status", "published"}};
    QJsonObject withStamp = withoutStamp;
    withStamp.insert("updated_at", "2025-05-06T07:08:09.000Z");
    auto answer = [](const QJsonObject &post) { return QJsonObject{{"json", QJsonObject{{"posts", QJsonArray{post}}}}}; };
    uploadsAnswer(QStringLiteral("https://blog.example/content/images/a.png"));
    // The three answers are used up in order: one when the document is set, one for the first
    // publish and one for the second.
    route("GET", "posts/p1/", {{"sequence", QJsonArray{answer(withoutStamp), answer(withoutStamp), answer(withStamp)}}});
    route("PUT", "posts/p1/", {{"json", QJsonObject{{"posts", QJsonArray{QJsonObject{{"id", "p1"}}}}}}});
    m_sheet->setDoc(m_doc.get());
    // Waits for the address and not for a picture, since this banner will not show one.
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->bannerStringVal().isEmpty() && !m_sheet->isBusy(); }));
    // A file: address is never fetched; it is kept and shown as nothing.
    EXPECT_FALSE(m_sheet->imageViewBanner->hasImage());
    EXPECT_EQ(m_sheet->bannerStringVal(), QStringLiteral("file:///etc/passwd"));

    publish(); // the second read has no "updated_at" either: no update is sent
    ASSERT_EQ(m_sheet->alerts.size(), 1);
    // The method filter matters here, because the reads go to the same path with GET.
    EXPECT_TRUE(m_peer->requestsTo("/blog/ghost/api/v2/admin/posts/p1/", "PUT").isEmpty());
    EXPECT_EQ(m_sheet->closed, 0);

    publish(); // the third read has it
    expectNoPeerFailures();
    // Still the one alert from the first attempt; the second added none.
    EXPECT_EQ(m_sheet->alerts.size(), 1);
    EXPECT_EQ(sentPost("PUT").value("updated_at").toString(), QStringLiteral("2025-05-06T07:08:09.000Z"));
    // The address goes back as plain text, so an update leaves the post's feature image as it was.
    EXPECT_EQ(sentPost("PUT").value("feature_image").toString(), QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(m_sheet->closed, 1);
}

TEST_F(GhostSheet, FailuresAreShownAndAFailedImageIsAskedAbout)
{
    route("POST", "images/upload/", {{"status", 500}, {"json", QJsonObject{{"errors", QJsonArray{QJsonObject{{"message", "broken"}}}}}}});
    const QJsonObject refused{{"status", 422},
                              {"json", QJsonObject{{"errors", QJsonArray{QJsonObject{{"message", "Validation error"}}}}}}};
    const QJsonObject empty{{"json", QJsonObject()}};
    // The first publish below is declined before it reaches this route, so the refusal answers the
    // second publish and the empty object the third.
    route("POST", "posts/", {{"sequence", QJsonArray{refused, empty}}});
    publish(); // declined: nothing is posted
    // One question names the failed files together, by the names the document uses.
    ASSERT_EQ(m_sheet->asked.size(), 1);
    EXPECT_EQ(m_sheet->asked.first(), QStringList{QStringLiteral("a.png")});
    EXPECT_TRUE(m_peer->requestsTo("/blog/ghost/api/v2/admin/posts/").isEmpty());

    m_sheet->publishAnyway = true;
    publish();
    // The alert carries the message from the "errors" body, not the bare status 422.
    EXPECT_EQ(m_sheet->alerts, QStringList{QStringLiteral("Validation error")});
    EXPECT_TRUE(sentPost("POST").value("html").toString().contains(QStringLiteral("\"a.png\""))); // the local link stays
    publish();
    // A successful status is not enough: an answer without a post counts as a failure. The text is
    // compared exactly, spelling included.
    EXPECT_EQ(m_sheet->alerts.last(), QStringLiteral("unkown error"));
    // No record is kept after a failure, so the next showing would not offer to update a post that
    // was never confirmed.
    EXPECT_FALSE(m_sheet->publishUpdateData());
    EXPECT_EQ(m_sheet->closed, 0);
    expectNoPeerFailures();
}
