/*
 * Starts the python3 peer, learns its port from the first line of its output, and then steers it
 * over short HTTP exchanges. The constructor blocks until the port is known or a start error is
 * set; a port of 0 marks a failed start and makes the control exchanges give up at once. Routes,
 * captured requests and failures live in the peer process, so these methods send or fetch JSON and
 * keep no copy here.
 */
#include "common/loopback/LoopbackPeer.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>

#include <optional>

namespace velto::test {

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kControlTimeoutMs = 10000;

} // namespace

QString LoopbackPeer::scriptPath()
{
    return QStringLiteral(VELTO_LOOPBACK_PEER_SCRIPT);
}

LoopbackPeer::LoopbackPeer(const QStringList &pluginFiles)
    : m_process(std::make_unique<QProcess>())
{
    // The -u option turns off Python's output buffering, so the port line reaches the pipe without
    // waiting for a full buffer.
    QStringList arguments{QStringLiteral("-u"), scriptPath()};
    for (const QString &plugin : pluginFiles)
        arguments << QStringLiteral("--plugin") << plugin;
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    // Its standard error (debug output) goes to the test's.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("python3"), arguments);
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        m_startError = QStringLiteral("python3 did not start: ") + m_process->errorString();
        return;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray line;
    // The line may arrive in pieces, so they are gathered until a newline shows up, with one
    // deadline shared by the waits.
    while (!line.contains('\n') && !deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        line += m_process->readAll();
    }
    if (!line.startsWith("PORT ")) {
        m_startError = QStringLiteral("the peer did not report its port: ") + QString::fromUtf8(line);
        return;
    }
    // For "PORT 40123\n" this skips the five characters of "PORT " and trims the newline, giving
    // 40123. Text that is no number gives 0, which the next check reports.
    m_port = quint16(line.mid(5).trimmed().toUInt());
    if (m_port == 0)
        m_startError = QStringLiteral("the peer reported no port");
}

LoopbackPeer::~LoopbackPeer()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->closeWriteChannel(); // the peer exits when its standard input closes
    // A peer that ignores the closed input gets three seconds before it is killed; the second wait
    // lets the killed process be reaped.
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

bool LoopbackPeer::isRunning() const
{
    return m_port != 0 && m_process->state() == QProcess::Running;
}

qint64 LoopbackPeer::processId() const
{
    return m_process->processId();
}

QUrl LoopbackPeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl LoopbackPeer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

std::optional<QByteArray> LoopbackPeer::control(const QByteArray &method, const QByteArray &path,
                                                const QByteArray &body) const
{
    if (!isRunning())
        return std::nullopt;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(kControlTimeoutMs))
        return std::nullopt;
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    request += body;
    socket.write(request);
    if (!socket.waitForBytesWritten(kControlTimeoutMs))
        return std::nullopt;
    QByteArray answer;
    QDeadlineTimer deadline(kControlTimeoutMs);
    // The request asks for "Connection: close", so the end of the answer is the peer's disconnect;
    // its Content-Length is not read.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(int(deadline.remainingTime())))
            answer += socket.readAll();
    }
    answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the status code starts at index 9. An answer without the blank line
    // after its headers, or with another status, counts as a failure.
    if (!answer.startsWith("HTTP/1.") || split < 0 || answer.mid(9, 3) != "200")
        return std::nullopt;
    return answer.mid(split + 4);
}

bool LoopbackPeer::addRoute(const QJsonObject &route)
{
    return control("POST", "/__velto/routes", QJsonDocument(route).toJson(QJsonDocument::Compact)).has_value();
}

bool LoopbackPeer::addRoutes(const QJsonArray &routes)
{
    return control("POST", "/__velto/routes", QJsonDocument(routes).toJson(QJsonDocument::Compact)).has_value();
}

bool LoopbackPeer::reset()
{
    return control("DELETE", "/__velto/routes").has_value();
}

QJsonArray LoopbackPeer::requests() const
{
    const auto body = control("GET", "/__velto/requests");
    return body ? QJsonDocument::fromJson(*body).array() : QJsonArray();
}

QStringList LoopbackPeer::failures() const
{
    const auto body = control("GET", "/__velto/failures");
    // An unreachable peer yields one entry instead of an empty list, so a test expecting no
    // failures does not pass by accident.
    if (!body)
        return {QStringLiteral("the peer could not be asked for its failures")};
    QStringList out;
    for (const QJsonValue &value : QJsonDocument::fromJson(*body).array())
        out << value.toString();
    return out;
}

} // namespace velto::test
