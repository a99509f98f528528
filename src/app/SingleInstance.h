#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

// One running instance per profile. The first `velto` listens on a local socket in the user's
// runtime folder, named from a digest of the settings file's path, so two profiles never meet; a
// later `velto` on the same profile hands its files, URLs and activation token to it in one
// message and exits once the first has acknowledged it. "Connect, else listen" runs under a lock
// file, so two simultaneous starts end with one instance; a socket left by a crashed instance is
// taken over.
//
// Message: a 4-byte big-endian length, then a JSON object {"files": [absolute paths], "urls":
// [texts], "token": text}, at most 1 MiB. Anything else is dropped unanswered, and so is a
// connection that has not sent a complete message within kReadTimeoutMs; beyond
// kMaxConnections open at once, new connections are closed at once.
//
// Threading: main thread.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    struct Message
    {
        QStringList files;
        QStringList urls;
        QString activationToken;
        bool isEmpty() const { return files.isEmpty() && urls.isEmpty(); }
        friend bool operator==(const Message &, const Message &) = default;
    };
    enum class Role { Primary, Forwarded, Failed };

    static constexpr qint64 kMaxMessageBytes = 1 << 20;
    static constexpr int kAckTimeoutMs = 5000;
    static constexpr int kReadTimeoutMs = 3000;
    static constexpr int kMaxConnections = 16;

    // `profileKey` names the profile (the settings file's path); `runtimeFolder` is where the
    // socket lives (empty: $XDG_RUNTIME_DIR, else the runtime location Qt finds).
    explicit SingleInstance(const QString &profileKey, const QString &runtimeFolder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_socketPath; }
    // Connections being read now.
    int connectionCount() const { return m_connections; }
    // Shortens the read timeout (for tests).
    void setReadTimeoutMs(int ms) { m_readTimeoutMs = ms; }

    // Becomes the listening instance, or hands `message` to the one already running. Failed (with
    // the reason) when the running one did not acknowledge in time or nothing could listen.
    Role start(const Message &message, QString *error = nullptr);

    static QByteArray encodeMessage(const Message &message);
    // The message of a JSON body; nothing unless it has exactly the expected shape.
    static std::optional<Message> decodeMessage(const QByteArray &body);

Q_SIGNALS:
    void messageReceived(const SingleInstance::Message &message);

private:
    void acceptConnection();
    void readFrom(QLocalSocket *socket);
    static void drop(QLocalSocket *socket);

    QString m_socketPath;
    QPointer<QLocalServer> m_server;
    int m_connections = 0;
    int m_readTimeoutMs = kReadTimeoutMs;
};
