// The provider sign-ins against a provider stand-in on 127.0.0.1 (tests/fixtures/publishing/
// oauth_provider_peer.py, built on python3-oauthlib: codes are used once, PKCE and every OAuth 1.0a
// signature are checked). Browser sign-ins go through a recording opener and the test plays the
// user's consent; the Yuque and Evernote sheets run in a real offscreen web view.

#include "FakeImageUploadServicesSupport.h"
#include "PublishingPeerSupport.h"
#include "common/TestSupport.h"
#include "foundation/web/OAuthWebProfile.h"
#include "foundation/web/QMROAuthWindowController.h"
#include "platform/Keychain.h"
#include "platform/ManualTimerDriver.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "platform/ServiceHosts.h"
#include "publishing/EvernoteSession.h"
#include "publishing/TumblrApiClient.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/signin/ServiceSignInFlows.h"
#include "publishing/signin/SignInHost.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace velto::platform;
using velto::test::waitFor;

namespace {

// Stands in for the preferences window: alerts are recorded instead of shown, and the other
// requests are counted, so a test can also assert that a refresh, a scroll or a success message
// did not happen.
class FakeSignInHost : public SignInHost
{
public:
    // A real widget rather than a null pointer: the tests look up the Evernote sheet and the S.EE
    // prompt among its children with findChild().
    QWidget window;
    // Title and text of each alert in order of arrival. Nothing clears the list during a test, so
    // the second alert of a test is alerts[1] even when it belongs to a later sign-in.
    QList<QPair<QString, QString>> alerts;
    QStringList paneAlerts;
    int successes = 0;
    int listUpdates = 0;
    int uploadListUpdates = 0;
    int scrolls = 0;

