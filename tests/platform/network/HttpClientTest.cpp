#include "HttpExchange.h"
#include "common/TestSupport.h"
#include "common/loopback/LoopbackPeer.h"

#include "platform/HttpClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using velto::platform::HttpBody;
using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpFormPart;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::test::LoopbackPeer;
using velto::test::Exchange;
using velto::test::requestTo;
using velto::test::waitFor;
using Mode = velto::test::HttpMode;

namespace {

Exchange run(const HttpRequest &request, Mode mode = Mode::Session)
{
    return velto::test::runRequest(request, mode);
}

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString(); }
    void TearDown() override { EXPECT_EQ(peer.failures().join('\n').toStdString(), ""); }

    LoopbackPeer peer;
};

} // namespace

TEST_F(HttpClientTest, EachMethodAndBodyKindReachesThePeerAsSent)
{
    struct Case
    {
        const char *what;
        HttpRequest request;
        QJsonObject expect;
    };
    const QString jpegName = QStringLiteral("Fotó \"eins\".jpg");
    std::vector<Case> cases;
    {
        HttpRequest request = requestTo(peer.url("/get?q=a%20b"));
        request.setHeader("X-Custom", "1");
        cases.push_back({"GET", request,
                         QJsonObject{{"query", QJsonObject{{"q", "a b"}}},
                                     {"headers", QJsonObject{{"X-Custom", "1"}}}}});
    }
    {
        HttpRequest request = requestTo(peer.url("/json"), "POST");
        request.body = HttpBody::json(QJsonDocument(QJsonObject{{"title", "Ünïcode"}, {"n", 3}}));
        cases.push_back({"POST JSON", request,
                         QJsonObject{{"json", QJsonObject{{"title", "Ünïcode"}, {"n", 3}}},
                                     {"headerPatterns", QJsonObject{{"Content-Type", "application/json.*"}}}}});
    }
    {
        HttpRequest request = requestTo(peer.url("/form"), "POST");
        request.body = HttpBody::form({{"text", "&=+ é"}, {"a b", ""}});
        cases.push_back({"POST form", request, QJsonObject{{"form", QJsonObject{{"text", "&=+ é"}, {"a b", ""}}}}});
    }
    {
        HttpRequest request = requestTo(peer.url("/raw"), "PUT");
        request.body = HttpBody::raw("<xml/>", "text/xml");
        cases.push_back({"PUT raw", request,
                         QJsonObject{{"body", "<xml/>"}, {"headers", QJsonObject{{"Content-Type", "text/xml"}}}}});
    }
    cases.push_back({"DELETE", requestTo(peer.url("/delete"), "DELETE"), QJsonObject{}});
    {
        HttpRequest request = requestTo(peer.url("/multipart"), "POST");
        request.body = HttpBody::multipart({
            {"title", "Ein Titel ✓", {}, {}},
            {"file", QByteArray("\xff\xd8\x00jpeg", 7), jpegName, "image/jpeg"},
            {"raw", "bytes", "noext", {}},
        });
        cases.push_back(
            {"POST multipart", request,
             QJsonObject{{"multipart",
                          QJsonArray{QJsonObject{{"name", "title"}, {"filename", QJsonValue::Null}, {"text", "Ein Titel ✓"}},
                                     QJsonObject{{"name", "file"},
                                                 {"filename", "Fotó %22eins%22.jpg"},
                                                 {"contentType", "image/jpeg"},
                                                 {"base64", QString::fromLatin1(QByteArray("\xff\xd8\x00jpeg", 7).toBase64())}},
                                     QJsonObject{{"name", "raw"},
                                                 {"filename", "noext"},
                                                 {"contentType", "application/octet-stream"},
                                                 {"text", "bytes"}}}}}});
    }
    for (const Case &c : cases) {
        ASSERT_TRUE(peer.addRoute(QJsonObject{{"method", QString::fromLatin1(c.request.method)},
                                              {"path", c.request.url.path()},
                                              {"expect", c.expect},
                                              {"json", QJsonObject{{"ok", true}}}}));
        const Exchange exchange = run(c.request, Mode::Json);
        EXPECT_EQ(exchange.calls, 1) << c.what;
        EXPECT_FALSE(exchange.error) << c.what << ": " << exchange.error->message.toStdString();
        EXPECT_EQ(exchange.json["ok"].toBool(), true) << c.what;
    }
}

