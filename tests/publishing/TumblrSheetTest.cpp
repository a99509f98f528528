// The Tumblr sheet against the OAuth provider peer: python3-oauthlib checks the HMAC-SHA1
// signature of every call, query and form parameters included, with the token pair it names.
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/OAuth1Signer.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/TumblrApiClient.h"
#include "publishing/servicesb/QMRPublishToTumblrWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using velto::platform::OAuth1Signer;
using velto::test::DocumentTest;
using velto::test::PublishingPeer;

namespace {

// The document that SetUp writes and opens under this number is shared by every sheet of a test,
// which is how a second sheet comes upon the post that the first one published.
constexpr qint64 kDocUUID = 1600000000620;

// Both overrides only append to a list, so an alert becomes text that a test can compare and a
// blog address is noted instead of being opened.
class TestTumblrSheet : public QMRPublishToTumblrWindowController
{
public:
    QStringList alerts;
    QList<QUrl> opened;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
};

// Decodes the form body of a recorded request into a map. A name sent twice would keep only its
// last value, so this suits forms whose names are unique.
QMap<QString, QString> fields(const QJsonValue &request)
{
    QMap<QString, QString> out;
    for (const auto &[name, value] : OAuth1Signer::decodeForm(request.toObject().value("body").toString()))
        out.insert(name, value);
    return out;
}

// Takes the token out of the quoted Authorization parameter: oauth_token="tok-A" gives tok-A.
// Without a match the captured text is empty, so a comparison with a real token fails.
QString signingToken(const QJsonValue &request)
{
    const QString header = request.toObject().value("headers").toObject().value("Authorization").toString();
    return QRegularExpression(QStringLiteral("oauth_token=\"([^\"]*)\"")).match(header).captured(1);
}

class TumblrSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_peer = std::make_unique<PublishingPeer>(PublishingPeer::Plugin::OAuth);
        ASSERT_TRUE(m_peer->peer().isRunning());
        // The peer must know both token secrets before a sheet is made, because a sheet may send a
        // signed read as soon as it has its document.
        ASSERT_TRUE(m_peer->peer().control(
            "POST", "/__oauth/config",
            QJsonDocument(QJsonObject{{"tokens", QJsonObject{{"tok-A", "sec-A"}, {"tok-B", "sec-B"}}}}).toJson()));
        m_client.setConsumerKey(QStringLiteral("tumblr-key"), QStringLiteral("tumblr-secret"));
        m_alpha = blog(QStringLiteral("alpha"), QStringLiteral("A0A0A0A0-0000-4000-8000-000000000020"), QStringLiteral("tok-A"),
                       QStringLiteral("sec-A"));
        m_beta = blog(QStringLiteral("beta.example.com"), QStringLiteral("B0B0B0B0-0000-4000-8000-000000000020"),
                      QStringLiteral("tok-B"), QStringLiteral("sec-B"));
        // The heading supplies the title that the tests expect. The ampersand, percent sign and
        // quotes are characters that need escaping in HTML or in a form, so they also put the
        // signature over the body to the test.
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# Hello World\n\nBody & more, 100% \"quoted\"\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        m_prfs.setIsOpenBlogWhenPublished(false);
    }
    // The sheets hold raw pointers to the client, the preferences and the document, so they are
    // destroyed first, while all of these still exist. The peer goes next, when no sheet is left
    // to call it.
    void TearDown() override
    {
        m_sheets.clear();
        m_peer.reset();
        DocumentTest::TearDown();
    }

    QMRPublishingServiceItemPtr blog(const QString &name, const QString &account, const QString &token, const QString &secret)
    {
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(QMRPublishingServiceItem::Tumblr);
        item->setName(name);
        item->setUrl(QStringLiteral("https://%1/").arg(name));
        item->setServiceValue(account);
        // The account value stands between the two halves as the separator, as in
        // tok-A-A0A0A0A0-0000-4000-8000-000000000020-sec-A. A plain hyphen could not do that job,
        // since the token and the secret contain hyphens themselves.
        EXPECT_TRUE(item->setSecret(QStringLiteral("%1-%2-%3").arg(token, account, secret)).ok());
        return item;
    }
    // The fixture owns the sheet, and the returned pointer stays good until TearDown: the vector
    // may move its unique_ptr entries as it grows, but not the sheets they point to. The document
    // is set last, so that the preferences, client and account are in place by then.
    TestTumblrSheet *sheet(const QMRPublishingServiceItemPtr &item)
    {
        m_sheets.push_back(std::make_unique<TestTumblrSheet>());
        TestTumblrSheet *made = m_sheets.back().get();
        made->setPrfs(&m_prfs);
        made->setClient(&m_client);
        made->setServiceItem(item);
        made->setDoc(m_doc.get());
        return made;
    }
    // Adds the method and path to a copy of the answer. The path is a regular expression, so
    // callers escape the dots of a host name and anchor both ends; otherwise the pattern for /post
    // could also match /post/edit.
    void route(const QString &method, const QString &path, const QJsonObject &answer)
    {
        QJsonObject r = answer;
        r.insert("method", method);
        r.insert("path", path);
        ASSERT_TRUE(m_peer->peer().addRoute(r));
    }
    // Clicks the button and waits until the sheet is no longer busy. That alone does not mean
    // success, as a sheet that refuses to start is not busy either, so callers check the requests
    // or the alerts afterwards. A failed ASSERT leaves only this helper, not the test.
    void publish(TestTumblrSheet *target)
    {
        QTest::mouseClick(target->m_form.okButton, Qt::LeftButton);
        ASSERT_TRUE(velto::test::waitFor([&] { return !target->isBusy(); }));
    }
    // The peer gathers its complaints about requests on its own side, so a test has to ask for
    // them. They are joined into the failure message.
    void expectNoPeerFailures() const
    {
        EXPECT_TRUE(m_peer->peer().failures().isEmpty()) << m_peer->peer().failures().join("; ").toStdString();
    }

    std::unique_ptr<PublishingPeer> m_peer;
    TumblrApiClient m_client;
    QMRPublishingServiceItemPtr m_alpha;
    QMRPublishingServiceItemPtr m_beta;
    QMRZNDocument::Ptr m_doc;
    std::vector<std::unique_ptr<TestTumblrSheet>> m_sheets;
};

} // namespace