    QWidget *signInWindow() override { return &window; }
    void alert(const QString &title, const QString &text) override { alerts.append({title, text}); }
    void paneAlert(const QString &text) override { paneAlerts << text; }
    void successAlert() override { ++successes; }
    void updateServicesListUI() override { ++listUpdates; }
    void updateImagesUploadServicesListUI() override { ++uploadListUpdates; }
    void scrollServicesListToEnd() override { ++scrolls; }
};

// An in-memory keychain that refuses writes while `failWrites` is set.
class SwitchableKeychain : public MemoryKeychain
{
public:
    // Affects writes alone. Reads still go to the in-memory store, so a test can set this halfway
    // through and keep reading secrets that were saved before.
    bool failWrites = false;
    KeychainResult writePassword(const QString &service, const QString &account, const QString &password) override
    {
        // The refusal comes before the base class is reached, so a secret stored earlier under the
        // same account keeps its value. The error text reaches the user: the Tumblr test finds
        // "keyring is locked" in the result alert.
        if (failWrites)
            return KeychainResult::failure(KeychainResult::Error::AccessDenied, QStringLiteral("keyring is locked"));
        return MemoryKeychain::writePassword(service, account, password);
    }
};

// Every message of the application's categories while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        // The lines are static and outlive the previous capture, so each new one has to start by
        // emptying them. For the same reason two captures must not overlap: the second would wipe
        // what the first had collected.
        s_lines.clear();
        // Qt takes a plain function pointer here, so the lambda can capture nothing and has to
        // write to a static list. The previous handler is not called, so messages do not reach the
        // usual output while the capture lives.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { s_lines << text; });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QString text() { return s_lines.join('\n'); }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Every value is distinct, so a key sent to the wrong provider shows up, and a secret such as
// "wp-secret" can be searched for in the log. Imgur has no secret because its sign-in receives the
// token directly, without a code exchange.
SignInCredentials testCredentials()
{
    SignInCredentials credentials;
    credentials.wordpressComClientId = QStringLiteral("wp-client");
    credentials.wordpressComClientSecret = QStringLiteral("wp-secret");
    credentials.googleClientId = QStringLiteral("google-client");
    credentials.googleClientSecret = QStringLiteral("google-secret");
    credentials.yuqueClientId = QStringLiteral("yuque-client");
    credentials.yuqueClientSecret = QStringLiteral("yuque-secret");
    credentials.imgurClientId = QStringLiteral("imgur-client");
    credentials.tumblrConsumerKey = QStringLiteral("tumblr-key");
    credentials.tumblrConsumerSecret = QStringLiteral("tumblr-secret");
    credentials.evernoteConsumerKey = QStringLiteral("evernote-key");
    credentials.evernoteConsumerSecret = QStringLiteral("evernote-secret");
    return credentials;
}

// Builds a complete sign-in environment for each test: one local provider, a fresh keychain, a
// hand-driven clock and a recording host. A test starts a flow, plays the browser with consent()
// or followToListener(), then waits for a visible result in the host, the service list or the
// upload list.
class ServiceSignInFlowsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, so the directory outlives this function and is removed when the process ends.
        // The web profile can use the path for the whole suite.
        static QTemporaryDir storage;
        OAuthWebProfile::setStoragePath(storage.path());
    }

    ServiceSignInFlowsTest()
        : provider({velto::test::fixturePath(QStringLiteral("publishing/oauth_provider_peer.py"))})
    {
    }

    void SetUp() override
    {
        // Checked here and not in the constructor, because a fatal assertion has to return from
        // its function and a constructor cannot do that. When it fails, googletest skips the test
        // body but still runs TearDown().
        ASSERT_TRUE(provider.isRunning()) << provider.startError().toStdString();
        // The fixture keeps its own pointer to the backend so that a test can switch failWrites at
        // any moment. A new keychain per test means no token carries over from the test before.
        keychain = std::make_shared<SwitchableKeychain>();
        Keychain::setBackend(keychain);
        const QString base = provider.baseUrl().toString();
        QVariantMap hosts;
        // All provider names lead to the same local address, so requests can be told apart by path
        // alone. WordPress.com exchanges its code at /oauth2/token and Google at /oauth2/v3/token,
        // which is what the request counts rely on.
        for (const char *name : {"wordpressCom", "googleAccounts", "googleApis", "googlePhotos", "yuque", "tumblr",
                                 "tumblrWww", "evernote", "yinxiang", "imgurApi", "see"})
            hosts.insert(QString::fromLatin1(name), base);
        UserDefaults::standard().setMap(ServiceHosts::kOverridesKey, hosts);
        // Collects the addresses instead of starting a browser. The opener is global and captures
        // this fixture, so TearDown() has to take it out again before the fixture is destroyed.
        QMROAuthWindowController::setBrowserOpener([this](const QUrl &url) { opened << url; });
        uploads = std::make_shared<velto::test::FakeImageUploadServices>();
        evernote = new EvernoteSession(QStringLiteral("evernote"));
        evernote->setConsumerKey(QStringLiteral("evernote-key"), QStringLiteral("evernote-secret"));
        // The session reads the time from the manual driver, so a test can let credentials expire
        // with timers.advance() instead of waiting.
        evernote->setClock(&timers);
        tumblr = new TumblrApiClient;
        tumblr->setConsumerKey(QStringLiteral("tumblr-key"), QStringLiteral("tumblr-secret"));
        host.window.resize(600, 700);
        host.window.show();
        // Built last because it is handed the objects prepared above. The Evernote session and the
        // Tumblr client are passed as raw pointers and stay owned by the fixture.
        flows = std::make_unique<ServiceSignInFlows>(ServiceSignInFlows::Environment{
            host, services, testCredentials(), NotificationCenter::defaultCenter(), timers, evernote, nullptr, tumblr,
            uploads});
    }

    void TearDown() override
    {
        // Collected here so that complaints from the provider fail any test, even one whose own
        // expectations were met.
        EXPECT_TRUE(provider.failures().isEmpty()) << provider.failures().join('\n').toStdString();
        // The flows hold the raw session and client pointers, so they have to go before the two
        // deletes below.
        flows.reset();
        delete evernote;
        delete tumblr;
        QMROAuthWindowController::setBrowserOpener({});
    }

    // The provider's answer to the user's consent: where it redirects the browser.
    QString consent(const QUrl &authorization)
    {
        std::optional<HttpResponse> answer;
        HttpRequest request;
        request.url = authorization;
        request.followRedirects = false;
        HttpClient::shared().send(request, nullptr, [&](const HttpResponse &response, const std::optional<HttpError> &) {
            answer = response;
        });
        waitFor([&] { return answer.has_value(); });
        // No answer in time, or an answer without the header, gives an empty string. The caller
        // then fails on its own expectation about the call-back.
        return answer ? QString::fromUtf8(answer->header("Location")) : QString();
    }

    // The browser following the provider's redirect to the loopback listener.
    int followToListener(const QUrl &authorization)
    {
        std::optional<HttpResponse> answer;
        HttpRequest request;
        // Unlike consent(), this leaves followRedirects alone, so a single request passes through
        // the provider to the listener on 127.0.0.1. The status returned is the listener's, and
        // 200 means that it took the answer.
        request.url = authorization;
        HttpClient::shared().send(request, nullptr, [&](const HttpResponse &response, const std::optional<HttpError> &) {
            answer = response;
        });
        waitFor([&] { return answer.has_value(); });
        // 0 is not an HTTP status, so "no answer at all" cannot be mistaken for a reply.
        return answer ? answer->status : 0;
    }

    // Changes the named settings and leaves the others as they were. The Imgur test depends on
    // this: it sets "imgurUser" once and later changes only "accessToken", and it has to send
    // "deny" as false to undo the earlier true.
    void configure(const QJsonObject &config)
    {
        provider.control("POST", "/__oauth/config", QJsonDocument(config).toJson());
    }

    // Counts from the start of the test and compares the whole path literally, while the paths
    // given to addRoute() are regular expressions.
    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const QJsonValue &request : provider.requests())
            count += request.toObject().value(QStringLiteral("path")).toString() == path;
        return count;
    }

    // Decodes percent escapes, so a redirect address can be compared in its readable form. A
    // missing parameter gives an empty string.
    static QString param(const QUrl &url, const QString &name)
    {
        return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
    }

    // The record is not in the service list until the test passes it to setServices(). It is
    // shared, so the test's own pointer shows later changes made through the list.
    static QMRPublishingServiceItemPtr item(quint64 type, const QString &name)
    {
        auto made = std::make_shared<QMRPublishingServiceItem>();
        made->setServiceType(type);
        made->setName(name);
        return made;
    }

    velto::test::PublishingPeer publishingPeer; // the settings store of the publishing tests
    velto::test::LoopbackPeer provider;
    std::shared_ptr<SwitchableKeychain> keychain;
    // Time stands still until a test calls advance(), however long waitFor() or qWait() really
    // take.
    ManualTimerDriver timers;
    FakeSignInHost host;
    QMRPublishingServiceManager services{QString()};
    std::shared_ptr<velto::test::FakeImageUploadServices> uploads;
    // Both raw pointers start as null, so the deletes in TearDown() do no harm when SetUp()
    // stopped at its first assertion.
    EvernoteSession *evernote = nullptr;
    TumblrApiClient *tumblr = nullptr;
    std::unique_ptr<ServiceSignInFlows> flows;
    // In the order they were opened, so last() is the address of the newest sign-in. Flows that
    // show their sheet in a web view, such as Yuque, are not read from here.
    QList<QUrl> opened;
};

} // namespace

