// The sign-in sheet in a real offscreen web view against pages on 127.0.0.1: which navigations
// are call-backs, that they are never loaded, the once-only rule, Cancel, failures, the repair
// reloads, and the browser mode with its loopback listener.

#include "common/TestSupport.h"
#include "common/loopback/LoopbackPeer.h"
#include "foundation/web/OAuthWebProfile.h"
#include "foundation/web/QMROAuthWindowController.h"
#include "platform/HttpClient.h"
#include "platform/LoopbackRedirectListener.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QPushButton>
#include <QTcpSocket>
#include <QWebEngineView>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using velto::test::LoopbackPeer;
using velto::test::waitFor;

namespace {

// Keeps every report of the sheet in order, so tests can check the number of reports as well as
// their content.
class RecordingDelegate : public QMROAuthDelegate
{
public:
    QList<QUrl> callbacks;
    QStringList failures;
    void oauthViewControllerDidFailWithError(QMROAuthWindowController *, const QString &description) override
    {
        failures << description;
    }
    void oauthViewControllerReceivedOAuthCallbackURL(QMROAuthWindowController *, const QUrl &url) override
    {
        callbacks << url;
    }
};

// Records what would have been handed to the desktop for the application's scheme.
class DesktopRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot, because QDesktopServices calls its handler by name. That is why this class
    // needs Q_OBJECT and the moc file included at the end.
    void open(const QUrl &url) { opened << url; }
};

const QString kPrefix = QStringLiteral("rirozovu://callback");

// The text passed in goes into the head, where the scripts and the refresh tag belong; the visible
// page is the same for all.
QString html(const QString &body)
{
    return QStringLiteral("<!doctype html><html><head>%1</head><body>page</body></html>").arg(body);
}

class OAuthSheetTest : public ::testing::Test
{
protected:
    // The storage path is set once, before the first sheet is created. The directory is static so
    // that it outlasts every test of the suite and is removed at program exit.
    static void SetUpTestSuite()
    {
        static QTemporaryDir storage;
        OAuthWebProfile::setStoragePath(storage.path());
    }