TEST(TumblrSheetStates, PopUpTagsGiveTheStateSent)
{
    // Tags 1 to 4 each have their own state. 0 and 9 have none and fall back to published.
    const QList<QPair<int, QString>> table{{1, "published"}, {2, "draft"}, {3, "queue"}, {4, "private"}, {0, "published"}, {9, "published"}};
    for (const auto &[tag, state] : table)
        EXPECT_EQ(QMRPublishToTumblrWindowController::stateForTag(tag), state) << tag;
}

TEST_F(TumblrSheet, TwoBlogsOfTwoAccountsEachSignWithTheirOwnToken)
{
    // The id is a JSON number too large for 32 bits, while the other blog answers with its id as
    // text. Both forms must end up as the same kind of record.
    route("POST", "^/v2/blog/alpha\\.tumblr\\.com/post$", {{"json", QJsonObject{{"response", QJsonObject{{"id", 1234567890123LL}}}}}});
    // The name beta.example.com goes into the path unchanged, whereas the bare name alpha gets
    // .tumblr.com added.
    route("POST", "^/v2/blog/beta\\.example\\.com/post$", {{"json", QJsonObject{{"response", QJsonObject{{"id", "77"}}}}}});
    TestTumblrSheet *alpha = sheet(m_alpha);
    TestTumblrSheet *beta = sheet(m_beta);
    // Both under way at once: neither may borrow the other's token.
    QTest::mouseClick(alpha->m_form.okButton, Qt::LeftButton);
    QTest::mouseClick(beta->m_form.okButton, Qt::LeftButton);
    ASSERT_TRUE(velto::test::waitFor([&] { return !alpha->isBusy() && !beta->isBusy(); }));
    expectNoPeerFailures();
    EXPECT_TRUE(alpha->alerts.isEmpty()) << alpha->alerts.join("; ").toStdString();
    EXPECT_TRUE(beta->alerts.isEmpty()) << beta->alerts.join("; ").toStdString();

    const QJsonArray toAlpha = m_peer->requestsTo("/v2/blog/alpha\\.tumblr\\.com/post", "POST");
    const QJsonArray toBeta = m_peer->requestsTo("/v2/blog/beta\\.example\\.com/post", "POST");
    ASSERT_EQ(toAlpha.size(), 1);
    ASSERT_EQ(toBeta.size(), 1);
    EXPECT_EQ(signingToken(toAlpha.first()), QStringLiteral("tok-A"));
    EXPECT_EQ(signingToken(toBeta.first()), QStringLiteral("tok-B"));

    const auto sent = fields(toAlpha.first());
    EXPECT_EQ(sent.value("native_inline_images"), QStringLiteral("true"));
    EXPECT_EQ(sent.value("type"), QStringLiteral("text"));
    EXPECT_EQ(sent.value("format"), QStringLiteral("html"));
    EXPECT_EQ(sent.value("state"), QStringLiteral("published"));
    EXPECT_EQ(sent.value("title"), QStringLiteral("Hello World"));
    // The expected slug is read from the sheet's own field, so the test does not depend on how
    // that default is formed.
    EXPECT_EQ(sent.value("slug"), alpha->tbCustomURL->text());
    // The form encoding is already undone here. The remaining &amp; comes from turning the
    // Markdown text into HTML.
    EXPECT_TRUE(sent.value("body").contains(QStringLiteral("Body &amp; more, 100%")));
    // The offset has no colon, as in 2024-05-01T09:30:00+0200. Only the shape is checked, because
    // the value depends on the clock and the time zone.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}$"))
                    .match(sent.value("date"))
                    .hasMatch())
        << sent.value("date").toStdString();
    // A new post must carry no id; the edit call in the next test does.
    EXPECT_FALSE(sent.contains("id"));

    // The ids come back as text, a large number without loss.
    auto record = alpha->publishUpdateData();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->publishedUUID().value_or(QString()), QStringLiteral("1234567890123"));
    EXPECT_EQ(record->othersValueByKey("imgUploadService").toString(), QString());
    ASSERT_TRUE(beta->publishUpdateData());
    EXPECT_EQ(beta->publishUpdateData()->publishedUUID().value_or(QString()), QStringLiteral("77"));
}