TEST_F(ServiceSignInFlowsTest, WordpressComAddsTheBlogOnceAndReplacesTheTokenOfAPresentOne)
{
    configure({{"extra", QJsonObject{{"blog_id", 77}, {"blog_url", "https://blog.example"}}}});
    // The blog's name is deliberately empty. The record then has to fall back to the description,
    // which is why the name expected further down is "About things".
    provider.addRoute({{"method", "GET"},
                       {"path", "^/rest/v1.1/sites/77/$"},
                       {"json", QJsonObject{{"name", ""}, {"description", "About things"}}},
                       {"expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer access-token-1"}}}}}});
    LogCapture log;
    flows->addWordpressComServicesAction();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(param(opened[0], "redirect_uri"), QStringLiteral("rirozovu://wpcomresponse"));
    // The state is new for each sign-in, so its length can be checked but not its value.
    EXPECT_EQ(param(opened[0], "state").size(), 43);
    const QString callback = consent(opened[0]);
    ASSERT_TRUE(callback.startsWith(QLatin1String("rirozovu://wpcomresponse?code=")));
    flows->handleBrowserCallback(callback);
    ASSERT_TRUE(waitFor([&] { return services.services().size() == 1; }));
    const QMRPublishingServiceItemPtr added = services.services().first();
    EXPECT_EQ(added->serviceType(), 11u);
    EXPECT_EQ(added->blogId(), 77);
    EXPECT_EQ(added->url(), QStringLiteral("https://blog.example"));
    EXPECT_EQ(added->name(), QStringLiteral("About things"));
    EXPECT_EQ(added->secret().secret, QStringLiteral("access-token-1"));
    EXPECT_EQ(host.listUpdates, 1);
    // A replayed call-back starts nothing.
    flows->handleBrowserCallback(callback);
    // That something does not happen cannot be waited for with a condition, so the event loop runs
    // for a fixed time in which a second exchange would show up in the count.
    QTest::qWait(100);
    EXPECT_EQ(requestsTo("/oauth2/token"), 1);

    // The same blog again: its token is replaced, no record added.
    configure({{"accessToken", "access-token-2"}});
    flows->addWordpressComServicesAction();
    // The settings sent at the start still hold, so the provider names the same blog_id and
    // blog_url again and the flow meets a record it already has.
    flows->handleBrowserCallback(consent(opened.last()));
    ASSERT_TRUE(waitFor([&] { return !host.alerts.isEmpty(); }));
    EXPECT_EQ(host.alerts.first(), qMakePair(QStringLiteral("Error:"), QStringLiteral("https://blog.example already added!")));
    EXPECT_EQ(services.services().size(), 1);
    // Read through the record obtained after the first sign-in: the existing object now yields the
    // new token, it was not swapped for another one.
    EXPECT_EQ(added->secret().secret, QStringLiteral("access-token-2"));
    // Checked at the end so that the capture covers both sign-ins. The shortened text
    // "access-token" matches the first token as well as its replacement.
    EXPECT_FALSE(log.text().contains(QLatin1String("access-token")));
    EXPECT_FALSE(log.text().contains(QLatin1String("code=")));
    EXPECT_FALSE(log.text().contains(QLatin1String("wp-secret")));
}

TEST_F(ServiceSignInFlowsTest, WordpressComKeychainFailureAddsNothing)
{
    configure({{"extra", QJsonObject{{"blog_id", 78}, {"blog_url", "https://other.example"}}}});
    provider.addRoute({{"method", "GET"}, {"path", "^/rest/v1.1/sites/78/$"}, {"json", QJsonObject{{"name", "Other"}}}});
    // Consent, code exchange and blog query still succeed, so saving the token is the one step
    // that fails. The flow has to save before it adds, otherwise the list would hold a record
    // without a token.
    keychain->failWrites = true;
    flows->addWordpressComServicesAction();
    flows->handleBrowserCallback(consent(opened.last()));
    ASSERT_TRUE(waitFor([&] { return !host.alerts.isEmpty(); }));
    EXPECT_EQ(host.alerts.first().first, QStringLiteral("Save Access Token Error:"));
    EXPECT_TRUE(services.services().isEmpty());
}

TEST_F(ServiceSignInFlowsTest, ForgedOrMisroutedCallBacksAddNothing)
{
    LogCapture log;
    // Nothing pending.
    flows->handleBrowserCallback(QStringLiteral("rirozovu://wpcomresponse?code=forged&state=x"));
    // A pending WordPress.com sign-in and a call-back with another state, or for Imgur.
    flows->addWordpressComServicesAction();
    // Three near misses follow, each wrong in one respect: the right address with a wrong state,
    // then the right state at Imgur's address, then the right state at an address with one extra
    // character, which a comparison by prefix would let through.
    flows->handleBrowserCallback(QStringLiteral("rirozovu://wpcomresponse?code=forged&state=x"));
    flows->handleBrowserCallback(QStringLiteral("rirozovu://imgur#access_token=forged&state=") + param(opened.last(), "state"));
    flows->handleBrowserCallback(QStringLiteral("rirozovu://wpcomresponse2?code=forged&state=") + param(opened.last(), "state"));
    QTest::qWait(100);
    EXPECT_EQ(requestsTo("/oauth2/token"), 0);
    EXPECT_TRUE(host.alerts.isEmpty());
    EXPECT_FALSE(log.text().contains(QLatin1String("forged")));
    // A newer sign-in ends the older one: its call-back no longer counts.
    const QString older = consent(opened.last());
    // The older call-back was fetched first and carries a genuine code and state, so the newer
    // sign-in is the only reason left to refuse it. Opening Imgur also appends to the opened list,
    // so last() would name the wrong sign-in if the order were turned round.
    flows->addImgUploadImgurAction();
    flows->handleBrowserCallback(older);
    QTest::qWait(100);
    EXPECT_EQ(requestsTo("/oauth2/token"), 0);
}

