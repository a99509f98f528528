/*
 * Drives the dialog for WordPress and MetaWeblog services through its widgets against a local
 * XML-RPC peer. The dialog's prompts are overridden to record into lists, and an observer collects
 * the user info of the notification it posts. Network results arrive through the event loop, so a
 * test waits for m_results or alerts to grow and then inspects the service item. Secrets go to an
 * in-memory keychain installed before the peer starts.
 */
#include "common/TestSupport.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "publishing/XmlRpcPeerSupport.h"
#include "publishing/dialogs/QMRNewPublishingWordpressWindowController.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Answers the dialog's prompts from code, so a test runs with nobody there to click; the insecure
// address question is refused unless a test sets allowInsecure.
class TestDialog : public QMRNewPublishingWordpressWindowController
{
public:
    QStringList alerts;
    QList<QUrl> asked;
    bool allowInsecure = false;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    bool confirmInsecureEndpoint(const QUrl &endpoint) override
    {
        asked.append(endpoint);
        return allowInsecure;
    }
};

class XmlRpcServiceDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before a test stores a secret, so the machine's own keychain is left alone and
        // one test's passwords do not reach the next.
        velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
        ASSERT_TRUE(m_peer.start());
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRNewPublishingWordpressWindowControllerButtonClicked, &m_dialog,
            [this](const velto::platform::Notification &n) { m_results.append(n.userInfo); });
    }
    void TearDown() override
    {
        // The observer's callback captures this fixture, so it has to be gone before the fixture
        // is destroyed.
        velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token);
    }
    QString base() const { return m_peer.base(); }

    velto::test::XmlRpcPeer m_peer;
    TestDialog m_dialog;
    QList<QVariantMap> m_results;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(XmlRpcServiceDialog, NewWordpressServiceTakesTheFirstBlogWithOrWithoutSlash)
{
    // Both spellings must lead to the same endpoint, base/xmlrpc.php, without a doubled slash,
    // while the stored url keeps the slash if it was typed.
    for (const QString &typed : {base(), base() + QStringLiteral("/")}) {
        SCOPED_TRACE(typed.toStdString());
        // Emptied so that the wait for one result below is met by this pass and not by the
        // previous one.
        m_results.clear();
        m_dialog.clearServiceData();
        m_dialog.setBlogType(1);
        m_dialog.tbBlogURL->setText(typed);
        m_dialog.tbAccount->setText(QStringLiteral("admin"));
        m_dialog.tbPassword->setText(QStringLiteral("secret"));
        QTest::mouseClick(m_dialog.btnOK, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 10000);
        const QVariantMap result = m_results.first();
        EXPECT_EQ(result.value("tag").toInt(), 12);
        EXPECT_EQ(result.value("password").toString(), QStringLiteral("secret"));
        // The notification carries the item in archived form, so it is decoded before its fields
        // can be compared.
        auto item = velto::platform::archivedRecord<QMRPublishingServiceItem>(result.value("serviceItem"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->xmlrpc(), base() + QStringLiteral("/xmlrpc.php"));
        EXPECT_EQ(item->blogId(), 7);
        EXPECT_EQ(item->name(), QStringLiteral("First Blog"));
        EXPECT_EQ(item->url(), typed); // typed by the user, not replaced
        EXPECT_EQ(item->serviceType(), quint64(QMRPublishingServiceItem::WordPress));
        EXPECT_FALSE(item->serviceValue().isEmpty());
    }
    EXPECT_TRUE(m_dialog.alerts.isEmpty());
}

TEST_F(XmlRpcServiceDialog, FormChecksFaultsAndEmptyBlogLists)
{
    m_dialog.setBlogType(1);
    m_dialog.tbBlogURL->setText(QStringLiteral("abc"));
    m_dialog.tbAccount->setText(QStringLiteral("admin"));
    m_dialog.tbPassword->setText(QStringLiteral("secret"));
    m_dialog.okCreateBlogService();
    // Compared without waiting: the form check has to refuse "abc" before okCreateBlogService()
    // returns.
    EXPECT_EQ(m_dialog.alerts, QStringList{QStringLiteral("Please fill Blog URL!")});

    m_dialog.setBlogType(2);
    m_dialog.tbPublishURL->setText(base() + QStringLiteral("/metaweblog"));
    m_dialog.tbPassword->setText(QStringLiteral("wrong"));
    m_dialog.validateBlogAction();
    // The count is 2 because the alert from the form check above is still in the list.
    QTRY_COMPARE_WITH_TIMEOUT(m_dialog.alerts.size(), 2, 10000);
    EXPECT_EQ(m_dialog.alerts.last(), QStringLiteral("Incorrect username or password. Error Code:403"));

    // An empty blog list passes: blog id 0, the fields as typed.
    m_dialog.tbBlogURL->clear();
    m_dialog.tbBlogName->setText(QStringLiteral("Mine"));
    m_dialog.tbAccount->setText(QStringLiteral("empty"));
    m_dialog.tbPassword->setText(QStringLiteral("secret"));
    m_dialog.okCreateBlogService();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 10000);
    auto item = velto::platform::archivedRecord<QMRPublishingServiceItem>(m_results.first().value("serviceItem"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->blogId(), 0);
    EXPECT_EQ(item->serviceType(), quint64(QMRPublishingServiceItem::MetaWeblog));
    EXPECT_EQ(item->xmlrpc(), base() + QStringLiteral("/metaweblog"));
    EXPECT_EQ(item->name(), QStringLiteral("Mine"));
    EXPECT_EQ(item->url(), QString());
}

TEST_F(XmlRpcServiceDialog, EditingOnlyThePasswordUpdatesTheKeychain)
{
    auto item = std::make_shared<QMRPublishingServiceItem>();
    item->setServiceType(QMRPublishingServiceItem::MetaWeblog);
    item->setServiceKey(QStringLiteral("admin"));
    item->setServiceValue(QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    item->setXmlrpc(base() + QStringLiteral("/RPC2"));
    // The secret is stored before the item is handed over, because setServiceItem() fills the
    // password field from it.
    ASSERT_EQ(item->setSecret(QStringLiteral("old")).error, velto::platform::KeychainResult::Error::None);
    m_dialog.setServiceItem(item);
    EXPECT_EQ(m_dialog.tbPassword->text(), QStringLiteral("old"));
    m_dialog.tbPassword->setText(QStringLiteral("secret"));
    m_dialog.okCreateBlogService();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 10000);
    // An edit reports the tag alone, with no serviceItem entry: the dialog changes the shared item
    // in place, which is why the checks below read the same object.
    EXPECT_EQ(m_results.first(), (QVariantMap{{"tag", 12}}));
    EXPECT_EQ(item->secret().secret, QStringLiteral("secret"));
    EXPECT_EQ(item->serviceValue(), QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    EXPECT_EQ(item->blogId(), 7);
}

TEST_F(XmlRpcServiceDialog, PlainHttpToAnotherHostAsksFirst)
{
    m_dialog.setBlogType(2);
    m_dialog.tbPublishURL->setText(QStringLiteral("http://blog.invalid/xmlrpc"));
    m_dialog.tbAccount->setText(QStringLiteral("admin"));
    m_dialog.tbPassword->setText(QStringLiteral("secret"));
    m_dialog.validateBlogAction();
    // The question is put inside validateBlogAction(), so no wait is needed; allowInsecure is
    // still false and the answer is a refusal.
    ASSERT_EQ(m_dialog.asked.size(), 1);
    EXPECT_EQ(m_dialog.asked.first().host(), QStringLiteral("blog.invalid"));
    EXPECT_TRUE(m_dialog.btnOK->isEnabled()); // refused: no request was started
}
