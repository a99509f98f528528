/*
 * Drives the window that adds a Ghost site, with a local peer playing the blog's server. The
 * fixture joins the dialog to a service manager in a temporary directory and counts the
 * notification that the publishing services changed. A test sets up the peer's answer, fills the
 * two fields and presses OK, then runs the event loop until the check has ended. What counts
 * afterwards is the alerts, the dialog's result, the stored services and the number of
 * notifications.
 */
#include "common/TestSupport.h"
#include "platform/NotificationCenter.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/dialogs/QMRNewPublishingGhostWindowController.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using velto::test::PublishingPeer;

namespace {

// Replaces the two points where the dialog would stop for the user. Alerts and questions are
// recorded, and an insecure address is declined unless a test sets allowInsecure.
class TestGhostDialog : public QMRNewPublishingGhostWindowController
{
public:
    QStringList alerts;
    QList<QUrl> asked;
    bool allowInsecure = false;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    bool confirmInsecureAddress(const QUrl &address) override
    {
        asked.append(address);
        return allowInsecure;
    }
};

class GhostServiceDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // dead peer.
        ASSERT_TRUE(m_peer.peer().isRunning());
        m_dialog.setServiceManager(&m_manager);
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr,
            [this](const velto::platform::Notification &) { ++m_updates; });
    }
    // The observer captures this fixture, while the default center is shared between tests. Left
    // registered, it would count into a destroyed object.
    void TearDown() override { velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    // Adds the method and the anchored path to the answer, so just the site endpoint below /blog
    // matches. The delay is in seconds.
    void addSite(const QJsonObject &answer, double delay = 0)
    {
        QJsonObject route = answer;
        route.insert("method", "GET");
        route.insert("path", "^/blog/ghost/api/v2/admin/site$");
        if (delay > 0)
            route.insert("delay", delay);
        ASSERT_TRUE(m_peer.peer().addRoute(route));
    }

    PublishingPeer m_peer{true};
    QTemporaryDir m_dir;
    // Needs m_dir declared before it for its path. m_dialog comes later and is therefore destroyed
    // before the manager it points to.
    QMRPublishingServiceManager m_manager{m_dir.path()};
    TestGhostDialog m_dialog;
    int m_updates = 0;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(GhostServiceDialog, AddsTheSiteWithTheKeyAsTyped)
{
    // The empty title is deliberate: the service must then be named "Ghost Blog". The "url"
    // differs from the typed address to show which of the two each field of the item takes.
    addSite({{"json", QJsonObject{{"site", QJsonObject{{"title", ""}, {"url", "https://blog.example/"}}}}}});
    const QString address = m_peer.base() + QStringLiteral("/blog");
    m_dialog.tbAPIURL->setText(QStringLiteral("  ") + address + QStringLiteral("\n"));
    m_dialog.tbPublishToken->setText(PublishingPeer::kGhostKey);
    QTest::mouseClick(m_dialog.okButton, Qt::LeftButton);
    ASSERT_TRUE(velto::test::waitFor([&] { return m_updates == 1; }));
    EXPECT_TRUE(m_peer.peer().failures().isEmpty()) << m_peer.peer().failures().join("; ").toStdString();
    EXPECT_TRUE(m_dialog.alerts.isEmpty()) << m_dialog.alerts.join("; ").toStdString();
    EXPECT_EQ(m_dialog.result(), 1);
    const auto services = m_manager.services();
    ASSERT_EQ(services.size(), 1);
    const auto item = services.first();
    EXPECT_EQ(item->serviceType(), 24u);
    EXPECT_EQ(item->blogId(), 11);
    EXPECT_EQ(item->name(), QStringLiteral("Ghost Blog"));
    EXPECT_EQ(item->url(), QStringLiteral("https://blog.example/"));
    EXPECT_EQ(item->xmlrpc(), address); // trimmed
    EXPECT_EQ(item->serviceKey(), address);
    EXPECT_EQ(item->secret().secret, PublishingPeer::kGhostKey);
    EXPECT_TRUE(m_dialog.asked.isEmpty()); // this machine is not asked about
}

TEST_F(GhostServiceDialog, FailuresStoreNothing)
{
    const QString address = m_peer.base() + QStringLiteral("/blog/");
    struct Case
    {
        const char *name;
        QString key;
        QJsonObject answer;
        QString alert;
    };
    // An empty alert text means that one alert is required but its wording is left open, as for
    // the body that is not JSON.
    const Case cases[] = {
        // The peer refuses an unknown key with Ghost's "errors" body.
        {"refused key", QStringLiteral("000000000000000000000000:00"), {{"json", QJsonObject{{"site", QJsonObject{}}}}},
         QStringLiteral("Unknown Admin API Key")},
        {"no site", PublishingPeer::kGhostKey, {{"json", QJsonObject{{"posts", QJsonArray{}}}}}, QStringLiteral("Please try again!")},
        {"not JSON", PublishingPeer::kGhostKey, {{"body", "<html></html>"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog and manager are kept across the cases, so a service stored by an earlier case
        // would also show in a later one.
        ASSERT_TRUE(m_peer.peer().reset());
        m_dialog.alerts.clear();
        addSite(c.answer);
        m_dialog.tbAPIURL->setText(address);
        m_dialog.tbPublishToken->setText(c.key);
        m_dialog.btnOKAction();
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_dialog.isChecking(); }));
        ASSERT_EQ(m_dialog.alerts.size(), 1);
        if (!c.alert.isEmpty()) {
            EXPECT_EQ(m_dialog.alerts.first(), c.alert);
        }
        EXPECT_TRUE(m_manager.services().isEmpty());
        EXPECT_EQ(m_updates, 0);
        EXPECT_TRUE(m_dialog.okButton->isEnabled());
    }
    // Empty fields are refused on the spot, so no wait is needed. The address is still filled from
    // the loop when the key is missing; then the key is set and an address of blanks counts as
    // empty.
    m_dialog.alerts.clear();
    m_dialog.tbPublishToken->clear();
    m_dialog.btnOKAction();
    m_dialog.tbPublishToken->setText(QStringLiteral("a:b"));
    m_dialog.tbAPIURL->setText(QStringLiteral("  "));
    m_dialog.btnOKAction();
    EXPECT_EQ(m_dialog.alerts, (QStringList{QStringLiteral("Please fill the Admin API Key!"), QStringLiteral("Please fill the API URL!")}));
}

TEST_F(GhostServiceDialog, CancelDropsTheCheckUnderWay)
{
    addSite({{"json", QJsonObject{{"site", QJsonObject{{"title", "Late"}}}}}}, 0.6);
    m_dialog.tbAPIURL->setText(m_peer.base() + QStringLiteral("/blog"));
    m_dialog.tbPublishToken->setText(PublishingPeer::kGhostKey);
    m_dialog.btnOKAction();
    // Without a check still running, the cancel below would prove nothing.
    ASSERT_TRUE(m_dialog.isChecking());
    QTest::mouseClick(m_dialog.cancelButton, Qt::LeftButton);
    EXPECT_EQ(m_dialog.result(), 0);
    EXPECT_FALSE(m_dialog.isChecking());
    // The answer is held back 0.6 s, so 900 ms leaves 300 ms for a late reply to do harm if it
    // were still handled.
    QTest::qWait(900); // the answer would have arrived by now
    EXPECT_TRUE(m_manager.services().isEmpty());
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(m_dialog.alerts.isEmpty());
}

TEST_F(GhostServiceDialog, PlainHttpToAnotherHostAsksBeforeSendingAToken)
{
    // This address belongs to a block reserved for documentation, so it is neither this machine
    // nor a real blog.
    m_dialog.tbAPIURL->setText(QStringLiteral("http://192.0.2.1"));
    m_dialog.tbPublishToken->setText(PublishingPeer::kGhostKey);
    m_dialog.btnOKAction();
    EXPECT_EQ(m_dialog.asked, QList<QUrl>{QUrl(QStringLiteral("http://192.0.2.1"))});
    EXPECT_FALSE(m_dialog.isChecking()); // declined: nothing sent
    EXPECT_TRUE(m_dialog.okButton->isEnabled());
}