TEST_F(ServiceSignInFlowsTest, WithoutAClientIdTheProviderIsNotConfigured)
{
    SignInCredentials none;
    // Replaces the flows from SetUp() with ones that differ in the empty credentials alone, so the
    // five alerts below can have no other cause.
    flows = std::make_unique<ServiceSignInFlows>(ServiceSignInFlows::Environment{
        host, services, none, NotificationCenter::defaultCenter(), timers, evernote, nullptr, tumblr, uploads});
    flows->addWordpressComServicesAction();
    flows->addBloggerServicesAction();
    flows->addYuqueOAuthServicesAction();
    flows->addImgUploadImgurAction();
    flows->addImgUploadGooglePhotosAction();
    ASSERT_EQ(host.alerts.size(), 5);
    for (const auto &alert : host.alerts)
        EXPECT_TRUE(alert.second.contains(QLatin1String("is not configured. Put your client id under \"signIn"))) << alert.second.toStdString();
    EXPECT_TRUE(opened.isEmpty());
    // Tumblr's key is held by its client and not read from the flow's credentials, and the
    // fixture's client has one. A fresh client without a key is therefore asked directly, and it
    // has to report the error before authenticate() returns, since nothing waits for it.
    TumblrApiClient unconfigured;
    std::optional<QString> error;
    unconfigured.authenticate(QStringLiteral("rirozovu"), [&](const std::optional<QString> &e) { error = e; });
    EXPECT_TRUE(error && error->contains(QLatin1String("\"signInTumblrConsumerKey\"")));
    QTest::qWait(50);
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(ServiceSignInFlowsTest, BloggerAddsNewBlogsAndRefreshesEveryServiceOfTheUser)
{
    // The answers in a "sequence" are used up one per request: the first sign-in finds three
    // blogs, the second finds none.
    provider.addRoutes(QJsonArray{
        QJsonObject{{"method", "GET"},
                    {"path", "^/oauth2/v2/userinfo$"},
                    {"json", QJsonObject{{"id", "g-user"}, {"name", "Gina"}}},
                    {"expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer access-token-1"}}}}}},
        QJsonObject{{"method", "GET"},
                    {"path", "^/blogger/v3/users/self/blogs$"},
                    {"sequence", QJsonArray{QJsonObject{{"json", QJsonObject{{"items", QJsonArray{
                                                            QJsonObject{{"id", "101"}, {"name", "One"}, {"url", "https://one"}},
                                                            QJsonObject{{"id", "102"}, {"name", "Two"}, {"url", "https://two"}},
                                                            QJsonObject{{"id", "103"}, {"name", ""}, {"url", "https://three"}}}}}}},
                                            QJsonObject{{"json", QJsonObject{{"items", QJsonArray{}}}}}}}}});
    // One record matches a blog in the answer, number 102. The other belongs to the same user but
    // to blog 999, which the provider does not list, so it can gain a token only through the
    // shared user key.
    auto present = item(17, QStringLiteral("Two"));
    present->setBlogId(102);
    present->setServiceKey(QStringLiteral("g-user"));
    present->setServiceValue(QStringLiteral("present-uuid"));
    auto sibling = item(17, QStringLiteral("Elsewhere"));
    sibling->setBlogId(999);
    sibling->setServiceKey(QStringLiteral("g-user"));
    sibling->setServiceValue(QStringLiteral("sibling-uuid"));
    services.setServices({sibling, present});

    flows->addBloggerServicesAction();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(param(opened[0], "code_challenge_method"), QStringLiteral("S256"));
    EXPECT_EQ(param(opened[0], "prompt"), QStringLiteral("consent"));
    EXPECT_TRUE(param(opened[0], "redirect_uri").startsWith(QLatin1String("http://127.0.0.1:")));
    EXPECT_EQ(followToListener(opened[0]), 200);
    // The list refresh is awaited because it marks the end of the work. The profile, the blogs and
    // the records are all handled after the listener has already answered the browser.
    ASSERT_TRUE(waitFor([&] { return host.listUpdates == 1; }));
    const auto list = services.services();
    // Two records were there before. Of the three blogs, 102 is recognised and 101 and 103 are
    // added behind them, which makes 2 + 2 = 4 with the new ones at positions 2 and 3.
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[2]->blogId(), 101);
    // Blog 103 came with an empty name and gets this fixed one.
    EXPECT_EQ(list[3]->name(), QStringLiteral("Blogger Blog"));
    EXPECT_EQ(list[3]->serviceKey(), QStringLiteral("g-user"));
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_EQ(host.alerts[0].second, QStringLiteral("https://two  already added!"));
    // The refresh token belongs to the Google user and not to a single blog, so all four records
    // have to yield the new one, including the sibling that the answer never mentioned.
    for (const auto &service : list)
        EXPECT_EQ(service->secret().secret, QStringLiteral("refresh-token-1")) << service->name().toStdString();

    // An account without blogs.
    flows->addBloggerServicesAction();
    EXPECT_EQ(followToListener(opened.last()), 200);
    ASSERT_TRUE(waitFor([&] { return host.alerts.size() == 2; }));
    EXPECT_EQ(host.alerts[1], qMakePair(QStringLiteral("Error:"), QStringLiteral("Can't find any blog in Blogger!")));
    EXPECT_EQ(services.services().size(), 4);
}

