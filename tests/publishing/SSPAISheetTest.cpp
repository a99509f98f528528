/*
 * Drives the SSPAI publishing sheet against a local peer that plays the editor API, the Qiniu
 * upload host and the image CDN. The fixture opens a document with two images, makeSheet connects
 * a sheet to it, and publish presses OK and waits until the sheet is idle. The tests then read the
 * requests that the peer recorded. Routes have to be in place before the sheet gets its document,
 * because that starts the first requests. Upload tokens outlive a sheet and depend on the fixed
 * clock, so they are cleared before each test.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "platform/NotificationCenter.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/sheets/BannerImageWell.h"
#include "publishing/sheets/QMRPublishingToSSPAIWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::PublishingPeer;

namespace {

constexpr qint64 kDocUUID = 1600000000421;

// Replaces the sheet's message box, browser and question with lists, so no test blocks on a dialog
// and each can check what the user would have been shown.
class TestSSPAISheet : public QMRPublishingToSSPAIWindowController
{
public:
    QStringList alerts;
    QList<QUrl> opened;
    QList<QStringList> asked;
    // The answer to the question about images that could not be uploaded. By default it declines,
    // so no article is sent.
    bool publishAnyway = false;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
    bool confirmPublishAnyway(const QStringList &references) override
    {
        asked.append(references);
        return publishAnyway;
    }
};

class SSPAISheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Tokens are held statically. One left by an earlier test could make the sheet skip the
        // token request that these tests count.
        QMRPublishingToSSPAIWindowController::forgetUploadTokens();
        m_peer = std::make_unique<PublishingPeer>();
        ASSERT_TRUE(m_peer->peer().isRunning());
        m_service = makeService(QStringLiteral("6E1C2F4A-0000-4000-8000-000000000021"), QStringLiteral("ann"));

        // The heading supplies the article's title, "My Post", and the two relative links are the
        // images that have to be uploaded.
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# My Post\n\n![one](a.png)\n\n![two](b.png)\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        // The media folder is known only once the document is open, so the images are written
        // after that. They differ in size, so they are two distinct files.
        const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(media));
        ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath("a.png"), PublishingPeer::png(2, 2)));
        ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath("b.png"), PublishingPeer::png(3, 3)));
        // Makes the sheet open the finished post, which the test sheet records in opened.
        m_prfs.setIsOpenBlogWhenPublished(true);
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRPublishingToSSPAIWindowControllerButtonClicked, nullptr,
            [this](const velto::platform::Notification &n) { m_tags.append(n.userInfo.value("tag").toInt()); });
    }
    // The observer goes first because its callback captures this. The sheet goes before the peer
    // it talks to and before the base class cleans up, since it was given raw pointers to the
    // document, the preferences and the clock.
    void TearDown() override
    {
        velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        m_sheet.reset();
        m_peer.reset();
        DocumentTest::TearDown();
    }

    // The slug serves as the end of the profile address and as serviceKey. The account becomes the
    // serviceValue, under which publishing secrets are kept, and it is set before the secret is
    // stored. It also tells cached upload tokens apart, so two accounts make two independent
    // users.
    QMRPublishingServiceItemPtr makeService(const QString &account, const QString &slug)
    {
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(QMRPublishingServiceItem::SSPAI);
        item->setBlogId(33);
        item->setName(QStringLiteral("SSPAI Matrix (Ann)"));
        item->setUrl(m_peer->base() + QStringLiteral("/u/") + slug);
        item->setServiceKey(slug);
        item->setServiceValue(account);
        EXPECT_EQ(item->setSecret(QStringLiteral("sstok")).error, velto::platform::KeychainResult::Error::None);
        return item;
    }

    // Everything else is set before setDoc, because that call starts loading. The wait lasts until
    // the status list has its four entries, which takes the user-info route, so register the
    // routes first.
    void makeSheet(const QMRPublishingServiceItemPtr &service)
    {
        m_sheet = std::make_unique<TestSSPAISheet>();
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setClock(&m_clock);
        m_sheet->setServiceItem(service);
        m_sheet->setDoc(m_doc.get());
        ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->puStatus->count() == 4 && !m_sheet->isBusy(); }));
    }

    // Adds one route to the peer: the path is a regular expression, the answer is what it returns,
    // and expect is what the request must look like. Mismatches are collected by the peer and show
    // up in expectNoPeerFailures.
    void route(const QString &method, const QString &path, const QJsonObject &answer, const QJsonObject &expect = {})
    {
        QJsonObject r = answer;
        r.insert("method", method);
        r.insert("path", path);
        QJsonObject e = expect;
        // API calls must carry the secret itself as the Authorization value, with no prefix, and
        // the JSON content type. The Qiniu and CDN routes are not held to this.
        if (path.startsWith(QLatin1String("^/api/")))
            e.insert("headers", QJsonObject{{"Authorization", "sstok"}, {"Content-Type", "application/json; charset=utf-8"}});
        r.insert("expect", e);
        ASSERT_TRUE(m_peer->peer().addRoute(r));
    }
    // The article parameter is what reading the article back returns. Passing false for qiniu
    // leaves the upload route out, so a test can register one that fails.
    void editorRoutes(const QJsonObject &article = {{"id", 42}}, bool qiniu = true)
    {
        // The signed_writer flag is what gives the status list its audit entry, value 99.
        route("GET", "^/api/v1/editor/user/info/get$",
              {{"json", QJsonObject{{"data", QJsonObject{{"writer_flags", QJsonArray{QJsonObject{{"signed_writer", true}}}}}}}}});
        // The returned key is an address whose path, editor/u_ann, becomes the prefix of the
        // upload keys, and whose host is used for the image links.
        route("POST", "^/api/v1/editor/file/upload$",
              {{"json", QJsonObject{{"data", QJsonObject{{"token", "qtok"}, {"key", "https://cdn.example/editor/u_ann"}}}}}},
              {{"json", QJsonObject()}});
        if (qiniu)
            route("POST", "^/qiniu$", {{"json", QJsonObject{{"key", "editor/u_ann/stored"}}}},
              {{"multipart", QJsonArray{QJsonObject{{"name", "key"}}, QJsonObject{{"name", "token"}, {"text", "qtok"}},
                                        QJsonObject{{"name", "file"}}}}});
        route("POST", "^/api/v1/editor/article/update$", {{"json", QJsonObject{{"code", 0}}}});
        route("POST", "^/api/v1/editor/article/get$", {{"json", QJsonObject{{"data", article}}}});
    }

    // Relies on the sheet being busy by the time the click returns, otherwise the wait would end
    // at once. It returns for failed and declined attempts too, so the caller has to check the
    // outcome.
    void publish()
    {
        QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->isBusy(); }));
    }
    QJsonArray requests(const QString &path) const { return m_peer->requestsTo(path); }
    // The body of the latest update request, or an empty object if none was sent, so a test can
    // look up fields without checking first.
    QJsonObject lastArticle() const
    {
        const QJsonArray sent = requests("/api/v1/editor/article/update");
        return sent.isEmpty() ? QJsonObject() : PublishingPeer::jsonBody(sent.last());
    }
    void expectNoPeerFailures() const
    {
        EXPECT_TRUE(m_peer->peer().failures().isEmpty()) << m_peer->peer().failures().join("; ").toStdString();
    }

    // In seconds. It moves only when a test sets it, which lets a test step over the lifetime of a
    // token.
    velto::test::FixedClock m_clock{1700000000};
    std::unique_ptr<PublishingPeer> m_peer;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<TestSSPAISheet> m_sheet;
    QList<int> m_tags;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST(SSPAISheetParts, FigureClassesAndUploadKeys)
{
    // Tags are matched in any letter case and the opening ones are rewritten in lower case with
    // the added attributes. Closing tags are left alone, and the last figure shows that an
    // unclosed one is handled as well.
    EXPECT_EQ(QMRPublishingToSSPAIWindowController::htmlWithFigureClasses(
                  QStringLiteral("<FIGURE><img src=\"x\"><FigCaption>c</figcaption></figure><figure>")),
              QStringLiteral("<figure tabindex=\"0\" class=\"ss-img-wrapper\"><img src=\"x\"><figcaption class=\"ss-image-caption\">c"
                             "</figcaption></figure><figure tabindex=\"0\" class=\"ss-img-wrapper\">"));
    // Two uploads at one clock tick get two keys, each above the last.
    QMRPublishingToSSPAIWindowController sheet;
    velto::test::FixedClock clock(1700000000);
    sheet.setClock(&clock);
    const QString first = sheet.uploadKey(QStringLiteral("editor/u_ann"), QStringLiteral("png"));
    const QString second = sheet.uploadKey(QStringLiteral("editor/u_ann"), QStringLiteral("png"));
    EXPECT_NE(first, second);
    const QRegularExpression key(QStringLiteral("^editor/u_ann/(\\d+)\\.png$"));
    ASSERT_TRUE(key.match(first).hasMatch());
    // The number counts ten-thousandths of a second: 1700000000 s times 10000 is 17000000000000.
    // It is checked as a lower bound, because keys made within one tick are pushed upwards to stay
    // unique.
    EXPECT_GE(key.match(first).captured(1).toLongLong(), 17000000000000LL);
    EXPECT_GT(key.match(second).captured(1).toLongLong(), key.match(first).captured(1).toLongLong());
}

TEST_F(SSPAISheet, NewArticleThenAnUpdateReusingTokenPathAndImages)
{
    editorRoutes();
    makeSheet(m_service);
    EXPECT_EQ(m_sheet->puStatus->itemData(3).toInt(), 99); // a signed writer may ask for an audit
    // The document has no publish record yet, so there is nothing to update and the choice is
    // hidden.
    EXPECT_TRUE(m_sheet->checkboxIsUpdate->isHidden());
    EXPECT_TRUE(m_sheet->tranAllowComment->isChecked());
    EXPECT_FALSE(m_sheet->tranShowTOC->isChecked());
    const QByteArray bannerBytes = PublishingPeer::png(12, 4, Qt::blue);
    // The upper-case extension must become .png in the upload key, while the bytes themselves go
    // out unchanged.
    ASSERT_TRUE(m_sheet->loadBannerFile(write(QStringLiteral("BANNER.PNG"), bannerBytes)));
    // Tags are split at the commas and not trimmed, so the third one is sent as " c" with its
    // space.
    m_sheet->tbTokenTags->setText(QStringLiteral("a,b, c"));
    // The last entry is the audit option, 99. It is no status of its own on the server but goes
    // out as status 1 with auditing_status 1.
    m_sheet->puStatus->setCurrentIndex(3);
    publish();
    expectNoPeerFailures();
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    EXPECT_EQ(m_tags, QList<int>{11});
    // One token is enough for all three uploads.
    EXPECT_EQ(requests("/api/v1/editor/file/upload").size(), 1);

    // The banner first, as a bare "file" field holding the file's bytes; then the two images.
    const QJsonArray uploads = requests("/qiniu");
    ASSERT_EQ(uploads.size(), 3);
    const auto banner = PublishingPeer::multipartParts(uploads.first());
    ASSERT_EQ(banner.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^editor/u_ann/\\d+\\.png$")).match(QString::fromUtf8(banner[0].data)).hasMatch());
    EXPECT_EQ(banner[2].fileName, QString());
    EXPECT_EQ(banner[2].contentType, QString());
    EXPECT_EQ(banner[2].data, bannerBytes);
    QSet<QByteArray> keys{banner[0].data};
    QStringList imageNames;
    // Starts after the banner. Unlike it, the document's images carry a file name and a content
    // type.
    for (int i = 1; i < 3; ++i) {
        const auto parts = PublishingPeer::multipartParts(uploads.at(i));
        keys.insert(parts[0].data);
        imageNames.append(parts[2].fileName);
        EXPECT_EQ(parts[2].contentType, QStringLiteral("image/png"));
    }
    EXPECT_EQ(keys.size(), 3); // one clock tick, three keys
    // Sorted because the order in which the two images arrive is not part of the check.
    imageNames.sort();
    EXPECT_EQ(imageNames, (QStringList{"a.png", "b.png"}));

    QJsonObject article = lastArticle();
    // The path is random and the body long, so both are taken out and checked by themselves. The
    // rest can then be compared as a whole, which also catches unexpected extra fields.
    const QString path = article.take("path").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}\\.md$")).match(path).hasMatch()) << path.toStdString();
    const QString body = article.take("body").toString();
    EXPECT_TRUE(body.contains(QStringLiteral("=\"https://cdn.example/editor/u_ann/stored\"")));
    EXPECT_EQ(article, (QJsonObject{{"title", "My Post"},
                                    {"banner", "editor/u_ann/stored"},
                                    {"show_content_table", false},
                                    {"allow_comment", true},
                                    {"custom_tags", QJsonArray{"a", "b", " c"}},
                                    {"status", 1},
                                    {"auditing_status", 1}}));
    // The random path is kept as publishedUUID in the document's record, and that is how a later
    // update reaches the same article.
    auto record = m_sheet->publishUpdateData();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->publishedUUID(), path);
    // The address needs the article's id, which comes from reading the article back after the
    // update: id 42 gives /post/42.
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->opened.isEmpty(); }));
    EXPECT_EQ(m_sheet->opened, QList<QUrl>{QUrl(m_peer->base() + QStringLiteral("/post/42"))});

    // Shown again: the article is read back, its banner previewed from the CDN's crop.
    ASSERT_TRUE(m_peer->peer().reset());
    // The values differ from what was published, so the controls can only have got them from this
    // answer. Flags come back as numbers, and the comment flag is called comment_allowed here but
    // allow_comment when sent.
    editorRoutes({{"id", 42}, {"title", "Remote"}, {"custom_tags", QJsonArray{"x", "y"}}, {"banner", "editor/u_ann/stored"},
                  {"show_content_table", 1}, {"comment_allowed", 0}, {"status", 4}, {"auditing_status", 0}});
    ASSERT_TRUE(m_peer->peer().addRoute(QJsonObject{{"method", "GET"}, {"path", "^/cdn/editor/u_ann/stored$"},
                                                    {"bodyBase64", QString::fromLatin1(PublishingPeer::png(70, 23).toBase64())}}));
    m_sheet->setDoc(m_doc.get());
    // The preview is a request of its own, so waiting for the article alone would be too early.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->imageViewBanner->hasImage() && !m_sheet->isBusy(); }));
    EXPECT_TRUE(m_sheet->checkboxIsUpdate->isChecked());
    EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("Remote"));
    EXPECT_EQ(m_sheet->tbTokenTags->text(), QStringLiteral("x,y"));
    EXPECT_TRUE(m_sheet->tranShowTOC->isChecked());
    EXPECT_FALSE(m_sheet->tranAllowComment->isChecked());
    EXPECT_EQ(m_sheet->puStatus->currentData().toInt(), 4);
    // The sheet keeps the stored key and not the preview image, so the next publish can send it
    // without an upload.
    EXPECT_EQ(m_sheet->bannerStringVal(), QStringLiteral("editor/u_ann/stored"));
    const QJsonArray previews = requests("/cdn/editor/u_ann/stored");
    ASSERT_EQ(previews.size(), 1);
    EXPECT_TRUE(previews.first().toObject().value("query").toObject().contains(
        QStringLiteral("imageMogr2/quality/95/thumbnail/!700x233r/gravity/Center/crop/700x233")));

    // Within 600 s: no token call, no upload, the same path and banner.
    m_clock.set(1700000000 + 599);
    publish();
    expectNoPeerFailures();
    EXPECT_TRUE(requests("/api/v1/editor/file/upload").isEmpty());
    EXPECT_TRUE(requests("/qiniu").isEmpty());
    article = lastArticle();
    EXPECT_EQ(article.value("path").toString(), path);
    EXPECT_EQ(article.value("banner").toString(), QStringLiteral("editor/u_ann/stored"));
    // The status read back, 4, is sent again, and since it is not the audit option auditing_status
    // is 0.
    EXPECT_EQ(article.value("status").toInt(), 4);
    EXPECT_EQ(article.value("auditing_status").toInt(), 0);
    EXPECT_TRUE(article.value("body").toString().contains(QStringLiteral("=\"https://cdn.example/editor/u_ann/stored\"")));

    // Later than that, a new token; another account never gets this one.
    m_clock.set(1700000000 + 601);
    publish();
    EXPECT_EQ(requests("/api/v1/editor/file/upload").size(), 1);
    // The clock stands still here, so the token just fetched is still fresh. The count still rises
    // from 1 to 2, because the cache goes by account.
    makeSheet(makeService(QStringLiteral("6E1C2F4A-0000-4000-8000-0000000000B2"), QStringLiteral("bob")));
    m_sheet->checkboxIsUpdate->setChecked(false);
    publish();
    EXPECT_EQ(requests("/api/v1/editor/file/upload").size(), 2);
}

TEST_F(SSPAISheet, StatusIsReadBackFromStatusAndAudit)
{
    editorRoutes();
    makeSheet(m_service);
    // With a saved record the sheet takes the document as published and reads the article back
    // when setDoc is called.
    auto record = std::make_shared<QMRPublishUpdateData>();
    record->setPublishedUUID(QStringLiteral("0c0ffee0-0000-4000-8000-000000000001.md"));
    ASSERT_TRUE(m_sheet->savePublishUpdateData(record));
    // In these rows a non-zero audit value decides: 1 gives the audit option 99, 2 gives 1, and 3
    // gives 3, so 4/2 ends as 1 and not 4. With audit 0 the status decides: 3 and 4 stand for
    // themselves, and 2, which has no entry, falls back to 1.
    const struct
    {
        int status;
        int auditing;
        int option;
    } cases[] = {{1, 1, 99}, {1, 3, 3}, {1, 2, 1}, {3, 0, 3}, {4, 0, 4}, {2, 0, 1}, {4, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.status).arg(c.auditing).toStdString());
        ASSERT_TRUE(m_peer->peer().reset());
        editorRoutes({{"status", c.status}, {"auditing_status", c.auditing}});
        m_sheet->setDoc(m_doc.get());
        // Waiting for an idle sheet alone could end before the request went out. The reset above
        // makes sure that the request seen here belongs to this row.
        ASSERT_TRUE(velto::test::waitFor([&] { return !requests("/api/v1/editor/article/get").isEmpty() && !m_sheet->isBusy(); }));
        EXPECT_EQ(m_sheet->puStatus->currentData().toInt(), c.option);
    }
    expectNoPeerFailures();
}

TEST_F(SSPAISheet, AJpegBannerIsScaledAndReencodedAndAFailedImageIsAskedAbout)
{
    editorRoutes();
    makeSheet(m_service);
    // Twice the size of the expected banner in both directions: 2880 x 960 must come out as 1440 x
    // 480.
    QImage wide(2880, 960, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    const QString jpeg = path(QStringLiteral("wide.jpeg"));
    ASSERT_TRUE(wide.save(jpeg, "JPEG"));
    ASSERT_TRUE(m_sheet->loadBannerFile(jpeg));
    // The images fail (the Qiniu host answers 500 from the second request on); the banner goes up.
    ASSERT_TRUE(m_peer->peer().reset());
    editorRoutes({{"id", 42}}, false);
    route("POST", "^/qiniu$",
          {{"sequence", QJsonArray{QJsonObject{{"json", QJsonObject{{"key", "editor/u_ann/banner.jpg"}}}},
                                   QJsonObject{{"status", 500}, {"json", QJsonObject{{"error", "no space"}}}}}}});
    publish();
    // Both failed images are put into a single question, not one question each.
    ASSERT_EQ(m_sheet->asked.size(), 1);
    QStringList asked = m_sheet->asked.first();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"a.png", "b.png"}));
    EXPECT_TRUE(requests("/api/v1/editor/article/update").isEmpty()); // declined
    const QJsonArray uploads = requests("/qiniu");
    // One banner and two images, so the first failure does not keep the other image from being
    // tried.
    ASSERT_EQ(uploads.size(), 3);
    const auto banner = PublishingPeer::multipartParts(uploads.first());
    EXPECT_TRUE(QString::fromUtf8(banner[0].data).endsWith(QStringLiteral(".jpg")));
    // The size is read from the uploaded bytes decoded as JPEG, so this covers the scaling and the
    // format together.
    EXPECT_EQ(QImage::fromData(banner[2].data, "JPEG").size(), QSize(1440, 480));

    // Accepted: the article goes out with the local links and the stored banner, not uploaded again.
    m_sheet->publishAnyway = true;
    publish();
    // 3 uploads from the first attempt plus 2 retried images make 5. The banner's stored key was
    // kept although the first article was never sent.
    EXPECT_EQ(requests("/qiniu").size(), 5);
    const QJsonObject article = lastArticle();
    EXPECT_EQ(article.value("banner").toString(), QStringLiteral("editor/u_ann/banner.jpg"));
    // An image that could not be uploaded keeps its relative link in the published body.
    EXPECT_TRUE(article.value("body").toString().contains(QStringLiteral("\"a.png\"")));
    // Two attempts but one notification, so the declined one sent none.
    EXPECT_EQ(m_tags, QList<int>{11});

    // A removed banner sends "".
    QTest::mouseClick(m_sheet->removeBannerButton, Qt::LeftButton);
    // An empty field must give an empty list of tags, not a list with one empty tag.
    m_sheet->tbTokenTags->clear();
    publish();
    EXPECT_EQ(lastArticle().value("banner").toString(), QString());
    EXPECT_EQ(lastArticle().value("custom_tags").toArray(), QJsonArray());
}