TEST_F(TumblrSheet, AnEarlierPostIsReadThenEditedWithItsId)
{
    // This first publish leaves the id 501 on record for the document and the account, which is
    // what makes the next sheet start as an update.
    route("POST", "^/v2/blog/alpha\\.tumblr\\.com/post$", {{"json", QJsonObject{{"response", QJsonObject{{"id", 501}}}}}});
    TestTumblrSheet *first = sheet(m_alpha);
    publish(first);
    expectNoPeerFailures();

    route("GET", "^/v2/blog/alpha\\.tumblr\\.com/posts/text$",
          {{"json", QJsonObject{{"response", QJsonObject{{"posts", QJsonArray{QJsonObject{
                                     {"tags", QJsonArray{"x", "y z"}}, {"slug", "old-slug"}, {"title", "Old"}, {"state", "queue"}}}}}}}}});
    route("POST", "^/v2/blog/alpha\\.tumblr\\.com/post/edit$", {{"json", QJsonObject{{"response", QJsonObject{{"id", 501}}}}}});
    TestTumblrSheet *second = sheet(m_alpha);
    // The read starts without a click once the sheet is set up. The slug from the reply shows that
    // the answer has reached the form, so the checks below need no wait of their own.
    ASSERT_TRUE(velto::test::waitFor([&] { return second->tbCustomURL->text() == u"old-slug"; }));
    EXPECT_FALSE(second->m_form.checkboxIsUpdate->isHidden());
    EXPECT_TRUE(second->m_form.checkboxIsUpdate->isChecked());
    // The array x, "y z" becomes one text joined by bare commas; the space inside a tag is kept.
    EXPECT_EQ(second->tbTokenTags->text(), QStringLiteral("x,y z"));
    EXPECT_EQ(second->m_form.tbTitle->text(), QStringLiteral("Old"));
    // The state queue selects tag 3, and stateForTag turns 3 back into queue when the edit is
    // sent. An untouched form therefore leaves the state as it was.
    EXPECT_EQ(second->puStatus->currentData().toInt(), 3);
    const QJsonArray reads = m_peer->requestsTo("/v2/blog/alpha\\.tumblr\\.com/posts/text", "GET");
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads.first().toObject().value("query").toObject().value("id").toString(), QStringLiteral("501"));

    publish(second);
    expectNoPeerFailures();
    const QJsonArray edits = m_peer->requestsTo("/v2/blog/alpha\\.tumblr\\.com/post/edit", "POST");
    ASSERT_EQ(edits.size(), 1);
    const auto sent = fields(edits.first());
    EXPECT_EQ(sent.value("id"), QStringLiteral("501"));
    EXPECT_EQ(sent.value("state"), QStringLiteral("queue"));
    EXPECT_EQ(sent.value("tags"), QStringLiteral("x,y z"));
}

TEST_F(TumblrSheet, AKeychainValueWithoutTheSeparatorSendsNothing)
{
    // Built by hand because blog() would put the account value into the secret, and this test
    // needs a secret without it.
    auto broken = std::make_shared<QMRPublishingServiceItem>();
    broken->setServiceType(QMRPublishingServiceItem::Tumblr);
    broken->setName(QStringLiteral("gamma"));
    broken->setServiceValue(QStringLiteral("C0C0C0C0-0000-4000-8000-000000000020"));
    ASSERT_TRUE(broken->setSecret(QStringLiteral("tok-A:sec-A")).ok());
    TestTumblrSheet *target = sheet(broken);
    EXPECT_FALSE(target->hasTokenPair());
    QTest::mouseClick(target->m_form.okButton, Qt::LeftButton);
    // No condition can signal that nothing happens, so the event loop simply gets 50 ms in which a
    // wrongly started request could reach the peer.
    QTest::qWait(50);
    EXPECT_EQ(target->alerts, QStringList{QStringLiteral("Please sign in to Tumblr again")});
    // The pattern covers reads as well as posts, so setting up the sheet must not have sent
    // anything either.
    EXPECT_TRUE(m_peer->requestsTo("/v2/.*").isEmpty());
    EXPECT_FALSE(target->isBusy());
}