TEST_F(ServiceSignInFlowsTest, YuqueSignsInInTheSheetWithAFreshStateEachTime)
{
    QJsonObject user{{"id", 5}, {"name", "Yu"}, {"login", "yu"}};
    QJsonObject nameless{{"id", 6}, {"name", ""}, {"login", "anon"}};
    // Five answers for five sign-ins: the same user twice, a user with an empty name, a rejected
    // token, and a successful reply that lacks "data". The first three end in a record, the last
    // two in a pane alert.
    provider.addRoute({{"method", "GET"},
                       {"path", "^/api/v2/user$"},
                       {"expect", QJsonObject{{"headers", QJsonObject{{"X-Auth-Token", "access-token-1"}, {"User-Agent", "Velto"}}}}},
                       {"sequence", QJsonArray{QJsonObject{{"json", QJsonObject{{"data", user}}}},
                                               QJsonObject{{"json", QJsonObject{{"data", user}}}},
                                               QJsonObject{{"json", QJsonObject{{"data", nameless}}}},
                                               QJsonObject{{"status", 401}, {"json", QJsonObject{{"message", "Unauthorized"}}}},
                                               QJsonObject{{"json", QJsonObject{{"status", "ok"}}}}}}});
    int notified = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr,
                                                                 [&](const Notification &) { ++notified; });
    QStringList states;
    auto signIn = [&] {
        flows->addYuqueOAuthServicesAction();
        // This flow shows its page in a sheet and not in the browser, so the address is taken from
        // the sheet's controller.
        states << param(flows->yuqueOAuthWC()->authorizationURL(), "state");
        // A sign-in ends either in a new record or in a pane alert. Watching the sum lets the same
        // lambda serve both outcomes, as it grows by exactly one either way.
        const qsizetype before = services.services().size() + host.paneAlerts.size();
        ASSERT_TRUE(waitFor([&] { return services.services().size() + host.paneAlerts.size() == before + 1; },
                            std::chrono::milliseconds(15000)));
    };
    for (int i = 0; i < 5; ++i)
        signIn();
    // The observer refers to a local counter, so it has to be removed before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
    const auto list = services.services();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->name(), QStringLiteral("Yuque (@Yu)"));
    EXPECT_EQ(list[1]->name(), QStringLiteral("Yuque (@Yu)")); // a second sign-in adds another
    // An empty name drops the bracketed part altogether. The login "anon" is not used in its
    // place, although the login is what forms the address in the url field.
    EXPECT_EQ(list[2]->name(), QStringLiteral("Yuque"));
    const QString base = provider.baseUrl().toString() + "/";
    EXPECT_EQ(list[0]->url(), base + "yu");
    EXPECT_EQ(list[0]->xmlrpc(), base);
    EXPECT_EQ(list[0]->blogId(), 11);
    EXPECT_EQ(list[0]->exNum1(), 1);
    EXPECT_EQ(list[0]->serviceKey(), QStringLiteral("5"));
    EXPECT_EQ(list[0]->secret().secret, QStringLiteral("access-token-1"));
    // Only the sign-ins that added a record notify and scroll: three of the five.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(host.scrolls, 3);
    EXPECT_EQ(host.paneAlerts, (QStringList{QStringLiteral("The Yuque Token is invalid or has been revoked."),
                                            QStringLiteral("Please try again!")}));
    // A set drops duplicates, so five entries out of five sign-ins prove that no state was used
    // twice.
    EXPECT_EQ(QSet<QString>(states.begin(), states.end()).size(), 5);
    EXPECT_EQ(ServiceSignInFlows::yuqueAPIAddress(QStringLiteral("https://y.example"), QStringLiteral("api/v2/user")),
              QStringLiteral("https://y.example/api/v2/user"));
}

TEST_F(ServiceSignInFlowsTest, TumblrUpdatesPresentBlogsAndStoresHyphenatedAccounts)
{
    provider.addRoute({{"method", "GET"},
                       {"path", "^/v2/user/info$"},
                       {"sequence", QJsonArray{
                            QJsonObject{{"json", QJsonObject{{"response", QJsonObject{{"user", QJsonObject{
                                {"name", "tom"},
                                {"blogs", QJsonArray{QJsonObject{{"name", "a"}, {"url", "https://a.example/"}},
                                                     QJsonObject{{"name", "b"}, {"url", "https://b.example/"}}}}}}}}}}},
                            QJsonObject{{"json", QJsonObject{{"response", QJsonObject{{"user", QJsonObject{
                                {"name", "tom"}, {"blogs", QJsonArray{}}}}}}}}},
                            QJsonObject{{"json", QJsonObject{{"response", QJsonObject{{"user", QJsonObject{
                                {"name", "tom"},
                                {"blogs", QJsonArray{QJsonObject{{"name", "c"}, {"url", "https://c.example/"}}}}}}}}}}}}}});
    // The present record has the blog name "a" and the user "tom", so the first answer should
    // update it. Its account value contains hyphens on purpose, because hyphens also separate the
    // parts of the stored secret.
    auto first = item(20, QStringLiteral("a"));
    first->setExString1(QStringLiteral("tom"));
    first->setServiceValue(QStringLiteral("acc-1-x"));
    services.setServices({first});
    auto signIn = [&] {
        flows->addTumblrOAuthServicesAction();
        // The browser opens only after the client has obtained a temporary token, so unlike the
        // Blogger flow the address is not there at once. Taking it out of the list below lets this
        // wait work for the next sign-in too.
        ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
        const QString callback = consent(opened.takeLast());
        ASSERT_TRUE(callback.startsWith(QLatin1String("rirozovu://tumblrcallback?oauth_token=")));
        // A call-back with another temporary token is not taken.
        EXPECT_TRUE(tumblr->handleOpenURL(QStringLiteral("rirozovu://tumblrcallback?oauth_token=forged&oauth_verifier=v")));
        // Both calls return true, so the result says that the address was recognised and not that
        // the answer was accepted. The forged one must also leave the sign-in pending, or this
        // genuine one could not complete it.
        EXPECT_TRUE(tumblr->handleOpenURL(callback));
    };
    signIn();
    ASSERT_TRUE(waitFor([&] { return !host.alerts.isEmpty(); }));
    ASSERT_EQ(host.alerts[0].first, QStringLiteral("Result:"));
    // The results of one sign-in are gathered into a single alert with one line per blog, in the
    // provider's order.
    EXPECT_EQ(host.alerts[0].second, QStringLiteral("Blog: a (https://a.example/) auth info is updated!\n"
                                                    "The blog: b (https://b.example/) is added!\n"));
    const auto list = services.services();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1]->exString1(), QStringLiteral("tom"));
    EXPECT_EQ(list[1]->blogId(), 1);
    const QString stored = first->secret().secret;
    // The stored form is token, account and token secret joined by hyphens, here "access-token-1"
    // + "-acc-1-x-" + the secret.
    ASSERT_TRUE(stored.startsWith(QLatin1String("access-token-1-acc-1-x-")));
    // The publish sheet splits at "-" + account + "-".
    const QStringList parts = stored.split(QStringLiteral("-acc-1-x-"));
    // Splitting at a bare "-" would cut the token and the account into pieces. With the whole
    // account as separator there are exactly two parts, the token and its secret.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], QStringLiteral("access-token-1"));
    // The added blog shares the token and the secret, but its own account stands between them, so
    // each record's secret can be split only with that record's account.
    EXPECT_EQ(list[1]->secret().secret, parts[0] + "-" + list[1]->serviceValue() + "-" + parts[1]);

    // No blogs.
    signIn();
    ASSERT_TRUE(waitFor([&] { return host.alerts.size() == 2; }));
    EXPECT_EQ(host.alerts[1], qMakePair(QStringLiteral("Error:"), QStringLiteral("The blog is not found in you tumblr account!")));

    // A new blog whose token cannot be stored is not added.
    keychain->failWrites = true;
    signIn();
    ASSERT_TRUE(waitFor([&] { return host.alerts.size() == 3; }));
    // A failed save becomes a line in the result and not an "Error:" alert, since other blogs of
    // the same sign-in may have succeeded.
    EXPECT_EQ(host.alerts[2], qMakePair(QStringLiteral("Result:"), QStringLiteral("Save Access Token Error: keyring is locked\n")));
    EXPECT_EQ(services.services().size(), 2);
}

