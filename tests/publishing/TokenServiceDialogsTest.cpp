/*
 * Drives two token dialogs against a local HTTP peer and checks what each reports back. For each
 * table row a test gives the peer one route, types the row's token, presses OK and waits until the
 * button is enabled again. The outcome then shows up either as an alert or as a notification
 * carrying an archived service record and the token. The Recorded wrapper collects both, so its
 * lists and the peer's request log are what the tests judge.
 */
#include "common/TestSupport.h"
#include "platform/ArchivableRecord.h"
#include "platform/NotificationCenter.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/dialogs/QMRNewPublishingMediumWindowController.h"
#include "publishing/dialogs/QMRNewPublishingSSPAIWindowController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using velto::test::PublishingPeer;

namespace {

// Records alerts and result notifications instead of showing them.
template<typename Dialog>
class Recorded : public Dialog
{
public:
    // Subscribes during construction, so a notification posted by the first button press is
    // already caught. The name is passed in because each dialog class posts its own.
    explicit Recorded(const QString &notification)
    {
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            notification, this, [this](const velto::platform::Notification &n) { results.append(n.userInfo); });
    }
    // The observer's lambda writes to results through this, so it is removed here, before the
    // members are destroyed.
    ~Recorded() override { velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    QStringList alerts;
    QList<QVariantMap> results;
    QList<QUrl> opened;

    // The tests read an enabled OK button as "no check is running", which makes it the condition
    // to wait on after a press.
    bool idle() const { return this->okButton->isEnabled(); }
    // Unpacks the record from the newest notification. With no notification it returns null, which
    // callers must test before use.
    QMRPublishingServiceItemPtr record() const
    {
        return results.isEmpty() ? nullptr
                                 : velto::platform::archivedRecord<QMRPublishingServiceItem>(results.last().value("serviceItem"));
    }

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void openLink(const QUrl &url) override { opened.append(url); }

private:
    velto::platform::NotificationCenter::Token m_token = 0;
};

// One table row. An empty alert selects the success branch, and only there is recordName compared;
// a failing row leaves it empty.
struct DialogCase
{
    const char *name;
    // Copied into a route, to which the test adds the method, path and expected headers, so a row
    // states only how the peer replies.
    QJsonObject answer; // status, json or body
    QString token;
    QString alert;             // expected alert, empty for success
    QString recordName;        // expected record name on success
};

} // namespace

TEST(MediumServiceDialog, ChecksTheTokenAndNamesTheAccount)
{
    PublishingPeer peer;
    ASSERT_TRUE(peer.peer().isRunning());
    // The first three rows fix how the record is named: name "Ann" with username "ann" gives "Ann
    // (@ann)", a missing name falls back to "Medium's Blog", and a missing username leaves "Ann
    // (@)". The last two are valid JSON of the wrong shape and must end in the general alert.
    const DialogCase cases[] = {
        {"named account", {{"json", QJsonObject{{"data", QJsonObject{{"id", "u1"}, {"url", "https://m/@ann"}, {"name", "Ann"}, {"username", "ann"}}}}}},
         " tok ", {}, "Ann (@ann)"},
        {"no name", {{"json", QJsonObject{{"data", QJsonObject{{"id", "u1"}, {"username", "ann"}}}}}}, "t", {}, "Medium's Blog"},
        {"no username", {{"json", QJsonObject{{"data", QJsonObject{{"id", "u1"}, {"name", "Ann"}}}}}}, "t", {}, "Ann (@)"},
        {"revoked", {{"status", 401}, {"json", QJsonObject{{"errors", QJsonArray{QJsonObject{{"message", "Token was invalid."}}}}}}}, "t",
         "The integration Token is invalid or has been revoked.", {}},
        {"not an object", {{"json", QJsonArray{1, 2}}}, "t", "Please try again!", {}},
        {"no data object", {{"json", QJsonObject{{"data", "x"}}}}, "t", "Please try again!", {}},
    };
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row uses the same path and expects exactly one request, so the previous row's log
        // and route must be gone.
        ASSERT_TRUE(peer.peer().reset());
        QJsonObject route = c.answer;
        route.insert("method", "GET");
        route.insert("path", "^/v1/me$");
        // The token goes out as typed: for " tok " the expected header is "Bearer" followed by a
        // space and then the token with its own spaces.
        route.insert("expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer " + c.token}}}});
        ASSERT_TRUE(peer.peer().addRoute(route));
        Recorded<QMRNewPublishingMediumWindowController> dialog(kQMRNewPublishingMediumWindowControllerButtonClicked);
        dialog.tbPublishToken->setText(c.token);
        // A second press while the check runs sends nothing more.
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
        // Calling the handler directly bypasses the button, so a disabled button alone is not
        // enough to keep the request count at one.
        dialog.btnOKAction();
        ASSERT_TRUE(velto::test::waitFor([&] { return dialog.idle(); }));
        EXPECT_TRUE(peer.peer().failures().isEmpty()) << peer.peer().failures().join("; ").toStdString();
        EXPECT_EQ(peer.requestsTo("/v1/me").size(), 1);
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(dialog.alerts.isEmpty()) << dialog.alerts.join("; ").toStdString();
            ASSERT_EQ(dialog.results.size(), 1);
            // Tag 12 marks a confirmed dialog; Cancel posts the same notification with tag 11.
            EXPECT_EQ(dialog.results.last().value("tag").toInt(), 12);
            EXPECT_EQ(dialog.results.last().value("password").toString(), c.token); // as typed
            const auto item = dialog.record();
            ASSERT_TRUE(item);
            EXPECT_EQ(item->name(), c.recordName);
            EXPECT_EQ(item->serviceType(), 18u);
            EXPECT_EQ(item->blogId(), 11);
            EXPECT_EQ(item->serviceKey(), QStringLiteral("u1"));
            EXPECT_FALSE(item->serviceValue().isEmpty());
        } else {
            EXPECT_EQ(dialog.alerts, QStringList{c.alert});
            EXPECT_TRUE(dialog.results.isEmpty());
            // After a failure the typed token stays in the field, so the user can correct it.
            EXPECT_EQ(dialog.tbPublishToken->text(), c.token);
        }
    }
}

