/*
 * Runs the Blogger sheet from the click on its button to the stored record, against a local HTTP
 * peer. A publication trades the refresh token for an access token, sends the post with it and,
 * when the reply has an id, saves a record that turns the next publication into an update. Routes
 * have to be added before publish, which clicks and waits until the sheet is idle. The clock,
 * cache, service and document outlive each sheet, so calling makeSheet again acts like reopening
 * the window with the cached token and the record still there.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "foundation/platform/QMRCache.h"
#include "platform/NotificationCenter.h"
#include "publishing/FakeImageUploadServicesSupport.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/servicesb/QMRPublishingToBloggerWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::FakeImageUploadServices;
using velto::test::PublishingPeer;

namespace {

constexpr qint64 kDocUUID = 1600000000617;
// Too large for 32 bits but below 2^53, so the id stays exact even where JSON numbers are held as
// doubles.
constexpr qint64 kBlogId = 4242424242424242LL;

// Keeps alerts and opened addresses in lists, so no dialog or browser appears during a test.
class TestBloggerSheet : public QMRPublishingToBloggerWindowController
{
public:
    QStringList alerts;
    QList<QUrl> opened;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
};

class BloggerSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_peer = std::make_unique<PublishingPeer>();
        ASSERT_TRUE(m_peer->peer().isRunning());
        // The shared upload services are global to the process; they are cleared here and in
        // TearDown so that one test's services cannot reach another.
        ImageUploadServices::setShared(nullptr);
        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::Blogger);
        m_service->setName(QStringLiteral("My Blog"));
        m_service->setUrl(QStringLiteral("https://myblog.example/"));
        m_service->setBlogId(kBlogId);
        m_service->setServiceValue(QStringLiteral("B1B1B1B1-0000-4000-8000-000000000017"));
        ASSERT_TRUE(m_service->setSecret(QStringLiteral("refresh-1")).ok());
        m_credentials.googleClientId = QStringLiteral("google-client");
        m_credentials.googleClientSecret = QStringLiteral("google-secret");
        // The text refers to a.png, which is the image that the upload test later expects to see
        // sent. The file has to exist before the document is opened.
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# Post Title\n\nText ![pic](a.png)\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        // The document decides where its media live, so it must be open before the image can be
        // put there.
        const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(media));
        ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath("a.png"), PublishingPeer::png(2, 2)));
        // With this setting on, a successful publication also opens the blog, which the opened
        // list records.
        m_prfs.setIsOpenBlogWhenPublished(true);
        // The observer captures the fixture, and the default center outlives it, so the token is
        // kept for removal in TearDown.
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRPublishingToBloggerWindowControllerButtonClicked, nullptr,
            [this](const velto::platform::Notification &n) { m_tags.append(n.userInfo.value("tag").toInt()); });
    }
    // The observer goes first so that nothing is delivered to a fixture being taken down. The
    // sheet goes before the peer it talks to and before the base cleans up.
    void TearDown() override
    {
        velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        ImageUploadServices::setShared(nullptr);
        m_sheet.reset();
        m_peer.reset();
        DocumentTest::TearDown();
    }

    // Settings, cache, credentials and service are set before the document, and the tests read the
    // filled form right after this call. Credentials are handed over here, so a test that alters
    // m_credentials must do so before making the sheet.
    void makeSheet()
    {
        m_sheet = std::make_unique<TestBloggerSheet>();
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setCache(&m_cache);
        m_sheet->setCredentials(m_credentials);
        m_sheet->setServiceItem(m_service);
        m_sheet->setDoc(m_doc.get());
    }
    // Expects the refresh token and client data from SetUp as form fields and answers with "at-1",
    // the access token that postRoute then asks for.
    void tokenRoute()
    {
        ASSERT_TRUE(m_peer->peer().addRoute(QJsonObject{
            {"method", "POST"},
            {"path", "^/oauth2/v3/token$"},
            {"json", QJsonObject{{"access_token", "at-1"}, {"expires_in", 3600}}},
            {"expect", QJsonObject{{"form", QJsonObject{{"refresh_token", "refresh-1"},
                                                        {"client_id", "google-client"},
                                                        {"client_secret", "google-secret"},
                                                        {"grant_type", "refresh_token"}}}}}}));
    }
    // The path is a regular expression. The expected bearer token ties each post to the answer of
    // tokenRoute, so a sheet that skipped the exchange would not match.
    void postRoute(const QString &method, const QString &path, const QJsonObject &query, const QJsonValue &answer)
    {
        ASSERT_TRUE(m_peer->peer().addRoute(QJsonObject{
            {"method", method},
            {"path", path},
            {"json", answer},
            {"expect", QJsonObject{{"query", query}, {"headers", QJsonObject{{"Authorization", "Bearer at-1"}}}}}}));
    }
    // Clicks the real button and then waits for the sheet to become idle. A sheet that refuses to
    // publish sends nothing, so the wait also suits the sign-in test.
    void publish()
    {
        QTest::mouseClick(m_sheet->m_form.okButton, Qt::LeftButton);
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->isBusy(); }));
    }
    QJsonArray tokenRequests() const { return m_peer->requestsTo("/oauth2/v3/token"); }
    void expectNoPeerFailures() const
    {
        EXPECT_TRUE(m_peer->peer().failures().isEmpty()) << m_peer->peer().failures().join("; ").toStdString();
    }

    // Declared before the cache because members are built in this order and the cache is
    // constructed from the clock. Moving this clock is how the tests let a cached token expire.
    velto::test::FixedClock m_clock{1700000000};
    QMRCache m_cache{m_clock};
    SignInCredentials m_credentials;
    std::unique_ptr<PublishingPeer> m_peer;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<TestBloggerSheet> m_sheet;
    // Collects the tag of each button notification; a refused publication leaves the list empty.
    QList<int> m_tags;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(BloggerSheet, NewPostThenUpdateReusesTheCachedTokenUntilItExpires)
{
    tokenRoute();
    // The pattern ends right after the slash, so it matches the creation of a post but not an
    // update, whose path goes on with the post id.
    const QString posts = QStringLiteral("^/blogger/v3/blogs/%1/posts/$").arg(kBlogId);
    postRoute("POST", posts, {{"fetchImages", "true"}, {"isDraft", "false"}}, QJsonObject{{"id", "9001"}});
    makeSheet();
    EXPECT_EQ(m_sheet->m_form.tbTitle->text(), QStringLiteral("Post Title"));
    // Cleared so that the labels sent are an empty array.
    m_sheet->tbTokenTags->clear();
    publish();
    expectNoPeerFailures();
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    EXPECT_EQ(m_tags, QList<int>{12});
    EXPECT_EQ(m_sheet->opened, QList<QUrl>{QUrl("https://myblog.example/")});
    ASSERT_EQ(tokenRequests().size(), 1);

    const QJsonArray created = m_peer->requestsTo(posts, "POST");
    ASSERT_EQ(created.size(), 1);
    const QJsonObject body = PublishingPeer::jsonBody(created.first());
    // The date depends on the time of sending, so it is copied from the body into the expected
    // object. The comparison then still covers all the other fields and catches extra ones, while
    // the pattern below checks that the date ends in an offset without a colon, such as +0200.
    const QString date = body.value("published").toString();
    EXPECT_EQ(body, (QJsonObject{{"title", "Post Title"},
                                 {"content", m_sheet->publishHTML()},
                                 {"kind", "blogger#post"},
                                 {"labels", QJsonArray()},
                                 {"published", date},
                                 {"blog", QJsonObject{{"id", kBlogId}}}}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("[+-]\\d{4}$")).match(date).hasMatch()) << date.toStdString();
    auto record = m_sheet->publishUpdateData();
    ASSERT_TRUE(record);
    // The id comes from the peer's reply and becomes the last part of the update path below.
    EXPECT_EQ(record->publishedUUID().value_or(QString()), QStringLiteral("9001"));
    EXPECT_EQ(record->othersValueByKey("status").toString(), QStringLiteral("published"));
    EXPECT_EQ(record->othersValueByKey("tags").toString(), QString());
    EXPECT_EQ(record->othersValueByKey("title").toString(), QStringLiteral("Post Title"));
    EXPECT_EQ(record->othersValueByKey("imgUploadService").toString(), QString());

    // Within 30 minutes: no second token request; the update is a PUT with the publish flags.
    const QString update = QStringLiteral("^/blogger/v3/blogs/%1/posts/9001$").arg(kBlogId);
    postRoute("PUT", update, {{"fetchImages", "true"}, {"publish", "true"}, {"revert", "false"}}, QJsonObject{{"id", "9001"}});
    // The reply allowed 3600 seconds, but the sheet reuses the token for 1800 only: at 1799 the
    // cached one still serves.
    m_clock.set(1700000000 + 1799);
    makeSheet();
    // A fresh sheet finds the record for the same document and service, and ticks the update box
    // by itself.
    EXPECT_TRUE(m_sheet->m_form.checkboxIsUpdate->isChecked());
    // The comma separates labels, so "a,b" is sent as two array entries.
    m_sheet->tbTokenTags->setText(QStringLiteral("a,b"));
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(tokenRequests().size(), 1);
    ASSERT_EQ(m_peer->requestsTo(update, "PUT").size(), 1);
    EXPECT_EQ(PublishingPeer::jsonBody(m_peer->requestsTo(update, "PUT").first()).value("labels"), QJsonValue(QJsonArray{"a", "b"}));

    // After the 1800 s the token is asked for again.
    m_clock.set(1700000000 + 1801);
    makeSheet();
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(tokenRequests().size(), 2);
}

TEST_F(BloggerSheet, DraftFlagsAndTheRecordedStatusComeBack)
{
    tokenRoute();
    const QString posts = QStringLiteral("^/blogger/v3/blogs/%1/posts/$").arg(kBlogId);
    postRoute("POST", posts, {{"fetchImages", "true"}, {"isDraft", "true"}}, QJsonObject{{"id", "77"}});
    makeSheet();
    // Index 1 is the draft entry: it sends isDraft as true and is recorded as "draft".
    m_sheet->puStatus->setCurrentIndex(1);
    publish();
    expectNoPeerFailures();
    ASSERT_TRUE(m_sheet->publishUpdateData());
    EXPECT_EQ(m_sheet->publishUpdateData()->othersValueByKey("status").toString(), QStringLiteral("draft"));

    const QString update = QStringLiteral("^/blogger/v3/blogs/%1/posts/77$").arg(kBlogId);
    // Updates use two opposite flags in place of isDraft: a draft sends publish false and revert
    // true, a published post the reverse.
    postRoute("PUT", update, {{"fetchImages", "true"}, {"publish", "false"}, {"revert", "true"}}, QJsonObject{{"id", "77"}});
    // The status is not set on this sheet, so the index and the flags can only come from the
    // record.
    makeSheet();
    EXPECT_EQ(m_sheet->puStatus->currentIndex(), 1);
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(m_peer->requestsTo(update, "PUT").size(), 1);
}

TEST_F(BloggerSheet, AReplyWithoutIdEndsTheSheetAndLeavesNoRecord)
{
    tokenRoute();
    postRoute("POST", QStringLiteral("^/blogger/v3/blogs/%1/posts/$").arg(kBlogId), {{"fetchImages", "true"}, {"isDraft", "false"}},
              QJsonObject{{"kind", "blogger#post"}});
    makeSheet();
    publish();
    expectNoPeerFailures();
    // The sheet still finishes with its usual notification, but without an id there is nothing a
    // later update could address, so no record is kept.
    EXPECT_EQ(m_tags, QList<int>{12});
    EXPECT_FALSE(m_sheet->publishUpdateData());
}

TEST_F(BloggerSheet, WithoutARefreshTokenOrAClientNothingIsSent)
{
    ASSERT_TRUE(m_service->deleteSecret().ok());
    makeSheet();
    publish();
    EXPECT_EQ(m_sheet->alerts, QStringList{QStringLiteral("Please sign in to Blogger again")});

    // The refresh token is put back so that the missing client id is the only obstacle left. The
    // new sheet also starts with an empty alert list.
    ASSERT_TRUE(m_service->setSecret(QStringLiteral("refresh-1")).ok());
    m_credentials.googleClientId.clear();
    makeSheet();
    publish();
    ASSERT_EQ(m_sheet->alerts.size(), 1);
    // The alert names the setting that has to be filled in, in quotes.
    EXPECT_TRUE(m_sheet->alerts.first().contains(QStringLiteral("\"signInGoogleClientId\"")));
    // Covers both attempts: each is refused before even the token request goes out.
    EXPECT_TRUE(m_peer->peer().requests().isEmpty());
    EXPECT_TRUE(m_tags.isEmpty());
}

TEST_F(BloggerSheet, ImagesGoThroughTheChosenUploadService)
{
    auto services = std::make_shared<velto::test::InstantUploadServices>();
    services->list.append(FakeImageUploadServices::item(206, QStringLiteral("S.EE"), QStringLiteral("up-1")));
    // Installed before the sheet is made, because the upload choice is expected to be enabled as
    // soon as the sheet exists.
    ImageUploadServices::setShared(services);
    tokenRoute();
    const QString posts = QStringLiteral("^/blogger/v3/blogs/%1/posts/$").arg(kBlogId);
    postRoute("POST", posts, {{"fetchImages", "true"}, {"isDraft", "false"}}, QJsonObject{{"id", "5"}});
    makeSheet();
    EXPECT_TRUE(m_sheet->puDocumetnsImgUploadTo->isEnabled());
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(services->uploader->names, QStringList{QStringLiteral("a.png")});
    const QJsonArray created = m_peer->requestsTo(posts, "POST");
    ASSERT_EQ(created.size(), 1);
    // The HTML sent must point to the uploaded address and no longer to the local file name.
    EXPECT_TRUE(PublishingPeer::jsonBody(created.first()).value("content").toString().contains(QStringLiteral("src=\"https://img.example/a.png\"")));
    auto record = m_sheet->publishUpdateData();
    ASSERT_TRUE(record);
    // The record maps the local name to the uploaded address and stores the chosen service as a
    // hash, computed here by the same services object.
    EXPECT_EQ(record->medias().value_or(QVariantMap()).value(QStringLiteral("a.png")).toString(), QStringLiteral("https://img.example/a.png"));
    EXPECT_EQ(record->othersValueByKey("imgUploadService").toString(),
              services->imagesUploadServiceHashWithServiceItem(services->list.first()));
}