TEST_F(ServiceSignInFlowsTest, EvernoteSignsInOnceKeepsCredentialsInTheKeychainAndSignsOut)
{
    // The credentials expire a day after the test clock's start.
    configure({{"evernoteExpires", double(timers.now().toMSecsSinceEpoch() + 86400000)}});
    QPushButton button;
    flows->addEvernoteServicesAction(&button);
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(waitFor([&] { return services.services().size() == 1; }, std::chrono::milliseconds(15000)));
    // The test clock has not moved, so it is the end of the sign-in that enabled the button and
    // not the one-second timer.
    EXPECT_TRUE(button.isEnabled());
    const auto added = services.services().first();
    EXPECT_EQ(added->serviceType(), 15u);
    EXPECT_EQ(added->name(), QStringLiteral("Evernote"));
    // The record names the host alone. The token is kept in the keychain under that same host,
    // which is why serviceValue has to stay empty.
    EXPECT_EQ(added->serviceKey(), evernote->host());
    EXPECT_TRUE(added->serviceValue().isEmpty());
    EXPECT_EQ(added->url(), provider.baseUrl().toString());
    ASSERT_TRUE(evernote->isAuthenticated());
    const auto credentials = evernote->credentials();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->authenticationToken, QStringLiteral("access-token-1"));
    EXPECT_TRUE(credentials->noteStoreUrl.endsWith(QLatin1String("/shard/s1/notestore")));
    EXPECT_EQ(credentials->userId, QStringLiteral("42"));
    EXPECT_TRUE(Keychain::password(EvernoteSession::kKeychainService, evernote->host()).ok());

    // Signed in with a present service: the error, at once enabled, no sign-in.
    const int requests = provider.requests().size();
    flows->addEvernoteServicesAction(&button);
    EXPECT_TRUE(button.isEnabled());
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_EQ(host.alerts[0], qMakePair(QStringLiteral("Error:"), QStringLiteral("Evernote service already added!")));
    // An unchanged request count shows that the flow stopped at the present record without
    // contacting the provider.
    EXPECT_EQ(provider.requests().size(), requests);

    // Expired credentials no longer count; signing out forgets them.
    timers.advance(qint64(2) * 86400000);
    // The credentials last one day and the clock has moved by two, so they no longer count
    // although nothing has deleted them. Forgetting them is left to logout().
    EXPECT_FALSE(evernote->isAuthenticated());
    evernote->logout();
    EXPECT_FALSE(evernote->credentials());
}

TEST_F(ServiceSignInFlowsTest, EvernoteControlComesBackAfterOneSecondAndCancelShowsNothing)
{
    QPushButton button;
    flows->addEvernoteServicesAction(&button);
    EXPECT_FALSE(button.isEnabled());
    // The two steps pin down the limit: at 999 ms the button is still disabled, at 1000 ms it is
    // enabled, even though the sign-in has not finished.
    timers.advance(999);
    EXPECT_FALSE(button.isEnabled());
    timers.advance(1);
    EXPECT_TRUE(button.isEnabled());
    // Cancel in the sheet: no error, no record.
    QMROAuthWindowController *sheet = nullptr;
    // The sheet is created while the event loop runs, so it is looked up again on each pass and
    // counts only once it is visible.
    ASSERT_TRUE(waitFor([&] {
        sheet = host.window.findChild<QMROAuthWindowController *>();
        return sheet && sheet->isVisible();
    }));
    sheet->doCancel();
    // Gives a late error or record time to arrive before the checks that there is none.
    QTest::qWait(200);
    EXPECT_TRUE(host.alerts.isEmpty());
    EXPECT_TRUE(services.services().isEmpty());
    EXPECT_FALSE(evernote->isAuthenticated());
}

