#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace velto::test {

// A scriptable HTTP/1.1 server on 127.0.0.1 for network tests: tests/common/loopback/peer.py,
// run with python3 for the life of this object. Link the `velto_test_loopback` library.
//
//     LoopbackPeer peer;                         // starts it; port 0, read back
//     ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
//     peer.addRoute(QJsonObject{{"method", "POST"}, {"path", "^/v1/posts$"}, {"status", 201},
//                               {"json", QJsonObject{{"id", 7}}},
//                               {"expect", QJsonObject{{"headers", QJsonObject{{"Authorization", "Bearer t"}}}}}});
//     request.url = peer.url("/v1/posts");       // or point ServiceHosts at peer.baseUrl()
//     ... run the code under test, wait with waitFor() ...
//     EXPECT_TRUE(peer.failures().isEmpty());   // every expectation held
//     QJsonArray seen = peer.requests();         // what arrived, in order
//
// Route and expectation keys are documented at the top of peer.py (status, headers, body, json,
// delay, drop, garbage, sequence; expect: headers, headerPatterns, absentHeaders, query, json,
// form, multipart, body). A failed expectation answers 400 and is listed by failures().
// Protocol modules for later tests are passed as plugin files (see peer.py: setup(server)).
//
// The control calls are plain blocking socket exchanges: they run no event loop, so no
// completion of the code under test runs inside them. The destructor stops the process (its
// standard input closes, then it is killed if it lingers), so no process outlives the test.
// Set VELTO_PEER_DEBUG=1 to see headers and bodies on standard error; they are hidden otherwise
// because they hold the tests' secrets.
class LoopbackPeer
{
public:
    explicit LoopbackPeer(const QStringList &pluginFiles = {});
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    static QString scriptPath();

    bool isRunning() const;
    QString startError() const { return m_startError; }
    quint16 port() const { return m_port; }
    qint64 processId() const;
    // "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;

    bool addRoute(const QJsonObject &route);
    bool addRoutes(const QJsonArray &routes);
    // Forgets routes, captured requests and failures.
    bool reset();
    QJsonArray requests() const;
    QStringList failures() const;

    // One blocking HTTP/1.1 exchange with the peer; the answer's body, or nothing on failure.
    std::optional<QByteArray> control(const QByteArray &method, const QByteArray &path,
                                      const QByteArray &body = {}) const;

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_startError;
};

} // namespace velto::test