    void SetUp() override
    {
        ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
        // From here on an address with this scheme that is given to the desktop lands in the
        // recorder instead of starting an application.
        QDesktopServices::setUrlHandler(QStringLiteral("rirozovu"), &desktop, "open");
        // The counter runs on across tests, so TearDown compares it with this starting value and
        // not with zero.
        backstopBefore = OAuthWebProfile::backstopRequestCount();
        window.resize(600, 700);
        window.show();
        // The pages that try to reach the call-back address share this target, so the tests differ
        // only in how the navigation is started.
        const QString target = kPrefix + QStringLiteral("?code=the-code&state=s");
        // One route for each way of navigating: an HTTP redirect, a script, a refresh tag, two
        // navigations in a row, an embedded frame, and a page that goes nowhere. "/twice" starts
        // n=1 and asks for n=2 from a timer of zero milliseconds, to offer a second call-back
        // right behind the first.
        peer.addRoutes(QJsonArray{
            QJsonObject{{"path", "^/redirect$"}, {"status", 302}, {"headers", QJsonObject{{"Location", target}}}},
            QJsonObject{{"path", "^/script$"},
                        {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                        {"body", html("<script>location.href='" + target + "';</script>")}},
            QJsonObject{{"path", "^/meta$"},
                        {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                        {"body", html("<meta http-equiv='refresh' content='0;url=" + target + "'>")}},
            QJsonObject{{"path", "^/twice$"},
                        {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                        {"body", html("<script>location.href='" + target + "&n=1';"
                                      "setTimeout(function(){location.href='" + target + "&n=2';}, 0);</script>")}},
            QJsonObject{{"path", "^/frame$"},
                        {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                        {"body", html("") + "<iframe src='" + target + "'></iframe>"}},
            QJsonObject{{"path", "^/plain$"},
                        {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                        {"body", html("")}},
        });
    }

    void TearDown() override
    {
        // Removed while the recorder still exists, because the registration refers to it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("rirozovu"));
        // Nothing of the application's scheme was loaded or handed to the desktop.
        EXPECT_EQ(OAuthWebProfile::backstopRequestCount(), backstopBefore);
        EXPECT_TRUE(desktop.opened.isEmpty());
    }

    // Presents a sheet for `path` and waits until the presentation ended or `settleMs` passed.
    bool presentAndWait(QMROAuthWindowController &sheet, int timeoutMs = 10000)
    {
        bool ended = false;
        // Connected before presenting, so that a presentation which ends at once is still noticed.
        QObject::connect(&sheet, &QMROAuthWindowController::presentationEnded, &sheet, [&] { ended = true; });
        sheet.presentSheetForWindow(&window);
        return waitFor([&] { return ended; }, std::chrono::milliseconds(timeoutMs));
    }

    LoopbackPeer peer;
    DesktopRecorder desktop;
    QWidget window;
    int backstopBefore = 0;
};

} // namespace

// Four kinds of top-level navigation to the call-back address must each give one report and close
// the sheet. That nothing was loaded is checked by the counter in TearDown.
TEST_F(OAuthSheetTest, RedirectScriptAndMetaRefreshReachTheDelegateOnceWithoutLoading)
{
    for (const QString path : {"/redirect", "/script", "/meta", "/twice"}) {
        SCOPED_TRACE(path.toStdString());
        // Delegate and sheet are new in each round, so the once-only rule is tested from a clean
        // start for each page.
        RecordingDelegate delegate;
        QMROAuthWindowController sheet(peer.url(path), kPrefix, &delegate);
        ASSERT_TRUE(presentAndWait(sheet));
        ASSERT_EQ(delegate.callbacks.size(), 1);
        // Compared by its beginning, because "/twice" adds "&n=1" to the shared target.
        EXPECT_TRUE(delegate.callbacks.first().toString().startsWith(kPrefix + "?code=the-code&state=s"))
            << delegate.callbacks.first().toString().toStdString();
        EXPECT_TRUE(delegate.failures.isEmpty());
        EXPECT_FALSE(sheet.isVisible());
        // Leaves time for a late second navigation, such as n=2 of "/twice"; the count after the
        // pause must still be 1.
        QTest::qWait(200);
        EXPECT_EQ(delegate.callbacks.size(), 1);
    }
}

// The frame points at a perfectly valid call-back address. It must be neither reported nor treated
// as a failure, and the sheet stays open, since only the main page may finish a sign-in.
TEST_F(OAuthSheetTest, ASubframeNavigationIsRefusedSilently)
{
    RecordingDelegate delegate;
    QMROAuthWindowController sheet(peer.url("/frame"), kPrefix, &delegate);
    bool loaded = false;
    // The result of the load is ignored; the signal just marks the moment from which the frame has
    // had its chance.
    QObject::connect(sheet.webView(), &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    sheet.presentSheetForWindow(&window);
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    QTest::qWait(300);
    EXPECT_TRUE(delegate.callbacks.isEmpty());
    EXPECT_TRUE(delegate.failures.isEmpty());
    EXPECT_TRUE(sheet.isVisible());
    // Nothing has ended this presentation yet, so it is cancelled before the sheet goes out of
    // scope.
    sheet.doCancel();
}

TEST_F(OAuthSheetTest, CancelTellsNothingAndTheNextPresentationLoadsAgain)
{
    RecordingDelegate delegate;
    QMROAuthWindowController sheet(peer.url("/plain"), kPrefix, &delegate);
    bool loaded = false;
    QObject::connect(sheet.webView(), &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    bool ended = false;
    QObject::connect(&sheet, &QMROAuthWindowController::presentationEnded, [&] { ended = true; });
    sheet.presentSheetForWindow(&window);
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    // Window-modal blocks the parent window while other windows of the application remain usable.
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    // The button is found by its object name, so renaming it in the sheet makes this lookup return
    // null.
    sheet.findChild<QPushButton *>(QStringLiteral("tranClose"))->click();
    ASSERT_TRUE(waitFor([&] { return ended; }));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(delegate.callbacks.isEmpty());
    EXPECT_TRUE(delegate.failures.isEmpty());

    // The same sheet is used again with another address. Cancelling must not use up the one
    // permitted call-back, so this second presentation reports normally.
    sheet.setAuthorizationURL(peer.url("/redirect"));
    ASSERT_TRUE(presentAndWait(sheet));
    EXPECT_EQ(delegate.callbacks.size(), 1);
}

TEST_F(OAuthSheetTest, ALoadFailureIsReportedOnceAndCloses)
{
    // Borrows a free port from the system and gives it back at once. With nobody listening there,
    // the load is refused quickly and without any outside network.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    RecordingDelegate delegate;
    QMROAuthWindowController sheet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), kPrefix, &delegate);
    ASSERT_TRUE(presentAndWait(sheet));
    // One failure and no call-back: a refused load must not be reported a second time while the
    // sheet closes.
    EXPECT_EQ(delegate.failures.size(), 1);
    EXPECT_TRUE(delegate.callbacks.isEmpty());
}

TEST_F(OAuthSheetTest, ASelfSignedCertificateFails)
{
    QProcess server;
    server.start(QStringLiteral("python3"), {velto::test::fixturePath(QStringLiteral("publishing/https_page.py"))});
    ASSERT_TRUE(server.waitForStarted());
    // Waits for a whole line, because the port is known only after the helper process has printed
    // it.
    ASSERT_TRUE(waitFor([&] { return server.canReadLine(); }));
    const QByteArray line = server.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("PORT "));
    RecordingDelegate delegate;
    // Dropping the five characters of "PORT " leaves the number: "PORT 40123" gives 40123.
    QMROAuthWindowController sheet(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(line.mid(5).toInt())), kPrefix,
                                   &delegate);
    ASSERT_TRUE(presentAndWait(sheet));
    // The certificate error must end the presentation as a failure instead of showing the page or
    // asking the user.
    EXPECT_EQ(delegate.failures.size(), 1);
    // Closes the helper's standard input and gives it up to three seconds to end.
    server.closeWriteChannel();
    server.waitForFinished(3000);
}

TEST_F(OAuthSheetTest, TheRepairReloadsTheAuthorizationAddressAtMostTwice)
{
    // This address lacks the response_type=token of the one the sheet was given, and that
    // difference is what the repair reacts to.
    const QString broken = peer.url("/imgur/oauth2/authorize?client_id=x").toString();
    const QJsonObject navigate{{"headers", QJsonObject{{"Content-Type", "text/html"}}},
                               {"body", html("<script>location.href='" + broken + "';</script>")}};
    // Traced through: request 1 is the first load, and its page goes to the broken address. The
    // repair answers with request 2, and the same again leads to request 3. At the third broken
    // navigation the sheet gives way and loads that address as request 4, which gets a page
    // without a script, so the chain stops.
    peer.addRoute(QJsonObject{{"path", "^/imgur/oauth2/authorize$"},
                              {"sequence", QJsonArray{navigate, navigate, navigate,
                                                      QJsonObject{{"headers", QJsonObject{{"Content-Type", "text/html"}}},
                                                                  {"body", html("")}}}}});
    RecordingDelegate delegate;
    QMROAuthWindowController sheet(peer.url("/imgur/oauth2/authorize?client_id=x&response_type=token"), kPrefix, &delegate);
    sheet.setRepairEndpoint(peer.url("/imgur/oauth2/authorize").toString());
    sheet.presentSheetForWindow(&window);
    // Counts by path alone, so loads of the full and of the broken address are added together.
    auto served = [&] {
        int count = 0;
        for (const QJsonValue &request : peer.requests())
            count += request.toObject().value("path").toString() == QLatin1String("/imgur/oauth2/authorize");
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return served() == 4; }));
    // Gives a fifth request time to appear, so that the next check proves an upper limit and not
    // just that four were reached.
    QTest::qWait(300);
    // The first load, two reloads, then the broken address itself.
    EXPECT_EQ(served(), 4);
    // The counter ends at 3, one more than the two reloads.
    EXPECT_EQ(sheet.retryLoadAuthTime(), 3);
    sheet.doCancel();
}