TEST_F(ServiceSignInFlowsTest, GooglePhotosReusesOrCreatesTheSharedAlbum)
{
    auto answer = [](const QJsonObject &json) { return QJsonObject{{"json", json}}; };
    const QJsonObject pat{{"id", "p-1"}, {"name", "Pat"}};
    const QJsonArray albums{QJsonObject{{"id", "other"}, {"title", "Holidays"}},
                            QJsonObject{{"id", "al-1"}, {"title", "My Velto Share 2"}},
                            QJsonObject{{"id", "al-x"}, {"title", "Velto Share"}}};
    const QJsonObject createBody{{"album", QJsonObject{{"title", "Velto Share"}}}};
    QJsonObject profiles{{"method", "GET"}, {"path", "^/oauth2/v2/userinfo$"}};
    // One profile per sign-in, in order: Pat, a user without a name, another one, and Pat again
    // for the repeated account.
    profiles["sequence"] = QJsonArray{answer(pat), answer({{"id", "p-2"}}), answer({{"id", "p-3"}}), answer(pat)};
    QJsonObject list{{"method", "GET"}, {"path", "^/v1/albums$"}};
    // After the first sign-in the list of albums is empty. The third one has to find no album
    // either, so that it reaches the second answer of the create route, the one without an "id".
    list["sequence"] = QJsonArray{answer({{"albums", albums}}), answer({})};
    QJsonObject create{{"method", "POST"}, {"path", "^/v1/albums$"}};
    create["sequence"] = QJsonArray{answer({{"id", "al-new"}}), answer({{"title", "no id"}})};
    create["expect"] = QJsonObject{{"json", createBody}};
    QJsonObject share{{"method", "POST"}, {"path", "^/v1/albums/[^/]+:share$"}, {"status", 403}};
    share["json"] = QJsonObject{{"error", "sharing is gone"}};
    provider.addRoutes(QJsonArray{profiles, list, create, share});
    auto signIn = [&] {
        flows->addImgUploadGooglePhotosAction();
        EXPECT_EQ(followToListener(opened.last()), 200);
    };
    // A longer title holding "Velto Share" is reused; the failed share does not matter.
    signIn();
    // Two titles contain "Velto Share", and the first in list order wins: "al-1" is taken although
    // "al-x" matches exactly and comes later.
    ASSERT_TRUE(waitFor([&] { return uploads->list.size() == 1; }));
    QVariantMap fields = uploads->list[0]->archiveFields();
    EXPECT_EQ(fields.value("serviceType").toULongLong(), 200u);
    EXPECT_EQ(fields.value("name").toString(), QStringLiteral("Pat"));
    EXPECT_EQ(fields.value("serviceKey").toString(), QStringLiteral("p-1"));
    EXPECT_EQ(fields.value("apiURL").toString(), QStringLiteral("https://plus.google.com/p-1"));
    EXPECT_EQ(fields.value("responseURLPath").toString(), QStringLiteral("al-1"));
    EXPECT_EQ(uploads->secretOfServiceItem(uploads->list[0], nullptr), QStringLiteral("refresh-token-1"));
    // No album: one is created.
    signIn();
    ASSERT_TRUE(waitFor([&] { return uploads->list.size() == 2; }));
    fields = uploads->list[1]->archiveFields();
    // The second profile holds an id but no name, so this fixed one is used.
    EXPECT_EQ(fields.value("name").toString(), QStringLiteral("Google Account"));
    EXPECT_EQ(fields.value("responseURLPath").toString(), QStringLiteral("al-new"));
    // A created album without "id": the fallback error, nothing added.
    signIn();
    ASSERT_TRUE(waitFor([&] { return !host.alerts.isEmpty(); }));
    EXPECT_EQ(host.alerts[0], qMakePair(QStringLiteral("Error:"), QStringLiteral("unkown error!")));
    EXPECT_EQ(uploads->list.size(), 2);
    // The same user again: the token replaced, named in the error.
    configure({{"refreshToken", "refresh-token-2"}});
    signIn();
    ASSERT_TRUE(waitFor([&] { return host.alerts.size() == 2; }));
    // The name in the message comes from the account, while recognising it rests on the id "p-1".
    // The token is replaced before the user is told, as the last check shows.
    EXPECT_EQ(host.alerts[1], qMakePair(QStringLiteral("Error:"), QStringLiteral("Pat already added!")));
    EXPECT_EQ(uploads->list.size(), 2);
    EXPECT_EQ(uploads->secretOfServiceItem(uploads->list[0], nullptr), QStringLiteral("refresh-token-2"));
}

TEST_F(ServiceSignInFlowsTest, ImgurTakesTheTokenFromTheFragment)
{
    // Without a token: nothing happens.
    configure({{"deny", true}});
    flows->addImgUploadImgurAction();
    ASSERT_EQ(param(opened.last(), "response_type"), QStringLiteral("token"));
    // The token arrives in the call-back itself, so there is no request to wait for and the
    // results are checked right after the call.
    flows->handleBrowserCallback(consent(opened.last()));
    EXPECT_TRUE(uploads->list.isEmpty());
    EXPECT_TRUE(host.alerts.isEmpty());
    // Without a user name: "Imgur Account", its address built as text.
    configure({{"deny", false}});
    flows->addImgUploadImgurAction();
    flows->handleBrowserCallback(consent(opened.last()));
    ASSERT_EQ(uploads->list.size(), 1);
    QVariantMap fields = uploads->list[0]->archiveFields();
    EXPECT_EQ(fields.value("name").toString(), QStringLiteral("Imgur Account"));
    EXPECT_EQ(fields.value("serviceKey").toString(), QStringLiteral("Imgur Account"));
    // The user name is put into the address as it is, so the space stays and is not
    // percent-encoded.
    EXPECT_EQ(fields.value("apiURL").toString(), QStringLiteral("https://Imgur Account.imgur.com/"));
    EXPECT_EQ(uploads->secretOfServiceItem(uploads->list[0], nullptr), QStringLiteral("access-token-1"));
    EXPECT_EQ(host.successes, 1);
    // A named account, then the same one again: the token replaced, no "Success!".
    configure({{"imgurUser", "ima"}});
    flows->addImgUploadImgurAction();
    flows->handleBrowserCallback(consent(opened.last()));
    ASSERT_EQ(uploads->list.size(), 2);
    EXPECT_EQ(uploads->list[1]->archiveFields().value("apiURL").toString(), QStringLiteral("https://ima.imgur.com/"));
    configure({{"accessToken", "access-token-2"}});
    flows->addImgUploadImgurAction();
    flows->handleBrowserCallback(consent(opened.last()));
    EXPECT_EQ(uploads->list.size(), 2);
    EXPECT_EQ(host.alerts.last(), qMakePair(QStringLiteral("Error:"), QStringLiteral("ima already added!")));
    EXPECT_EQ(uploads->secretOfServiceItem(uploads->list[1], nullptr), QStringLiteral("access-token-2"));
    // Three sign-ins produced a token, but the last one met an existing account and replaced its
    // token, so just the two additions count as successes.
    EXPECT_EQ(host.successes, 2);
}

