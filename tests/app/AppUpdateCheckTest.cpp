// The update check against a feed server on 127.0.0.1.

#include "app/resources/UpdateChecker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

namespace {

// tests/fixtures/app/update_server.py serving the fixture feeds; it prints its port first and
// then every request path.
class FeedServer
{
public:
    // Blocks until the server has printed a whole line, as the port is only known then. Each wait
    // for output lasts at most 10 seconds; if nothing came, the line read is empty and the port
    // becomes 0, which a test can check before using the server.
    FeedServer()
    {
        const QString fixtures = QStringLiteral(VELTO_FIXTURES_DIR "/app");
        m_process.start(QStringLiteral("python3"), {fixtures + "/update_server.py", fixtures + "/feeds"});
        m_process.waitForStarted();
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        port = m_process.readLine().trimmed().toInt();
    }
    ~FeedServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path)); }
    // Returns every request since the server started, not just the new ones. It waits up to 200 ms
    // for more output, which comes through a pipe and may lag behind the reply, and takes only
    // complete lines so that a path is not cut in half.
    QStringList requests()
    {
        m_process.waitForReadyRead(200);
        while (m_process.canReadLine())
            m_requests << QString::fromUtf8(m_process.readLine().trimmed());
        return m_requests;
    }

    int port = 0;

private:
    QProcess m_process;
    QStringList m_requests;
};

// Turns the callback into a return value. qWait runs the event loop, without which the reply could
// not be delivered. After 20 seconds without a callback the result stays empty, so callers assert
// on it before reading it.
std::optional<UpdateChecker::Outcome> check(UpdateChecker &checker, const QUrl &feed)
{
    checker.setFeedURL(feed);
    std::optional<UpdateChecker::Outcome> result;
    checker.checkForUpdates([&result](const UpdateChecker::Outcome &outcome) { result = outcome; });
    QElapsedTimer waited;
    waited.start();
    while (!result && waited.elapsed() < 20000)
        QTest::qWait(20);
    return result;
}

TEST(AppUpdateCheckTest, OutcomesOfTheFeeds)
{
    FeedServer server;
    ASSERT_GT(server.port, 0);
    using R = UpdateChecker::Result;
    struct Case
    {
        const char *name;
        QString path;
        R result;
        QString version;
        QString link;
    };
    // The installed version is 4.5.2, build 1234. Release fields are filled for UpToDate as well:
    // the older feed still reports its 4.4.9. An empty version or link means that field is not
    // compared.
    const std::vector<Case> cases = {
        // 4.10.0 is newer than 4.5.2 (numeric parts), and the newest item wins.
        {"newer", "newer.xml", R::NewerVersion, "4.10.0", "https://velto.app/notes/4.10.0"},
        {"same", "same.xml", R::UpToDate, "4.5.2", "https://velto.app/download/4.5.2"},
        {"older version with a larger build", "older.xml", R::UpToDate, "4.4.9", {}},
        {"malformed", "malformed.xml", R::Failed, {}, {}},
        {"missing", "missing.xml", R::Failed, {}, {}},
    };
    UpdateChecker checker("4.5.2", "1234");
    for (const Case &c : cases) {
        // The URL is requested as it stands: a stamp added by the checker would end the request in
        // "?t=..." and fail the check for .xml endings below.
        const auto outcome = check(checker, server.url(c.path));
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->result, c.result) << c.name << " " << outcome->error.toStdString();
        if (!c.version.isEmpty()) {
            EXPECT_EQ(outcome->release.shortVersion, c.version) << c.name;
        }
        if (!c.link.isEmpty()) {
            EXPECT_EQ(outcome->release.link, QUrl(c.link)) << c.name;
        }
        if (c.result == R::Failed) {
            EXPECT_FALSE(outcome->error.isEmpty()) << c.name;
        }
    }
    // Only the feeds were asked for: nothing is downloaded.
    for (const QString &request : server.requests())
        EXPECT_TRUE(request.endsWith(".xml")) << request.toStdString();
}