TEST_F(OAuthSheetTest, BrowserModeTakesTheCallBackFromTheLoopbackListener)
{
    QList<QUrl> opened;
    // The opener is static and so applies to every sheet; the list records addresses instead of
    // starting a browser.
    QMROAuthWindowController::setBrowserOpener([&](const QUrl &url) { opened << url; });
    RecordingDelegate delegate;
    QMROAuthWindowController sheet(peer.url("/authorize?x=1"), QString(), &delegate);
    auto *listener = new velto::platform::LoopbackRedirectListener;
    ASSERT_TRUE(listener->listen());
    // The prefix was left empty in the constructor because the redirect address is known only once
    // the listener has its port.
    sheet.setOAuthCallbackPrefix(listener->redirectUri());
    // The state is checked first, so a wrong one never reaches the sheet. The sheet's own answer
    // then decides whether the browser gets the success page.
    listener->setHandler([&sheet](const QUrl &url) {
        return url.query().contains(QLatin1String("state=right")) && sheet.takeCallbackURL(url);
    });
    sheet.useBrowser(listener);
    // Copied now, because the address is needed again after the presentation has ended and the
    // listener has stopped.
    const QString redirect = listener->redirectUri();
    bool ended = false;
    QObject::connect(&sheet, &QMROAuthWindowController::presentationEnded, [&] { ended = true; });
    sheet.presentSheetForWindow(&window);
    // Checked without waiting: the browser is asked for within the call that presents the sheet.
    ASSERT_EQ(opened, QList<QUrl>{peer.url("/authorize?x=1")});
    EXPECT_FALSE(sheet.webView()->isVisible());

    // Turns the asynchronous client into a blocking call by running the event loop. The listener
    // is served by that same loop, so it can answer in the meantime.
    auto get = [](const QString &url) {
        std::optional<velto::platform::HttpResponse> answer;
        velto::platform::HttpRequest request;
        request.url = QUrl(url);
        velto::platform::HttpClient::shared().send(request, nullptr, [&](const velto::platform::HttpResponse &response,
                                                                           const std::optional<velto::platform::HttpError> &) {
            answer = response;
        });
        waitFor([&] { return answer.has_value(); });
        return answer.value_or(velto::platform::HttpResponse{});
    };
    // After a wrong state the listener stays open, which is what lets the following request
    // succeed.
    EXPECT_EQ(get(redirect + "?code=c&state=wrong").status, 400);
    EXPECT_TRUE(delegate.callbacks.isEmpty());
    const velto::platform::HttpResponse accepted = get(redirect + "?code=c&state=right");
    EXPECT_EQ(accepted.status, 200);
    EXPECT_TRUE(accepted.body.contains("return to Velto"));
    ASSERT_TRUE(waitFor([&] { return ended; }));
    EXPECT_EQ(delegate.callbacks.size(), 1);
    // The presentation is over: the port refuses connections.
    EXPECT_EQ(get(redirect + "?code=c&state=right").status, 0);
    // Takes the recording opener away again, because it refers to a list that ends with this test.
    QMROAuthWindowController::setBrowserOpener({});
}

