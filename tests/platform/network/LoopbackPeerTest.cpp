#include "HttpExchange.h"
#include "common/TestSupport.h"
#include "common/loopback/LoopbackPeer.h"

#include "platform/HttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;
using velto::test::Exchange;
using velto::test::LoopbackPeer;
using velto::test::waitFor;

namespace {

Exchange get(const QUrl &url)
{
    return velto::test::runRequest(velto::test::requestTo(url));
}

} // namespace

TEST(LoopbackPeer, ServesRoutesSequencesAndCapturesRequests)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    ASSERT_TRUE(peer.addRoute(QJsonObject{{"method", "GET"}, {"path", "^/fixed$"}, {"status", 201},
                                          {"headers", QJsonObject{{"X-Answer", "yes"}}}, {"body", "hello"}}));
    ASSERT_TRUE(peer.addRoute(QJsonObject{
        {"path", "^/counter$"},
        {"sequence", QJsonArray{QJsonObject{{"status", 500}, {"body", "first"}},
                                QJsonObject{{"json", QJsonObject{{"n", 2}}}}}}}));

    const Exchange fixed = get(peer.url("/fixed?a=1"));
    ASSERT_FALSE(fixed.error);
    EXPECT_EQ(fixed.response.status, 201);
    EXPECT_EQ(fixed.response.header("x-answer"), "yes");
    EXPECT_EQ(fixed.response.body, "hello");

    const int statuses[] = {get(peer.url("/counter")).response.status, get(peer.url("/counter")).response.status,
                            get(peer.url("/counter")).response.status};
    EXPECT_EQ(statuses[0], 500);
    EXPECT_EQ(statuses[1], 200); // the last answer repeats
    EXPECT_EQ(statuses[2], 200);
    EXPECT_EQ(get(peer.url("/unknown")).response.status, 404);

    const QJsonArray seen = peer.requests();
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen[0]["path"].toString(), "/fixed");
    EXPECT_EQ(seen[0]["query"]["a"].toString(), "1");
    EXPECT_EQ(seen[4]["path"].toString(), "/unknown");
    EXPECT_TRUE(peer.failures().isEmpty());

    ASSERT_TRUE(peer.reset());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_EQ(get(peer.url("/fixed")).response.status, 404);
}

TEST(LoopbackPeer, ListsAFailedExpectationAndAnswers400)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    peer.addRoute(QJsonObject{{"path", "^/checked$"},
                              {"expect", QJsonObject{{"headers", QJsonObject{{"X-Token", "right"}}}}}});
    const Exchange exchange = get(peer.url("/checked"));
    EXPECT_EQ(exchange.response.status, 400);
    const QStringList failures = peer.failures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("X-Token")) << failures[0].toStdString();
}

TEST(LoopbackPeer, LeavesNoProcessBehind)
{
    qint64 pid = 0;
    {
        LoopbackPeer peer;
        ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
        pid = peer.processId();
        ASSERT_GT(pid, 0);
        EXPECT_EQ(::kill(pid_t(pid), 0), 0);
    }
    EXPECT_NE(::kill(pid_t(pid), 0), 0);
}

TEST(LoopbackPeer, AnswersInChunksAndTakesProtocolPlugins)
{
    QTemporaryDir dir;
    const QString plugin = dir.filePath("echo.py");
    QFile file(plugin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("def setup(server):\n"
               "    def echo(handler, method, path, body):\n"
               "        handler.answer(200, body=path.encode('utf-8'), content_type='text/plain')\n"
               "        return True\n"
               "    server.add_handler('/echo/', echo)\n");
    file.close();

    LoopbackPeer peer({plugin});
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    EXPECT_EQ(get(peer.url("/echo/abc")).response.body, "/echo/abc");

    const QString long_body(100, 'z');
    peer.addRoute(QJsonObject{{"path", "^/chunks$"}, {"chunked", true}, {"body", long_body}});
    const Exchange chunked = get(peer.url("/chunks"));
    ASSERT_FALSE(chunked.error);
    EXPECT_EQ(chunked.response.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(chunked.response.body, long_body.toUtf8());
}
