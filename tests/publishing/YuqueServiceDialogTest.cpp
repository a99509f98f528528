/*
 * Exercises the dialog that adds a Yuque account, with a local HTTP peer answering the routes a
 * test declares. A click on OK sends the token to the user endpoint; a usable answer adds an item
 * to the service manager and posts the preferences notification. That notification is counted in
 * m_updates, which the tests wait on before reading the manager. Refusals end in alerts, and a
 * questioned plain http address in asked. The manager works in a temporary directory, so no stored
 * services outlive a test.
 */
#include "common/TestSupport.h"
#include "platform/NotificationCenter.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/servicesb/QMRNewPublishingYuQueWindowController.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using velto::test::PublishingPeer;

namespace {

// Records the messages and declines each question about an insecure address, so a test can show
// that a refusal stops the check.
class TestYuqueDialog : public QMRNewPublishingYuQueWindowController
{
public:
    QStringList alerts;
    QList<QUrl> asked;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    bool confirmInsecureAddress(const QUrl &address) override
    {
        asked.append(address);
        return false;
    }
};

class YuqueServiceDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.peer().isRunning());
        m_dialog.setServiceManager(&m_manager);
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr,
            [this](const velto::platform::Notification &) { ++m_updates; });
    }
    // The callback counts into this fixture, so it must not outlive it.
    void TearDown() override { velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    // Declares the reply to a GET on one path. The path is used as a regular expression between ^
    // and $, so it must match in full, and the request is expected to carry the Velto user agent.
    void userRoute(const QString &path, const QJsonObject &answer)
    {
        QJsonObject route = answer;
        route.insert("method", "GET");
        route.insert("path", "^" + path + "$");
        route.insert("expect", QJsonObject{{"headers", QJsonObject{{"User-Agent", "Velto"}}}});
        ASSERT_TRUE(m_peer.peer().addRoute(route));
    }
    void ok(const QString &token, const QString &address)
    {
        m_dialog.tbPublishToken->setText(token);
        m_dialog.tbYuqueURL->setText(address);
        QTest::mouseClick(m_dialog.okButton, Qt::LeftButton);
    }

    PublishingPeer m_peer;
    QTemporaryDir m_dir;
    // Built from the path of m_dir, so it must stay declared after it. The dialog keeps a pointer
    // to this manager and is declared later still, which means it is destroyed first.
    QMRPublishingServiceManager m_manager{m_dir.path()};
    TestYuqueDialog m_dialog;
    int m_updates = 0;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(YuqueServiceDialog, AddsTheAccountForTheAddressTyped)
{
    const QString base = m_peer.base();
    struct Case
    {
        QString address;
        QString path;
        QString storedAddress;
        QString url;
    };
    // Spaces and line breaks around an address are dropped, but a final slash is stored as typed.
    // It must not be doubled when a path is added: base/ent/ still gives base/ent/ann. An empty
    // address is stored empty and uses the default host, which here is the peer.
    const QList<Case> cases{
        {"", "/api/v2/user", "", base + "/ann"},
        {"  " + base + "/ent\n", "/ent/api/v2/user", base + "/ent", base + "/ent/ann"},
        {base + "/ent/", "/ent/api/v2/user", base + "/ent/", base + "/ent/ann"},
    };
    userRoute("/(ent/)?api/v2/user", {{"json", QJsonObject{{"data", QJsonObject{{"id", 42}, {"name", ""}, {"login", "ann"}}}}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Taken before the click, so that the wait is met by this pass's own notification.
        const int before = m_updates;
        ok(QStringLiteral(" tok en "), c.address);
        ASSERT_TRUE(velto::test::waitFor([&] { return m_updates == before + 1; }));
        EXPECT_EQ(m_dialog.result(), 1);
        const auto item = m_manager.services().last();
        EXPECT_EQ(item->serviceType(), 23u);
        EXPECT_EQ(item->blogId(), 11);
        // The reply has an empty name, so the service gets the plain name; the login "ann" appears
        // only in the url.
        EXPECT_EQ(item->name(), QStringLiteral("Yuque"));
        EXPECT_EQ(item->serviceKey(), QStringLiteral("42"));
        EXPECT_EQ(item->xmlrpc(), c.storedAddress);
        EXPECT_EQ(item->url(), c.url);
        EXPECT_EQ(item->exNum1(), 0);
        // Unlike the address, the token is kept exactly as typed, with its outer spaces.
        EXPECT_EQ(item->secret().secret, QStringLiteral(" tok en "));
        EXPECT_EQ(m_peer.requestsTo(c.path).size() >= 1, true);
    }
    // Exact counts show one request per click: one without a prefix, and two under /ent from the
    // spellings with and without the slash.
    EXPECT_EQ(m_peer.requestsTo("/api/v2/user").size(), 1);
    EXPECT_EQ(m_peer.requestsTo("/ent/api/v2/user").size(), 2);
    EXPECT_TRUE(m_dialog.alerts.isEmpty()) << m_dialog.alerts.join("; ").toStdString();
    EXPECT_TRUE(m_peer.peer().failures().isEmpty());

    // Here the id is text and the name is filled, so the name is added to the title. Three
    // accounts were added above, which makes this the fourth update.
    userRoute("/named/api/v2/user", {{"json", QJsonObject{{"data", QJsonObject{{"id", "7"}, {"name", "Ann"}, {"login", "a"}}}}}});
    ok(QStringLiteral("t"), m_peer.base() + "/named");
    ASSERT_TRUE(velto::test::waitFor([&] { return m_updates == 4; }));
    EXPECT_EQ(m_manager.services().last()->name(), QStringLiteral("Yuque (@Ann)"));
}

TEST_F(YuqueServiceDialog, RefusedTokensAndAnswersWithoutAUser)
{
    userRoute("/revoked/api/v2/user", {{"status", 401}, {"json", QJsonObject{{"message", "Unauthorized"}}}});
    userRoute("/empty/api/v2/user", {{"json", QJsonObject{{"data", QJsonValue::Null}}}});
    ok(QStringLiteral("t"), m_peer.base() + "/revoked");
    ASSERT_TRUE(velto::test::waitFor([&] { return m_dialog.alerts.size() == 1; }));
    ok(QStringLiteral("t"), m_peer.base() + "/empty");
    ASSERT_TRUE(velto::test::waitFor([&] { return m_dialog.alerts.size() == 2; }));
    EXPECT_EQ(m_dialog.alerts, (QStringList{"The Yuque Token is invalid or has been revoked.", "Please try again!"}));
    // An empty token is refused before a request is made, so the message is there as soon as the
    // click returns.
    ok(QString(), QString());
    EXPECT_EQ(m_dialog.alerts.last(), QStringLiteral("Please fill the Yuque Token!"));
    EXPECT_TRUE(m_manager.services().isEmpty());
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(m_dialog.okButton->isEnabled());
}

TEST_F(YuqueServiceDialog, CancelDropsTheCheckUnderWay)
{
    userRoute("/slow/api/v2/user", {{"delay", 0.4}, {"json", QJsonObject{{"data", QJsonObject{{"id", 1}, {"name", "A"}, {"login", "a"}}}}}});
    ok(QStringLiteral("t"), m_peer.base() + "/slow");
    // Confirms that the request is still open, since cancelling a finished check would prove
    // nothing.
    ASSERT_TRUE(m_dialog.isChecking());
    QTest::mouseClick(m_dialog.cancelButton, Qt::LeftButton);
    EXPECT_EQ(m_dialog.result(), 0);
    // The reply is held for 0.4 seconds; waiting 700 ms gives it time to arrive, so a late answer
    // that still added the account would be noticed.
    QTest::qWait(700);
    EXPECT_TRUE(m_manager.services().isEmpty());
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(m_dialog.alerts.isEmpty());
}

TEST_F(YuqueServiceDialog, APlainHttpAddressIsAskedAboutBeforeTheTokenGoes)
{
    ok(QStringLiteral("t"), QStringLiteral("http://yuque.example.invalid/"));
    EXPECT_EQ(m_dialog.asked, QList<QUrl>{QUrl("http://yuque.example.invalid/")});
    // The refusal must leave the dialog idle and ready for another address, with no request sent.
    EXPECT_FALSE(m_dialog.isChecking());
    EXPECT_TRUE(m_dialog.okButton->isEnabled());
    EXPECT_TRUE(m_manager.services().isEmpty());
}