TEST(MediumServiceDialog, EmptyTokenAndCancelSendNothing)
{
    PublishingPeer peer;
    Recorded<QMRNewPublishingMediumWindowController> dialog(kQMRNewPublishingMediumWindowControllerButtonClicked);
    dialog.btnOKAction();
    EXPECT_EQ(dialog.alerts, QStringList{QStringLiteral("Please fill integration Token!")});
    // The same dialog is reused after the rejected OK, so a result count of one also shows that
    // the empty token posted nothing.
    QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
    ASSERT_EQ(dialog.results.size(), 1);
    EXPECT_EQ(dialog.results.first().value("tag").toInt(), 11);
    EXPECT_TRUE(peer.peer().requests().isEmpty());
    // The note links the words "Settings page" to the help page; the text around them is escaped.
    EXPECT_TRUE(dialog.lbNote->text().contains(QStringLiteral(">Settings page</a>")));
    // Emits the label's signal directly, which tests the connection to openLink without having to
    // hit the link with the mouse.
    Q_EMIT dialog.lbNote->linkActivated(QStringLiteral("https://help.example/token"));
    EXPECT_EQ(dialog.opened, QList<QUrl>{QUrl(QStringLiteral("https://help.example/token"))});
}

TEST(SSPAIServiceDialog, ReadsTheAnswerWhateverTheStatus)
{
    PublishingPeer peer;
    ASSERT_TRUE(peer.peer().isRunning());
    // The slug decides success: without it the row fails even with a nickname, while a null
    // nickname merely leaves the brackets empty. An error reply's "msg" is shown as it is, and
    // replies without a usable object give the general alert.
    const DialogCase cases[] = {
        {"account", {{"json", QJsonObject{{"data", QJsonObject{{"slug", "ann"}, {"nickname", "Ann"}}}}}}, "tok\n", {}, "SSPAI Matrix (Ann)"},
        {"no nickname", {{"json", QJsonObject{{"data", QJsonObject{{"slug", "ann"}, {"nickname", QJsonValue::Null}}}}}}, " tok", {},
         "SSPAI Matrix ()"},
        {"no slug", {{"json", QJsonObject{{"data", QJsonObject{{"nickname", "Ann"}}}}}}, "tok", "Please try again!", {}},
        {"service message on an error status", {{"status", 403}, {"json", QJsonObject{{"msg", "token expired"}, {"code", 1}}}}, "tok",
         "token expired", {}},
        {"array", {{"json", QJsonArray{}}}, "tok", "Please try again!", {}},
        {"not JSON", {{"body", "<html>oops</html>"}}, "tok", "Please try again!", {}},
    };
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer.peer().reset());
        QJsonObject route = c.answer;
        route.insert("method", "GET");
        route.insert("path", "^/api/v1/editor/user/info/get$");
        // The header is the bare token with no "Bearer" prefix. "tok\n" and " tok" must both
        // arrive as "tok", so one expected value serves all rows.
        route.insert("expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "tok"},
                                                                   {"Content-Type", "application/json; charset=utf-8"}}}});
        ASSERT_TRUE(peer.peer().addRoute(route));
        Recorded<QMRNewPublishingSSPAIWindowController> dialog(kQMRNewPublishingSSPAIWindowControllerButtonClicked);
        dialog.tbPublishToken->setText(c.token);
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
        ASSERT_TRUE(velto::test::waitFor([&] { return dialog.idle(); }));
        EXPECT_TRUE(peer.peer().failures().isEmpty()) << peer.peer().failures().join("; ").toStdString();
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(dialog.alerts.isEmpty()) << dialog.alerts.join("; ").toStdString();
            ASSERT_EQ(dialog.results.size(), 1);
            EXPECT_EQ(dialog.results.last().value("password").toString(), QStringLiteral("tok")); // trimmed
            const auto item = dialog.record();
            ASSERT_TRUE(item);
            EXPECT_EQ(item->name(), c.recordName);
            EXPECT_EQ(item->serviceType(), 21u);
            EXPECT_EQ(item->blogId(), 33);
            EXPECT_EQ(item->serviceKey(), QStringLiteral("ann"));
            // The address is built from the service's base and the slug, here the peer's own base.
            EXPECT_EQ(item->url(), peer.base() + QStringLiteral("/u/ann"));
        } else {
            EXPECT_EQ(dialog.alerts, QStringList{c.alert});
            EXPECT_TRUE(dialog.results.isEmpty());
        }
    }
}
