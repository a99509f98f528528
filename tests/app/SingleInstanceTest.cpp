// One instance per profile: processes of the probe program started on one temporary profile.

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Every test gets its own runtime directory, so the same profile name in two tests does not lead
// to the same socket.
class SingleInstanceTest : public ::testing::Test
{
protected:
    // Starts a probe; `wait` waits for its first line.
    std::unique_ptr<QProcess> probe(const QString &profile, QStringList args, int hold = 3000)
    {
        auto process = std::make_unique<QProcess>();
        // Keeps warnings on stderr out of the output lines that the tests compare word for word.
        process->setProcessChannelMode(QProcess::SeparateChannels);
        // The probe removes its flags wherever they stand, so args may hold "--token" too. It
        // takes only the first of each flag: a second "--hold" in args would be left over and
        // counted as a URL.
        process->start(QStringLiteral(VELTO_INSTANCE_PROBE),
                       QStringList{"--profile", profile, "--runtime", m_runtime.path(), "--hold", QString::number(hold)} + args);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }
    // Takes one line off the output, so repeated calls give PRIMARY first and then the MESSAGE
    // lines one by one. The result is empty if the process ends or stays silent for 10 seconds.
    static QString firstLine(QProcess &process)
    {
        // A wake-up may bring only part of a line, hence the loop until a whole one is buffered.
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    // Returns only what firstLine has not already taken. The hold time has to stay below 15
    // seconds for the probe to end by itself within the wait.
    static QString finish(QProcess &process)
    {
        process.waitForFinished(15000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir m_runtime;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsFilesAndUrlsToTheFirstAndEnds)
{
    // The first instance stays until it is killed: on a loaded machine the three starts can take
    // longer than the default hold.
    auto first = probe("profile-a", {}, 60000);
    // Waiting for PRIMARY settles the roles; without it the second probe could win the start and
    // the first would forward.
    ASSERT_EQ(firstLine(*first), "PRIMARY");
    auto second = probe("profile-a", {"/tmp/notes.md", "zovazezi://1700000000001", "--token", "tok-1"});
    EXPECT_EQ(finish(*second), "FORWARDED");
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(firstLine(*first), "MESSAGE files=/tmp/notes.md urls=zovazezi://1700000000001 token=tok-1");
    // No arguments: an empty request (the running instance reopens its windows).
    auto third = probe("profile-a", {});
    EXPECT_EQ(finish(*third), "FORWARDED");
    EXPECT_EQ(firstLine(*first), "MESSAGE files= urls= token=");
    first->kill();
    first->waitForFinished();
}

TEST_F(SingleInstanceTest, TwoProfilesNeverMeet)
{
    auto a = probe("profile-a", {});
    auto b = probe("profile-b", {});
    EXPECT_EQ(firstLine(*a), "PRIMARY");
    EXPECT_EQ(firstLine(*b), "PRIMARY");
    a->kill();
    b->kill();
    a->waitForFinished();
    b->waitForFinished();
}

// The SingleInstance here is not started and only works out the path, from the same profile and
// directory as the probe. A plain file at that path, with nobody listening, must not keep the
// probe from becoming primary.
TEST_F(SingleInstanceTest, AStaleSocketIsTakenOver)
{
    const QString path = SingleInstance("profile-a", m_runtime.path()).socketPath();
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // left by an instance that ended
    stale.close();
    auto first = probe("profile-a", {}, 500);
    EXPECT_EQ(firstLine(*first), "PRIMARY");
    finish(*first);
}

TEST_F(SingleInstanceTest, TwoSimultaneousStartsMakeOneInstance)
{
    auto a = probe("profile-a", {"/tmp/a.md"}, 2000);
    auto b = probe("profile-a", {"/tmp/b.md"}, 2000);
    const QString outA = finish(*a);
    const QString outB = finish(*b);
    // The primary may print a MESSAGE line after PRIMARY, so only its beginning is compared, while
    // a forwarding probe prints exactly one word.
    const int primaries = int(outA.startsWith("PRIMARY")) + int(outB.startsWith("PRIMARY"));
    const int forwarded = int(outA == "FORWARDED") + int(outB == "FORWARDED");
    EXPECT_EQ(primaries, 1) << outA.toStdString() << " / " << outB.toStdString();
    EXPECT_EQ(forwarded, 1);
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDroppedUnanswered)
{
    // Four bad messages can each use up the full second of waiting below, so the hold of 8 seconds
    // leaves time for the proper request afterwards.
    auto first = probe("profile-a", {}, 8000);
    ASSERT_EQ(firstLine(*first), "PRIMARY");
    const QString path = SingleInstance("profile-a", m_runtime.path()).socketPath();
    // A message is its body's length as four big-endian bytes, then the body: "not json" has 8
    // bytes and is sent as 00 00 00 08 and the text.
    auto frame = [](const QByteArray &body) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(body.size()), bytes.data());
        return bytes + body;
    };
    // Only a length is sent, one above the limit, with no body after it.
    QByteArray oversize(4, '\0');
    qToBigEndian<quint32>(quint32(SingleInstance::kMaxMessageBytes + 1), oversize.data());
    for (const QByteArray &bytes : {frame("not json"), frame(R"({"files": "x", "urls": []})"),
                                    frame(R"({"files": ["relative.md"], "urls": []})"), oversize}) {
        SCOPED_TRACE(bytes.mid(4).toStdString());
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        // The result is ignored because no data is what the test hopes for; the wait ends early if
        // the server closes the connection.
        socket.waitForReadyRead(1000);
        EXPECT_TRUE(socket.readAll().isEmpty());
    }
    // The instance still serves a proper request.
    auto second = probe("profile-a", {"/tmp/ok.md"});
    EXPECT_EQ(finish(*second), "FORWARDED");
    EXPECT_EQ(firstLine(*first), "MESSAGE files=/tmp/ok.md urls= token=");
    first->kill();
    first->waitForFinished();
}

// Idle and half-sent connections are dropped after the read timeout, at most kMaxConnections are
// held at once, and once they are gone a proper request is answered.
TEST_F(SingleInstanceTest, IdleConnectionsTimeOutAndTheirNumberIsCapped)
{
    // The server runs inside the test here, so its connections can be counted and its timeout
    // shortened. It works only while the test processes events, hence the loops below.
    SingleInstance server(QStringLiteral("profile-c"), m_runtime.path());
    ASSERT_EQ(server.start({}), SingleInstance::Role::Primary);
    server.setReadTimeoutMs(1000);
    QList<SingleInstance::Message> received;
    QObject::connect(&server, &SingleInstance::messageReceived,
                     [&received](const SingleInstance::Message &message) { received << message; });

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Twenty more connections than allowed: the even ones send two of the four length bytes, the
    // odd ones nothing. The vector keeps the sockets alive, so none is closed from this side.
    for (int i = 0; i < SingleInstance::kMaxConnections + 20; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(server.socketPath());
        if (i % 2 == 0)
            socket->write(QByteArray("\0\0", 2)); // half a length
        idle.push_back(std::move(socket));
    }
    QElapsedTimer timer;
    timer.start();
    // 150 ms is well under the read timeout of 1000 ms, so the idle connections are still held
    // when they are counted.
    while (timer.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LE(server.connectionCount(), SingleInstance::kMaxConnections);
    EXPECT_GT(server.connectionCount(), 0);

    QLocalSocket client;
    const QByteArray request = SingleInstance::encodeMessage({{QStringLiteral("/tmp/ok.md")}, {}, {}});
    QByteArray answer;
    timer.restart();
    bool sent = false;
    while (answer.isEmpty() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The request goes out once, and only after timeouts have brought the count below the
        // limit, so the client is not one of the connections turned away.
        if (!sent && server.connectionCount() < SingleInstance::kMaxConnections) {
            client.connectToServer(server.socketPath());
            client.write(request);
            client.flush();
            sent = true;
        }
        answer += client.readAll();
    }
    EXPECT_EQ(answer, QByteArray("K"));
    // Exactly one message: the half-sent lengths have produced none.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().files, QStringList{QStringLiteral("/tmp/ok.md")});

    timer.restart();
    while (server.connectionCount() > 0 && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.connectionCount(), 0);
    for (const auto &socket : idle) {
        // Gives the socket a chance to notice, without waiting, that the server has closed its
        // end.
        socket->waitForDisconnected(0);
        QCoreApplication::processEvents();
        EXPECT_NE(socket->state(), QLocalSocket::ConnectedState);
    }
}

// The table fixes the shape: files and urls are needed, token may be missing but must be a string,
// and file paths are absolute. One unknown key or one entry of the wrong type spoils the whole
// message.
TEST(SingleInstanceMessageTest, OnlyTheExpectedShapeDecodes)
{
    struct Case
    {
        const char *json;
        bool valid;
    };
    const std::vector<Case> cases = {
        {R"({"files": ["/a.md"], "urls": ["zovazezi://1"], "token": "t"})", true},
        {R"({"files": [], "urls": []})", true},
        {R"({"files": ["/a.md"], "urls": [], "extra": 1})", false},
        {R"({"files": [1], "urls": []})", false},
        {R"({"files": ["a.md"], "urls": []})", false},
        {R"({"files": [], "urls": [], "token": 5})", false},
        {R"(["/a.md"])", false},
        {R"({"urls": []})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(SingleInstance::decodeMessage(c.json).has_value(), c.valid);
    }
    const SingleInstance::Message message{{"/x y.md"}, {"rirozovu://imgur?a=1"}, "tok"};
    // encodeMessage puts the four length bytes in front and decodeMessage expects the body alone,
    // so they are cut off between the two.
    EXPECT_EQ(SingleInstance::decodeMessage(SingleInstance::encodeMessage(message).mid(4)), message);
}

} // namespace
