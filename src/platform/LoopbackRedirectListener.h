#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace velto::platform {

// Takes a provider's redirect to a desktop application: a small HTTP server on 127.0.0.1 at an
// ephemeral port that answers one path. A GET of that path (any query) goes to the handler as
// the full address "http://127.0.0.1:<port><path>?<query>"; when the handler accepts it, the
// browser gets a plain page saying to return to Velto and the listener closes; otherwise a plain
// "not valid" page and the listener keeps waiting. Every other request is refused. The request
// head may be at most 8 KB; a connection that has not sent it within 5 seconds is closed. No
// part of the request is echoed back.
//
// Threading: main thread.
class LoopbackRedirectListener : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<bool(const QUrl &callback)>;

    static constexpr int kMaxHeadBytes = 8 * 1024;
    static constexpr int kConnectionTimeoutMs = 5000;

    explicit LoopbackRedirectListener(const QString &path = QStringLiteral("/oauthredirect"),
                                      QObject *parent = nullptr);
    ~LoopbackRedirectListener() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Starts listening; false when no port could be had.
    bool listen();
    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port><path>"; empty while not listening.
    QString redirectUri() const;
    // Stops listening and drops open connections.
    void close();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &text);

    QString m_path;
    QTcpServer *m_server;
    Handler m_handler;
};

} // namespace velto::platform
