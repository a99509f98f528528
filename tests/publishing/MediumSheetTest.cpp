/*
 * Runs the Medium publishing sheet against a local HTTP peer and checks what it sends and what it
 * shows. The fixture writes a Markdown document with two PNG files and gives the sheet the
 * preferences, an account record and the document. A test first registers the peer's answers for
 * image uploads and for the post, then clicks the OK button and lets the event loop run until a
 * notification tag or an alert arrives. After that it compares the recorded requests, alerts,
 * opened addresses and tags with the expected ones.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "platform/NotificationCenter.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/sheets/QMRPublishingToMediumWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::PublishingPeer;

namespace {

constexpr qint64 kDocUUID = 1600000000456;

// Keeps alerts and blog addresses in lists instead of passing them to the base class, so a test
// runs unattended and can compare both their text and their order.
class TestMediumSheet : public QMRPublishingToMediumWindowController
{
public:
    QStringList alerts;
    QList<QUrl> opened;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
};

class MediumSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_peer = std::make_unique<PublishingPeer>();
        ASSERT_TRUE(m_peer->peer().isRunning());
        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::Medium);
        m_service->setName(QStringLiteral("Ann (@ann)"));
        m_service->setUrl(QStringLiteral("https://medium.example/@ann"));
        // The blank in the key is deliberate: the posts route expects it as u%201, so a key put
        // into the path without percent-encoding would miss the route.
        m_service->setServiceKey(QStringLiteral("u 1"));
        m_service->setServiceValue(QStringLiteral("6E1C2F4A-0000-4000-8000-000000000018"));
        // The same token has to appear as "Bearer tok" in the headers that addRoutes expects.
        ASSERT_EQ(m_service->setSecret(QStringLiteral("tok")).error, velto::platform::KeychainResult::Error::None);

        // The heading supplies the title that the form is expected to show, and the two relative
        // image names match the files written to the media folder below.
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# My Post\n\n![one](a.png)\n\n![two](b.png)\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        // mkpath also succeeds when the folder exists already, so this holds whether or not
        // opening the document created it.
        ASSERT_TRUE(QDir().mkpath(media));
        ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath("a.png"), PublishingPeer::png(2, 2)));
        ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath("b.png"), PublishingPeer::png(3, 3)));

        m_sheet = std::make_unique<TestMediumSheet>();
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setServiceItem(m_service);
        m_sheet->setDoc(m_doc.get());
        // Only notifications sent by this sheet are observed. The tag tells how the sheet ended:
        // both tests whose post succeeds expect 12, and a failed post sends none.
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRPublishingToMediumWindowControllerButtonClicked, m_sheet.get(),
            [this](const velto::platform::Notification &n) { m_tags.append(n.userInfo.value("tag").toInt()); });
    }
    void TearDown() override
    {
        // The observer goes first, because its lambda uses the fixture and its registration names
        // the sheet that is destroyed on the next line.
        velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        m_sheet.reset();
        m_peer.reset();
        DocumentTest::TearDown();
    }

    // Registers both routes a publish needs. imageAnswers is played in order, and one entry is
    // enough for several uploads: the first test gets four uploads answered from a single entry. A
    // request that breaks an "expect" part is meant to show up in the peer's failures().
    void addRoutes(const QJsonValue &imageAnswers, const QJsonObject &postAnswer)
    {
        const QJsonObject auth{{"headers", QJsonObject{{"Authorization", "Bearer tok"}}}};
        ASSERT_TRUE(m_peer->peer().addRoute(QJsonObject{{"method", "POST"},
                                                        {"path", "^/v1/images$"},
                                                        {"sequence", imageAnswers},
                                                        {"expect", QJsonObject{{"headers", auth.value("headers")},
                                                                               {"multipart", QJsonArray{QJsonObject{{"name", "image"},
                                                                                                                    {"contentType", "image/png"}}}}}}}));
        // The caller gives just the status and body of the answer; method, path and expected
        // headers are added to a copy, replacing entries of the same name.
        QJsonObject post = postAnswer;
        post.insert("method", "POST");
        post.insert("path", "^/v1/users/u%201/posts$");
        post.insert("expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}}});
        ASSERT_TRUE(m_peer->peer().addRoute(post));
    }

    std::unique_ptr<PublishingPeer> m_peer;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<TestMediumSheet> m_sheet;
    QList<int> m_tags;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(MediumSheet, UploadsEveryImageThenPostsTheForm)
{
    addRoutes(QJsonArray{QJsonObject{{"json", QJsonObject{{"data", QJsonObject{{"url", "https://cdn.example/x.png"}}}}}}},
              {{"status", 201}, {"json", QJsonObject{{"data", QJsonObject{{"url", "https://medium.example/p/1"}}}}}});
    EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("My Post"));
    EXPECT_TRUE(m_sheet->checkboxIsUpdate->isHidden());
    // The blank after the first comma and the empty piece after the last one must both vanish:
    // "swift, qt," is posted as the two tags swift and qt.
    m_sheet->tbTokenTags->setText(QStringLiteral("swift, qt,"));
    m_sheet->tbCanonicalUrl->setText(QStringLiteral("https://ann.example/post"));
    // The entry is looked up by its stored number and not by its position; 3 is posted as
    // "unlisted", and 2 in the next test as "draft".
    m_sheet->puStatus->setCurrentIndex(m_sheet->puStatus->findData(3));
    m_sheet->puLicense->setCurrentText(QStringLiteral("cc-40-by-sa"));
    m_prfs.setIsOpenBlogWhenPublished(true);

    // Publishing twice makes two posts, with every image uploaded each time.
    for (int round = 1; round <= 2; ++round) {
        QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
        // The second click must wait for the first publish to report, or the two rounds would
        // overlap and the counts below would mean nothing.
        ASSERT_TRUE(velto::test::waitFor([&] { return m_tags.size() == round; }));
    }
    EXPECT_EQ(m_tags, (QList<int>{12, 12}));
    EXPECT_TRUE(m_peer->peer().failures().isEmpty()) << m_peer->peer().failures().join("; ").toStdString();
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    const QJsonArray uploads = m_peer->requestsTo("/v1/images");
    // Two images in two rounds make four uploads; nothing is reused from the first round.
    ASSERT_EQ(uploads.size(), 4);
    QStringList names;
    for (const QJsonValue &upload : uploads) {
        const auto parts = PublishingPeer::multipartParts(upload);
        ASSERT_EQ(parts.size(), 1);
        names.append(parts.first().fileName);
    }
    // Sorted because the order in which the images are uploaded is not part of what is tested.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.png", "a.png", "b.png", "b.png"}));

    const QJsonArray posts = m_peer->requestsTo("/v1/users/u%201/posts");
    ASSERT_EQ(posts.size(), 2);
    const QString rawBody = posts.last().toObject().value("body").toString();
    EXPECT_FALSE(rawBody.contains(QLatin1Char('\n'))); // compact JSON
    // The content is taken out and checked by itself, so the comparison below covers the complete
    // rest of the body and an extra key would fail it.
    QJsonObject body = PublishingPeer::jsonBody(posts.last());
    const QString content = body.take("content").toString();
    EXPECT_TRUE(content.contains(QStringLiteral("src=\"https://cdn.example/x.png\"")));
    EXPECT_FALSE(content.contains(QStringLiteral("\"a.png\"")));
    EXPECT_EQ(body, (QJsonObject{{"title", "My Post"},
                                 {"contentFormat", "html"},
                                 {"canonicalUrl", "https://ann.example/post"},
                                 {"tags", QJsonArray{"swift", "qt"}},
                                 {"publishStatus", "unlisted"},
                                 {"license", "cc-40-by-sa"}}));
    // The address opened is the one in the answer to the post, not the account's own address.
    EXPECT_EQ(m_sheet->opened, (QList<QUrl>{QUrl("https://medium.example/p/1"), QUrl("https://medium.example/p/1")}));
}

TEST_F(MediumSheet, UploadErrorsAreShownAfterThePost)
{
    // The first upload succeeds and the second fails with 500. Which file comes first is left
    // open, hence the either-or check on the content further down.
    addRoutes(QJsonArray{QJsonObject{{"json", QJsonObject{{"data", QJsonObject{{"url", "https://cdn.example/x.png"}}}}}},
                         QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "disk full"}}}}},
              {{"json", QJsonObject{{"data", QJsonObject{}}}}});
    m_sheet->tbTokenTags->clear();
    m_sheet->puStatus->setCurrentIndex(m_sheet->puStatus->findData(2));
    m_prfs.setIsOpenBlogWhenPublished(true);
    m_service->setUrl(QString()); // a record without url opens nothing
    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    // Waiting for the alert is enough, since it is shown after the post has finished; tag and post
    // can be checked at once.
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->alerts.isEmpty(); }));
    EXPECT_EQ(m_tags, QList<int>{12});
    // The expected text ends with a blank after the message, and the comparison is exact.
    EXPECT_EQ(m_sheet->alerts, QStringList{QStringLiteral("disk full ")});
    const QJsonArray posts = m_peer->requestsTo("/v1/users/u%201/posts");
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject body = PublishingPeer::jsonBody(posts.first());
    EXPECT_EQ(body.value("tags"), QJsonValue(QJsonArray())); // present and empty
    EXPECT_EQ(body.value("publishStatus").toString(), QStringLiteral("draft"));
    const QString content = body.value("content").toString();
    EXPECT_TRUE(content.contains(QStringLiteral("src=\"https://cdn.example/x.png\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("\"a.png\"")) || content.contains(QStringLiteral("\"b.png\""))); // the failed one stays local
    EXPECT_TRUE(m_sheet->opened.isEmpty());
}

TEST_F(MediumSheet, AFailedPostKeepsTheSheetOpenAndAnUnreadableImageIsNotSent)
{
    addRoutes(QJsonArray{QJsonObject{{"json", QJsonObject{{"data", QJsonObject{{"url", "https://cdn.example/x.png"}}}}}}},
              {{"status", 401}, {"json", QJsonObject{{"errors", QJsonArray{QJsonObject{{"message", "Token was invalid."}}}}}}});
    const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
    // Without read permission the file exists but cannot be opened. The next line tries it for
    // real, because the permission does not stop root.
    QFile(QDir(media).filePath("b.png")).setPermissions(QFileDevice::WriteOwner);
    const bool unreadable = !QFile(QDir(media).filePath("b.png")).open(QIODevice::ReadOnly); // root reads anything
    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    // The button is enabled before the click too, so an alert is required as well to know that the
    // attempt has ended.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->okButton->isEnabled() && !m_sheet->alerts.isEmpty(); }));
    EXPECT_TRUE(m_tags.isEmpty());
    EXPECT_EQ(m_sheet->alerts.first(), QStringLiteral("Token was invalid."));
    // With b.png unreadable just a.png is uploaded; when run as root both are.
    EXPECT_EQ(m_peer->requestsTo("/v1/images").size(), unreadable ? 1 : 2);
    if (unreadable) {
        // The server's refusal is shown first and the unreadable file after it.
        ASSERT_EQ(m_sheet->alerts.size(), 2);
        EXPECT_TRUE(m_sheet->alerts.last().contains(QStringLiteral("b.png")));
    }
}