// A timeout has to arrive as a Failed outcome, not as silence: the checker gives up after 500 ms,
// far below the 20 seconds that check() waits.
TEST(AppUpdateCheckTest, TimeoutAndRefusedAddresses)
{
    FeedServer server;
    UpdateChecker checker("4.5.2", "1234");
    checker.setTimeoutMs(500);
    const auto timedOut = check(checker, server.url("slow"));
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->result, UpdateChecker::Result::Failed);

    // Plain HTTP to any other host is refused before anything is sent.
    const QStringList before = server.requests();
    // localhost with this port is still refused, because the host is not the literal 127.0.0.1. It
    // is also the one URL here that would reach this server, so a request sent anyway would show
    // in its log.
    for (const QUrl &url : {QUrl(QStringLiteral("http://localhost:%1/newer.xml").arg(server.port)), QUrl("http://example.com/feed.xml"),
                            QUrl("ftp://127.0.0.1/feed.xml"), QUrl("file:///etc/passwd")}) {
        const auto refused = check(checker, url);
        ASSERT_TRUE(refused) << url.toString().toStdString();
        EXPECT_EQ(refused->result, UpdateChecker::Result::Failed);
    }
    // Both lists hold the whole history, so equality means nothing new came in.
    EXPECT_EQ(server.requests(), before);
    EXPECT_TRUE(UpdateChecker::isAllowedFeedURL(QUrl("https://velto.app/appcast.xml")));
}

// The stamp is passed in, so the expected URLs do not depend on the clock.
TEST(AppUpdateCheckTest, EachCheckCarriesItsOwnStamp)
{
    const QUrl base("https://velto.app/appcast.xml?channel=stable");
    const QUrl first = UpdateChecker::feedURLWithStamp(base, 1700000000001);
    // Stamping a stamped URL replaces t: 1700000000002 takes the place of 1700000000001 and a
    // single t remains.
    const QUrl second = UpdateChecker::feedURLWithStamp(first, 1700000000002);
    EXPECT_EQ(QUrlQuery(first).queryItemValue("channel"), "stable");
    EXPECT_EQ(QUrlQuery(first).queryItemValue("t"), "1700000000001");
    EXPECT_EQ(QUrlQuery(second).queryItemValue("t"), "1700000000002");
    EXPECT_EQ(QUrlQuery(second).allQueryItemValues("t").size(), 1);

    // Through the server: the two requests carry different stamps.
    FeedServer server;
    UpdateChecker checker("4.5.2", "1234");
    ASSERT_TRUE(check(checker, UpdateChecker::feedURLWithStamp(server.url("same.xml"), 11)));
    ASSERT_TRUE(check(checker, UpdateChecker::feedURLWithStamp(server.url("same.xml"), 12)));
    // Compared whole, so count, order and query must all match; answering the second check from a
    // cache would leave one line.
    EXPECT_EQ(server.requests(), (QStringList{"GET /same.xml?t=11", "GET /same.xml?t=12"}));
}

TEST(AppUpdateCheckTest, VersionsCompareAsNumbers)
{
    struct Case
    {
        const char *a;
        const char *b;
        int order;
    };
    // Absent parts count as zero, so 4.5 equals 4.5.0. In 4.10 against 4.9 the part 10 beats 9,
    // where comparing text would say the opposite. The result must be exactly -1, 0 or 1.
    for (const Case &c : std::vector<Case>{{"4.10", "4.9", 1}, {"4.5", "4.5.0", 0}, {"4.5.2", "4.5.10", -1}, {"10", "9.9.9", 1}})
        EXPECT_EQ(UpdateChecker::compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
    // Same version: the build decides.
    EXPECT_TRUE(UpdateChecker::isNewer({"1300", "4.5.2", {}}, "4.5.2", "1234"));
    // 1200 is below 1234, so it is not newer. A larger build does not help an older version, as
    // the older.xml case shows.
    EXPECT_FALSE(UpdateChecker::isNewer({"1200", "4.5.2", {}}, "4.5.2", "1234"));
    // Only web pages are opened from a feed.
    EXPECT_TRUE(UpdateChecker::isOpenablePage(QUrl("https://velto.app/download")));
    EXPECT_FALSE(UpdateChecker::isOpenablePage(QUrl("file:///usr/bin/sh")));
    EXPECT_FALSE(UpdateChecker::isOpenablePage(QUrl("javascript:alert(1)")));
}

} // namespace
