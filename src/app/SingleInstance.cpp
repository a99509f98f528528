/*
 * Decides in start() whether this process becomes the listener or hands its message to one that
 * already listens. The sending side blocks in start() with timed waits, while the listening side
 * works from signals: acceptConnection() prepares a socket, readFrom() gathers its bytes until a
 * frame is whole, then decodes, acknowledges and emits messageReceived(). Unusable input and late
 * peers end in drop(). m_connections counts an accepted socket until its object is destroyed.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace {

const char kAck = 'K';
const char *const kBufferProperty = "veltoBuffer";

QString runtimeFolderOrDefault(const QString &folder)
{
    if (!folder.isEmpty())
        return folder;
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir())
        return xdg;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// All or nothing: one item that is not a string rejects the list. A missing key is no array
// either, so "files" and "urls" must both be present, if only as [].
std::optional<QStringList> stringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

} // namespace

SingleInstance::SingleInstance(const QString &profileKey, const QString &runtimeFolder, QObject *parent)
    : QObject(parent)
{
    // 16 hex digits keep 64 bits of the digest. The short fixed length matters because Unix limits
    // a socket path to about a hundred bytes.
    const QByteArray digest = QCryptographicHash::hash(profileKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString folder = runtimeFolderOrDefault(runtimeFolder);
    QDir().mkpath(folder);
    m_socketPath = QDir(folder).filePath(QStringLiteral("velto-%1.sock").arg(QString::fromLatin1(digest)));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

// An empty message has the 33-byte body {"files":[],"token":"","urls":[]}, so the frame starts
// with 00 00 00 21 and is 37 bytes long.
QByteArray SingleInstance::encodeMessage(const Message &message)
{
    QJsonObject object;
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(message.files));
    object.insert(QStringLiteral("urls"), QJsonArray::fromStringList(message.urls));
    object.insert(QStringLiteral("token"), message.activationToken);
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

std::optional<SingleInstance::Message> SingleInstance::decodeMessage(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (const QString &key : object.keys()) {
        if (key != QLatin1String("files") && key != QLatin1String("urls") && key != QLatin1String("token"))
            return std::nullopt;
    }
    const std::optional<QStringList> files = stringArray(object.value(QStringLiteral("files")));
    const std::optional<QStringList> urls = stringArray(object.value(QStringLiteral("urls")));
    const QJsonValue token = object.value(QStringLiteral("token"));
    if (!files || !urls || !(token.isString() || token.isUndefined()))
        return std::nullopt;
    // A relative path would be resolved against the receiver's working directory, not the
    // sender's, so senders must make paths absolute first.
    for (const QString &file : *files) {
        if (!QDir::isAbsolutePath(file))
            return std::nullopt;
    }
    return Message{*files, *urls, token.toString()};
}

// `message` is used for forwarding alone: on Primary no signal is emitted for it, and the caller
// has to handle it.
SingleInstance::Role SingleInstance::start(const Message &message, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return Role::Failed;
    };
    // Held until start() returns. Without it two starters could both find no listener, and the
    // second would remove the socket the first had just opened.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(10000))
        return fail(QStringLiteral("another Velto is starting and holds %1.lock").arg(m_socketPath));

    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (socket.waitForConnected(1000)) {
        socket.write(encodeMessage(message));
        socket.flush();
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        // Each wait gets what is left of the 5000 ms. A peer that drops the message ends the loop
        // early through the state check.
        while (answer.isEmpty() && timer.elapsed() < kAckTimeoutMs && socket.state() == QLocalSocket::ConnectedState) {
            if (socket.waitForReadyRead(int(kAckTimeoutMs - timer.elapsed())))
                answer += socket.readAll();
        }
        if (answer.startsWith(kAck))
            return Role::Forwarded;
        return fail(QStringLiteral("the running Velto did not answer within %1 s").arg(kAckTimeoutMs / 1000));
    }

    // Nobody listens: a socket file left behind by an instance that ended is taken over.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath))
        return fail(QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return Role::Primary;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections >= kMaxConnections) {
            // A flood of connections is not read: each held one costs a descriptor and a wake-up.
            drop(socket);
            continue;
        }
        ++m_connections;
        // Counted down on destruction, not on disconnection, so a socket is counted off exactly
        // once however it ends.
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that sends no complete message in time is dropped; the timer goes with the socket.
        QTimer::singleShot(m_readTimeoutMs, socket, [socket] { drop(socket); });
        // Bytes that came before readyRead was connected may not raise the signal again.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

// Deletion is deferred because this can run inside one of the socket's own signals.
void SingleInstance::drop(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() < 4) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Checked on the header alone, before more is buffered: 1048576 passes, 1048577 does not.
    if (length > kMaxMessageBytes) {
        drop(socket);
        return;
    }
    if (buffer.size() < qsizetype(4 + length)) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QByteArray());
    const std::optional<Message> message = decodeMessage(buffer.mid(4, length));
    if (!message) {
        drop(socket);
        return;
    }
    // The answer goes out before the signal, so slow receivers of messageReceived() cannot make
    // the sender time out.
    socket->write(QByteArray(1, kAck));
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageReceived(*message);
}