TEST_F(OAuthSheetTest, BrowserModeCancelClosesTheListener)
{
    // Does nothing, so no browser starts and no call-back can arrive; Cancel is the one thing that
    // ends this presentation.
    QMROAuthWindowController::setBrowserOpener([](const QUrl &) {});
    RecordingDelegate delegate;
    QMROAuthWindowController sheet(peer.url("/authorize"), QString(), &delegate);
    auto *listener = new velto::platform::LoopbackRedirectListener;
    ASSERT_TRUE(listener->listen());
    // Noted while the listener is certainly open, since the check at the end needs the port after
    // the sheet has closed it.
    const quint16 port = listener->port();
    sheet.useBrowser(listener);
    bool ended = false;
    QObject::connect(&sheet, &QMROAuthWindowController::presentationEnded, [&] { ended = true; });
    sheet.presentSheetForWindow(&window);
    sheet.doCancel();
    ASSERT_TRUE(waitFor([&] { return ended; }));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A failed connection shows that cancelling gave up the port, so a redirect arriving late
    // finds nobody listening.
    EXPECT_FALSE(socket.waitForConnected(1000));
    EXPECT_TRUE(delegate.callbacks.isEmpty());
    QMROAuthWindowController::setBrowserOpener({});
}

#include "OAuthSheetTest.moc"
