/*
 * Runs a pouchdb-server under node as a child process and reports whether it came up. The
 * constructor settles on a port and start() launches the server, waits for its listening line and
 * then for an HTTP answer. Only a taken port sends the constructor round again; other failures end
 * the attempt with a message in m_error. killHard() drops the process but leaves m_port and
 * m_directory alone, which is what lets restart() come back in the same place. The shared instance
 * adds an administrator on top, and is compiled only where googletest is available.
 */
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

namespace velto::test::cloud {

namespace {

// The probe closes its listener on return, so the port is free only at that moment and is not
// reserved. Zero means that no port could be found.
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
    // Only the start of the answer is compared, so it does not matter whether the body has fully
    // arrived. Node writes HTTP/1.1 in its status line even for a 1.0 request.
    return socket.readAll().startsWith("HTTP/1.1 200");
}

} // namespace

CouchPeer::CouchPeer(Storage storage, quint16 port)
    : m_storage(storage)
{
    // A free port found here can be taken by another program before the server binds it.
    constexpr int kAttempts = 5;
    m_port = port;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (m_port == 0)
            m_port = freeLoopbackPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return;
        }
        // Success and lasting failures both end the loop, since another port would not cure a
        // missing package or a node that does not start.
        if (start() != Start::PortTaken)
            return;
        // Zero makes the next round look for a free port, so a requested port is tried only once.
        // After five taken ports the object stays not running, with the last start's message.
        m_port = 0;
    }
}

CouchPeer::Start CouchPeer::start()
{
    const QString script = QStringLiteral(VELTO_TEST_NPM_MODULES "/pouchdb-server/bin/pouchdb-server");
    if (!QFileInfo::exists(script)) {
        m_error = QStringLiteral("pouchdb-server is not installed (scripts/bootstrap installs tests/npm)");
        return Start::Failed;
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
        return Start::Failed;
    }
    // The process's own word that it listens on the port (a loaded machine can take many seconds
    // to load the server), then the port's first HTTP answer.
    const QByteArray listening = "velto-couch-peer listening " + QByteArray::number(m_port);
    QByteArray output;
    QDeadlineTimer deadline(60000);
    bool listens = false;
    while (!listens && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        // Lines already buffered are handled first, because waiting for new data could stall while
        // the awaited line is in hand. Waits last at most a second, so the deadline and the
        // process state are checked regularly.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000))))
            continue;
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine();
            output += line;
            // The whole line must match, so a report for port 59841 is not taken for port 5984.
            // Once set, the flag survives later lines of the same batch.
            listens = listens || line.trimmed() == listening;
        }
    }
    if (!listens) {
        m_process->waitForFinished(5000);
        output += m_process->readAll();
        // Exit code 98 is read as a taken port, and only if the process ended by itself. This must
        // be worked out before killHard(), which discards the process object.
        const bool taken = m_process->state() == QProcess::NotRunning && m_process->exitCode() == 98;
        m_error = (taken ? QStringLiteral("port %1 is taken: ").arg(m_port) : QStringLiteral("pouchdb-server did not start: ")) +
                  QString::fromUtf8(output.right(500));
        killHard();
        return taken ? Start::PortTaken : Start::Failed;
    }
    // Both waiting phases share one 60 second deadline, so a slow load leaves less time for the
    // first HTTP answer.
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        if (answers(m_port)) {
            m_running = true;
            return Start::Running;
        }
        m_process->waitForReadyRead(100);
        m_process->readAll();
    }
    m_error = QStringLiteral("pouchdb-server did not answer: ") + QString::fromUtf8(m_process->readAll().right(500));
    return Start::Failed;
}

void CouchPeer::killHard()
{
    m_running = false;
    if (!m_process)
        return;
    m_process->kill(); // SIGKILL
    // Waiting for the process to end matters to restart(), which binds the same port straight
    // afterwards. With no process left, a further call, such as the destructor's, does nothing
    // more.
    m_process->waitForFinished(5000);
    m_process.reset();
}

bool CouchPeer::restart()
{
    killHard();
    // Unlike the constructor, this makes a single attempt: a taken port counts as failure, because
    // callers rely on the address staying the same.
    return start() == Start::Running;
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
    // The request body is a bare JSON string, but QJsonDocument is built here from an array. The
    // password is wrapped in one and the brackets are cut off: ["pw"] becomes "pw". Quotes and
    // backslashes inside it are escaped on the way.
    const QByteArray quoted = QJsonDocument(QJsonArray{password}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const CouchResult made = couch.send("PUT", {QStringLiteral("_config"), QStringLiteral("admins"), user}, {},
                                        HttpBody::raw(quoted, "application/json"), CouchFailure::Subject::Document);
    if (made.failure)
        return false;
    // Only the first administrator is remembered, and later calls sign in as that one.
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
    // A server that failed to start is kept too, so later calls return it with its error instead
    // of trying again.
    if (!g_shared) {
        g_shared = new CouchPeer;
        if (g_shared->isRunning() && !g_shared->addAdministrator(QStringLiteral("root"), QStringLiteral("root-secret")))
        {
            g_shared->m_error = QStringLiteral("the server's administrator could not be made");
            // Without its administrator the shared server is reported as not running, so callers
            // that check isRunning() see the reason in startError().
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
