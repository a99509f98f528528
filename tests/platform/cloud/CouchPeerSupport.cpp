#include "CouchPeerSupport.h"

#include "platform/cloud/CouchConnection.h"

// Benchmarks start a server of their own and build without the test framework.
#ifndef VELTO_COUCH_PEER_WITHOUT_SHARED
#include <gtest/gtest.h>
#endif

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace velto::test::cloud {

namespace {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether the server answers HTTP on the port yet.
bool answers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(500))
        return false;
    socket.write("GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    if (!socket.waitForBytesWritten(500) || !socket.waitForReadyRead(2000))
        return false;
    return socket.readAll().startsWith("HTTP/1.1 200");
}

} // namespace

CouchPeer::CouchPeer(Storage storage)
    : m_storage(storage)
{
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free loopback port");
        return;
    }
    start();
}

bool CouchPeer::start()
{
    const QString script = QStringLiteral(VELTO_TEST_NPM_MODULES "/pouchdb-server/bin/pouchdb-server");
    if (!QFileInfo::exists(script)) {
        m_error = QStringLiteral("pouchdb-server is not installed (scripts/bootstrap installs tests/npm)");
        return false;
    }
    const QString guard = QStringLiteral(VELTO_COUCH_PEER_GUARD);
    QStringList arguments{QStringLiteral("--require"), guard, script, QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                          QString::number(m_port), QStringLiteral("--no-stdout-logs"), QStringLiteral("--dir"),
                          m_directory.path()};
    if (m_storage == Storage::Memory)
        arguments.append(QStringLiteral("--in-memory"));
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_directory.path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("node"), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("node did not start: ") + m_process->errorString();
        return false;
    }
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        if (answers(m_port)) {
            m_running = true;
            return true;
        }
        QThread::msleep(100);
    }
    m_error = QStringLiteral("pouchdb-server did not answer: ") + QString::fromUtf8(m_process->readAll().right(500));
    return false;
}

void CouchPeer::killHard()
{
    m_running = false;
    if (!m_process)
        return;
    m_process->kill(); // SIGKILL
    m_process->waitForFinished(5000);
    m_process.reset();
}

bool CouchPeer::restart()
{
    killHard();
    return start();
}

CouchPeer::~CouchPeer()
{
    killHard();
}

bool CouchPeer::addAdministrator(const QString &user, const QString &password)
{
    using namespace velto::platform;
    using namespace velto::platform::cloud;
    const CouchConnection couch(CouchAccount{baseUrl(), m_adminUser, m_adminPassword});
    const QByteArray quoted = QJsonDocument(QJsonArray{password}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const CouchResult made = couch.send("PUT", {QStringLiteral("_config"), QStringLiteral("admins"), user}, {},
                                        HttpBody::raw(quoted, "application/json"), CouchFailure::Subject::Document);
    if (made.failure)
        return false;
    if (m_adminUser.isEmpty()) {
        m_adminUser = user;
        m_adminPassword = password;
    }
    return true;
}

#ifndef VELTO_COUCH_PEER_WITHOUT_SHARED
namespace {

CouchPeer *g_shared = nullptr;

// Stops the shared server when the tests end, while the application object still exists.
class SharedPeerEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        delete g_shared;
        g_shared = nullptr;
    }
};

} // namespace

CouchPeer &CouchPeer::shared()
{
    static const bool registered = [] {
        ::testing::AddGlobalTestEnvironment(new SharedPeerEnvironment);
        return true;
    }();
    Q_UNUSED(registered);
    if (!g_shared) {
        g_shared = new CouchPeer;
        if (g_shared->isRunning() && !g_shared->addAdministrator(QStringLiteral("root"), QStringLiteral("root-secret")))
        {
            g_shared->m_error = QStringLiteral("the server's administrator could not be made");
            g_shared->m_running = false;
        }
    }
    return *g_shared;
}

#endif

QUrl CouchPeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

} // namespace velto::test::cloud