TEST_F(HttpClientTest, CheckedModeFailsWithTheServersMessage)
{
    struct Case
    {
        int status;
        QJsonObject answer;
        QString message;
    } cases[] = {
        {401, {{"json", QJsonObject{{"message", "Token expired"}}}}, "Token expired"},
        {400, {{"json", QJsonObject{{"msg", "Bad slug"}}}}, "Bad slug"},
        {400, {{"json", QJsonObject{{"error", "invalid_grant"}, {"error_description", "Code used"}}}}, "Code used"},
        {403, {{"json", QJsonObject{{"error", "forbidden"}}}}, "forbidden"},
        {422, {{"json", QJsonObject{{"errors", QJsonArray{QJsonObject{{"message", "Title missing"}}}}}}}, "Title missing"},
        {401, {{"body", "<html><body>Unauthorized</body></html>"}}, "HTTP 401 Unauthorized"},
        {500, {{"body", "<html>boom</html>"}}, "HTTP 500 Internal Server Error"},
    };
    int index = 0;
    for (const Case &c : cases) {
        const QString path = QStringLiteral("/fail%1").arg(index++);
        QJsonObject route = c.answer;
        route["path"] = path;
        route["status"] = c.status;
        ASSERT_TRUE(peer.addRoute(route));
        const Exchange exchange = run(requestTo(peer.url(path)), Mode::Checked);
        ASSERT_TRUE(exchange.error) << c.status;
        EXPECT_EQ(exchange.error->code, HttpError::BadServerResponse);
        EXPECT_EQ(exchange.error->status, c.status);
        EXPECT_EQ(exchange.error->message, c.message);
        EXPECT_EQ(exchange.calls, 1);
    }

    // The session mode hands the same kind of answer back as it came.
    const Exchange session = run(requestTo(peer.url("/fail6")));
    EXPECT_FALSE(session.error);
    EXPECT_EQ(session.response.status, 500);
    EXPECT_EQ(session.response.body, "<html>boom</html>");

    // A success whose body is no JSON fails in the JSON mode.
    peer.addRoute(QJsonObject{{"path", "/notjson"}, {"body", "<html/>"}});
    const Exchange notJson = run(requestTo(peer.url("/notjson")), Mode::Json);
    ASSERT_TRUE(notJson.error);
    EXPECT_EQ(notJson.error->code, HttpError::CannotParseResponse);
}

TEST_F(HttpClientTest, TimeoutsDroppedConnectionsAndOversizedRepliesFailOnce)
{
    peer.addRoutes(QJsonArray{QJsonObject{{"path", "/slow"}, {"delay", 3}, {"body", "late"}},
                              QJsonObject{{"path", "/drop"}, {"drop", true}},
                              QJsonObject{{"path", "/garbage"}, {"garbage", true}},
                              QJsonObject{{"path", "/big"}, {"body", QString(5000, 'x')}}});
    HttpRequest slow = requestTo(peer.url("/slow"));
    slow.timeout = 300ms;
    const Exchange timedOut = run(slow);
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->code, HttpError::TimedOut);

    const Exchange dropped = run(requestTo(peer.url("/drop")));
    ASSERT_TRUE(dropped.error);
    const Exchange garbage = run(requestTo(peer.url("/garbage")));
    ASSERT_TRUE(garbage.error);

    HttpRequest big = requestTo(peer.url("/big"));
    big.maxReplySize = 1000;
    const Exchange tooLarge = run(big);
    ASSERT_TRUE(tooLarge.error);
    EXPECT_EQ(tooLarge.error->code, HttpError::ResponseTooLarge);

    // No second completion arrives later for any of them.
    waitFor([] { return false; }, 500ms);
    EXPECT_EQ(timedOut.calls + dropped.calls + garbage.calls + tooLarge.calls, 4);
}

TEST_F(HttpClientTest, ADestroyedContextGetsNoCompletion)
{
    peer.addRoute(QJsonObject{{"path", "/later"}, {"delay", 0.3}, {"body", "x"}});
    int calls = 0;
    auto *context = new QObject;
    HttpClient::shared().send(requestTo(peer.url("/later")), context,
                              [&](const HttpResponse &, const std::optional<HttpError> &) { ++calls; });
    waitFor([&] { return peer.requests().size() == 1; });
    delete context;
    waitFor([] { return false; }, 800ms);
    EXPECT_EQ(calls, 0);
}

