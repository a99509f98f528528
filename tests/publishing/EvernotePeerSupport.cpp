/*
 * Drives a Python note-store script as a child process, so tests can publish to a real server on
 * the loopback address. The constructor starts the script and waits for one line naming its ports;
 * each control request then opens its own short connection, and the destructor ends the child. A
 * failed start leaves an error text and a zero port, which callers test before going on. Two
 * static helpers need no running peer: one has the same script encode a request, the other
 * validates a note with xmllint.
 */
#include "publishing/EvernotePeerSupport.h"

#include "common/TestSupport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryFile>

namespace velto::test {

QString EvernotePeer::scriptPath()
{
    return fixturePath(QStringLiteral("publishing/evernote/note_store_peer.py"));
}

EvernotePeer::EvernotePeer(bool tls) : m_process(std::make_unique<QProcess>()), m_tls(tls)
{
    // Python's stderr goes straight to the test's own, so a traceback is visible and stdout
    // carries only what is parsed below.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The -u switch turns off Python's output buffering; without it the port line could stay in
    // the child's buffer until the wait runs out.
    QStringList arguments{QStringLiteral("-u"), scriptPath()};
    if (tls)
        arguments << QStringLiteral("--tls");
    m_process->start(QStringLiteral("python3"), arguments);
    if (!m_process->waitForStarted(15000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process->errorString();
        return;
    }
    // The 20 seconds cover the whole loop, not each read, because the line may arrive in pieces.
    QDeadlineTimer deadline(20000);
    QByteArray line;
    while (!line.contains('\n') && !deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        line += m_process->readAll();
    }
    const QList<QByteArray> parts = line.trimmed().split(' ');
    // A plain peer must answer like "PORT 4001 4002", three parts, and a TLS peer adds a fourth,
    // the certificate. On any other count the ports stay 0, so isRunning() is false.
    if (parts.size() != (tls ? 4 : 3) || parts.at(0) != "PORT") {
        m_error = QStringLiteral("the note-store peer did not report its ports: ") + QString::fromUtf8(line);
        return;
    }
    m_storePort = quint16(parts.at(1).toUInt());
    m_controlPort = quint16(parts.at(2).toUInt());
    if (tls)
        m_certificate = QString::fromUtf8(parts.at(3));
}

EvernotePeer::~EvernotePeer()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    // End of file on stdin comes first and gives the script three seconds to leave by itself; only
    // then is it killed.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QUrl EvernotePeer::noteStoreUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/shard/s1/notestore").arg(m_tls ? "https" : "http").arg(m_storePort));
}

std::optional<QByteArray> EvernotePeer::control(const QByteArray &method, const QByteArray &path, const QByteArray &body) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_controlPort);
    if (!socket.waitForConnected(10000))
        return std::nullopt;
    // HTTP/1.0 without keep-alive lets the server close the connection after its answer, and that
    // close ends the read loop below.
    socket.write(method + ' ' + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    // The second condition picks up bytes that are already buffered when the wait fails because
    // the peer has closed.
    while (socket.waitForReadyRead(10000) || socket.bytesAvailable())
        answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (split < 0)
        return std::nullopt;
    return answer.mid(split + 4);
}

bool EvernotePeer::setup(const QJsonObject &request)
{
    return control("POST", "/setup", QJsonDocument(request).toJson(QJsonDocument::Compact)).has_value();
}

QJsonArray EvernotePeer::calls() const
{
    // With no answer the empty bytes parse to a null document, so the caller gets an empty array.
    return QJsonDocument::fromJson(control("GET", "/calls").value_or(QByteArray())).array();
}

QJsonArray EvernotePeer::calls(const QString &method) const
{
    QJsonArray selected;
    for (const QJsonValue &call : calls()) {
        if (call.toObject().value(QStringLiteral("method")).toString() == method)
            selected.append(call);
    }
    return selected;
}

QJsonObject EvernotePeer::notes() const
{
    return QJsonDocument::fromJson(control("GET", "/notes").value_or(QByteArray())).object();
}

std::optional<QByteArray> EvernotePeer::pythonBytes(const QJsonObject &request, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("python3"), {scriptPath(), QStringLiteral("--encode")});
    process.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return std::nullopt;
    }
    return QByteArray::fromHex(process.readAllStandardOutput().trimmed());
}

QString EvernotePeer::dtdErrors(const QString &enml)
{
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("no temporary file");
    file.write(enml.toUtf8());
    // xmllint opens the file by name, so the text must have left Qt's buffer before the process
    // starts.
    file.flush();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With --nonet nothing may be fetched, so external references have to be resolved through this
    // local catalog.
    environment.insert(QStringLiteral("XML_CATALOG_FILES"), fixturePath(QStringLiteral("publishing/evernote/catalog.xml")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xmllint"), {QStringLiteral("--nonet"), QStringLiteral("--noout"), QStringLiteral("--dtdvalid"),
                                              fixturePath(QStringLiteral("publishing/evernote/enml2.dtd")), file.fileName()});
    if (!process.waitForFinished(30000))
        return QStringLiteral("xmllint did not finish");
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // An empty string means valid, so a failure without any output still needs a text.
    return errors.isEmpty() ? QStringLiteral("xmllint failed") : errors;
}

} // namespace velto::test