TEST_F(ServiceSignInFlowsTest, SeePromptButtons)
{
    // Starts the flow and returns the prompt once it is visible. If it does not appear in time the
    // pointer may be null, which the callers check before using it.
    auto prompt = [&]() -> QMessageBox * {
        flows->addMSMSImgUploadAction();
        QMessageBox *box = nullptr;
        waitFor([&] {
            box = host.window.findChild<QMessageBox *>(QStringLiteral("SEETokenPrompt"));
            return box && box->isVisible();
        });
        return box;
    };
    // Buttons are found by the text the user sees, so changing a label in the prompt also means
    // changing it here.
    auto click = [](QMessageBox *box, const QString &text) {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                button->click();
        }
    };
    QMessageBox *box = prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->buttons().size(), 3);
    click(box, QStringLiteral("Get S.EE Secret Token"));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    // The page is opened at the overridden host, which shows that the link is built from the host
    // settings. Asking for a token adds no record, so the prompt has to be opened again to enter
    // one.
    EXPECT_EQ(opened.last(), QUrl(provider.baseUrl().toString() + "/user/developers/"));
    EXPECT_TRUE(uploads->list.isEmpty());

    box = prompt();
    ASSERT_TRUE(box);
    click(box, QStringLiteral("Cancel"));
    QTest::qWait(50);
    EXPECT_TRUE(uploads->list.isEmpty());

    box = prompt();
    ASSERT_TRUE(box);
    // The spaces and the line break around the token imitate a careless paste. The stored value
    // has to be "tok-1" without them.
    box->findChild<QLineEdit *>(QStringLiteral("SEETokenField"))->setText(QStringLiteral("  tok-1 \n"));
    click(box, QStringLiteral("OK"));
    ASSERT_TRUE(waitFor([&] { return uploads->list.size() == 1; }));
    const QVariantMap fields = uploads->list[0]->archiveFields();
    EXPECT_EQ(fields.value("serviceType").toULongLong(), 206u);
    EXPECT_EQ(fields.value("name").toString(), QStringLiteral("S.EE"));
    EXPECT_EQ(fields.value("serviceValue").toString(), QStringLiteral("tok-1"));
    EXPECT_EQ(fields.value("fileDataName").toString(), QStringLiteral("smfile"));
    EXPECT_EQ(fields.value("apiURL").toString(), provider.baseUrl().toString() + "/api/v1/file/upload");
    EXPECT_EQ(host.successes, 1);

    // An empty field is accepted.
    box = prompt();
    ASSERT_TRUE(box);
    click(box, QStringLiteral("OK"));
    ASSERT_TRUE(waitFor([&] { return uploads->list.size() == 2; }));
    EXPECT_EQ(uploads->list[1]->archiveFields().value("serviceValue").toString(), QString());
}

TEST_F(ServiceSignInFlowsTest, YuqueKeychainFailureAddsNoRecord)
{
    provider.addRoute({{"method", "GET"},
                       {"path", "^/api/v2/user$"},
                       {"json", QJsonObject{{"data", QJsonObject{{"id", 5}, {"name", "Yu"}, {"login", "yu"}}}}}});
    // Set before the sheet opens, so the user query works and saving is the step that fails. The
    // message goes to the general alert and not to the pane, where this flow reports its other
    // errors.
    keychain->failWrites = true;
    flows->addYuqueOAuthServicesAction();
    ASSERT_TRUE(waitFor([&] { return !host.alerts.isEmpty(); }, std::chrono::milliseconds(15000)));
    EXPECT_EQ(host.alerts[0].first, QStringLiteral("Save Access Token Error:"));
    EXPECT_TRUE(services.services().isEmpty());
    // The list is scrolled to show a new record, so with nothing added there must be no scroll.
    EXPECT_EQ(host.scrolls, 0);
}

TEST_F(ServiceSignInFlowsTest, ACancelledGooglePhotosSheetLeavesTheNextBloggerSignInOneExchange)
{
    provider.addRoutes(QJsonArray{
        QJsonObject{{"method", "GET"}, {"path", "^/oauth2/v2/userinfo$"}, {"json", QJsonObject{{"id", "g-user"}}}},
        QJsonObject{{"method", "GET"},
                    {"path", "^/blogger/v3/users/self/blogs$"},
                    {"json", QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "7"}, {"name", "Seven"}, {"url", "https://seven"}}}}}}}});
    flows->addImgUploadGooglePhotosAction();
    const QUrl photos = opened.last();
    // Cancelling has to close the loopback listener as well as the sheet. Otherwise the answer to
    // the first address could still start an exchange of its own.
    flows->imgUploadGoogleWC()->doCancel();
    // The cancelled sheet's answer finds no listener.
    EXPECT_NE(followToListener(photos), 200);

    flows->addBloggerServicesAction();
    EXPECT_EQ(followToListener(opened.last()), 200);
    ASSERT_TRUE(waitFor([&] { return host.listUpdates == 1; }));
    QTest::qWait(100);
    // Google Photos and Blogger exchange their codes at the same path, so the count covers both
    // flows. A single request means that the cancelled sign-in did not exchange its code and that
    // Blogger did so once.
    EXPECT_EQ(requestsTo("/oauth2/v3/token"), 1);
    EXPECT_EQ(services.services().size(), 1);
    EXPECT_TRUE(uploads->list.isEmpty());
    // The cancelled flow would have refreshed the upload list, so zero shows that none of its
    // later steps ran.
    EXPECT_EQ(host.uploadListUpdates, 0);
}