TEST_F(HttpClientTest, RedirectsKeepCredentialsOnlyWithinTheOrigin)
{
    LoopbackPeer other;
    ASSERT_TRUE(other.isRunning());
    peer.addRoutes(QJsonArray{
        QJsonObject{{"path", "/start"},
                    {"status", 302},
                    {"headers", QJsonObject{{"Location", "/same"}}},
                    {"expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer s3cret"}}}}}},
        QJsonObject{{"path", "/same"},
                    {"status", 307},
                    {"headers", QJsonObject{{"Location", other.url("/away").toString()}}},
                    {"expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer s3cret"}}}}}}});
    other.addRoute(QJsonObject{
        {"path", "/away"},
        {"json", QJsonObject{{"ok", true}}},
        {"expect", QJsonObject{{"absentHeaders", QJsonArray{"Authorization", "X-Auth-Token"}},
                               {"headers", QJsonObject{{"X-Plain", "kept"}}}}}});
    HttpRequest request = requestTo(peer.url("/start"));
    request.setHeader("Authorization", "Bearer s3cret");
    request.setHeader("X-Auth-Token", "s3cret");
    request.setHeader("X-Plain", "kept");
    const Exchange exchange = run(request, Mode::Json);
    ASSERT_FALSE(exchange.error) << exchange.error->message.toStdString();
    EXPECT_EQ(exchange.response.url.port(), other.port());
    EXPECT_EQ(other.failures().join('\n').toStdString(), "");

    // A secret in the body never follows a redirect to another origin.
    peer.addRoute(QJsonObject{{"path", "/post"},
                              {"status", 307},
                              {"headers", QJsonObject{{"Location", other.url("/away").toString()}}}});
    HttpRequest secretBody = requestTo(peer.url("/post"), "POST");
    secretBody.body = HttpBody::form({{"password", "s3cret"}});
    secretBody.carriesSecret = true;
    const Exchange refused = run(secretBody);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(other.requests().size(), 1);

    // Uploads follow no redirect: the answer comes back as it is.
    HttpRequest upload = requestTo(peer.url("/start"));
    upload.setHeader("Authorization", "Bearer s3cret");
    upload.followRedirects = false;
    const Exchange unfollowed = run(upload);
    ASSERT_FALSE(unfollowed.error);
    EXPECT_EQ(unfollowed.response.status, 302);
}

TEST_F(HttpClientTest, CredentialsOverPlainHttpAreRefusedBeforeConnecting)
{
    for (const QByteArray &header : {QByteArray("Authorization"), QByteArray("X-Auth-Token")}) {
        HttpRequest request = requestTo(QUrl("http://192.0.2.1/api"));
        request.setHeader(header, "s3cret");
        const Exchange exchange = run(request);
        ASSERT_TRUE(exchange.error);
        EXPECT_EQ(exchange.error->code, HttpError::InsecureConnectionRefused);
    }
    HttpRequest secretBody = requestTo(QUrl("http://192.0.2.1/xmlrpc.php"), "POST");
    secretBody.body = HttpBody::raw("<password/>", "text/xml");
    secretBody.carriesSecret = true;
    EXPECT_EQ(run(secretBody).error->code, HttpError::InsecureConnectionRefused);

    // To this machine they may go (the loopback peer is plain http).
    peer.addRoute(QJsonObject{{"path", "/local"}, {"body", "ok"}});
    HttpRequest local = requestTo(peer.url("/local"));
    local.setHeader("Authorization", "Bearer s3cret");
    EXPECT_FALSE(run(local).error);
    EXPECT_EQ(run(requestTo(QUrl("ftp://example.com/x"))).error->code, HttpError::BadURL);
}

namespace {

QMutex logMutex;
QStringList capturedLog;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&logMutex);
    capturedLog << message;
}

} // namespace

TEST_F(HttpClientTest, TheDebugLogHoldsNoSecret)
{
    peer.addRoute(QJsonObject{{"path", "/login"}, {"json", QJsonObject{{"token", "r3ply-s3cret"}}}});
    QLoggingCategory::setFilterRules(QStringLiteral("velto.http.debug=true"));
    capturedLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    HttpRequest request = requestTo(peer.url("/login?access_token=qu3ry-s3cret"), "POST");
    request.setHeader("Authorization", "Basic aGVhZGVyLXMzY3JldA==");
    request.body = HttpBody::form({{"password", "b0dy-s3cret"}});
    request.carriesSecret = true;
    const Exchange exchange = run(request, Mode::Json);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_FALSE(exchange.error);

    const QString log = capturedLog.join('\n');
    EXPECT_TRUE(log.contains("/login")) << log.toStdString();
    for (const char *secret : {"s3cret", "aGVhZGVy", "access_token"})
        EXPECT_FALSE(log.contains(secret)) << secret << " in " << log.toStdString();
}

TEST_F(HttpClientTest, ARequestSentFromAWorkerThreadCompletesOnTheMainThread)
{
    peer.addRoute(QJsonObject{{"path", "/threads"}, {"body", "ok"}});
    QObject context;
    std::atomic<bool> done = false;
    QThread *completedOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        HttpClient::shared().send(requestTo(peer.url("/threads")), &context,
                                  [&](const HttpResponse &response, const std::optional<HttpError> &error) {
                                      EXPECT_FALSE(error);
                                      EXPECT_EQ(response.body, "ok");
                                      completedOn = QThread::currentThread();
                                      done = true;
                                  });
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_EQ(completedOn, QCoreApplication::instance()->thread());
}
