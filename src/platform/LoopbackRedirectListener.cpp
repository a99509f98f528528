/*
 * Runs a one-path HTTP server on the loopback address and hands a matching GET to the handler as a
 * URL. A socket gathers its request head across reads in a "head" property; once the blank line
 * has arrived, the request is checked step by step and the first failed check picks the refusal.
 * An "answered" property marks sockets that have their reply, so that later data is discarded and
 * close() leaves them to finish.
 */
#include "platform/LoopbackRedirectListener.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velto::platform {

LoopbackRedirectListener::LoopbackRedirectListener(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::accept);
}

LoopbackRedirectListener::~LoopbackRedirectListener() = default;

bool LoopbackRedirectListener::listen()
{
    if (m_server->isListening())
        return true;
    // Port 0 lets the system pick a free port, so port() and redirectUri() have a value only after
    // this succeeds.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool LoopbackRedirectListener::isListening() const
{
    return m_server->isListening();
}

quint16 LoopbackRedirectListener::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QString LoopbackRedirectListener::redirectUri() const
{
    if (!m_server->isListening())
        return {};
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(m_path);
}

void LoopbackRedirectListener::close()
{
    m_server->close();
    // Connections still waiting for an answer are dropped; answered ones finish sending it.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
        if (!socket->property("answered").toBool())
            socket->abort();
    }
}

void LoopbackRedirectListener::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // With the socket as context, the timer is dropped if the socket is deleted first.
        // Incoming data does not restart it.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
    }
}

void LoopbackRedirectListener::readFrom(QTcpSocket *socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // Searching the joined bytes finds the blank line even when it is split between two reads.
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxHeadBytes)
            answer(socket, 431, "Request Header Fields Too Large", "Request too large.\n");
        else
            socket->setProperty("head", head);
        return;
    }
    // The check above sees only unfinished heads; this one catches a long head whose end has
    // already arrived.
    if (end > kMaxHeadBytes) {
        answer(socket, 431, "Request Header Fields Too Large", "Request too large.\n");
        return;
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        answer(socket, 400, "Bad Request", "Bad request.\n");
        return;
    }
    if (requestLine[0] != "GET") {
        answer(socket, 405, "Method Not Allowed", "Only GET is answered here.\n");
        return;
    }
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question < 0 ? target : target.left(question);
    if (path != m_path.toUtf8()) {
        answer(socket, 404, "Not Found", "Not found.\n");
        return;
    }
    const QUrl callback(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()) + QString::fromUtf8(target),
                        QUrl::StrictMode);
    // The handler may delete this listener, so no member may be touched after it until `self` has
    // been checked.
    QPointer<LoopbackRedirectListener> self(this);
    const bool accepted = callback.isValid() && m_handler && m_handler(callback);
    if (!self)
        return;
    if (accepted) {
        answer(socket, 200, "OK", "Signed in. You can close this page and return to Velto.\n");
        // Closes only the server; the accepted socket can still send its reply.
        m_server->close();
    } else {
        answer(socket, 400, "Bad Request", "This sign-in link is not valid or has expired. Return to Velto.\n");
    }
}

void LoopbackRedirectListener::answer(QTcpSocket *socket, int status, const QByteArray &reason,
                                      const QByteArray &text)
{
    socket->setProperty("answered", true);
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    reply += "Content-Type: text/plain; charset=utf-8\r\n";
    reply += "Content-Length: " + QByteArray::number(text.size()) + "\r\n";
    reply += "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + text;
    socket->write(reply);
    // Pending bytes are written before the connection closes; the disconnected signal then deletes
    // the socket.
    socket->disconnectFromHost();
}

} // namespace velto::platform
