#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace velto::platform {
struct HttpRequest;
}

namespace velto::test {

// A server from the npm test packages (tests/npm), run with node on 127.0.0.1 for the life of
// this object; its port is read from the first "127.0.0.1:<port>" it prints.
class NodePeer
{
public:
    // `script` is relative to tests/npm/node_modules.
    NodePeer(const QString &script, const QStringList &arguments);
    ~NodePeer();
    NodePeer(const NodePeer &) = delete;
    NodePeer &operator=(const NodePeer &) = delete;

    // The path under tests/npm/node_modules; empty when the packages are not installed.
    static QString modulePath(const QString &relative);

    bool isRunning() const { return m_port != 0; }
    QString startError() const { return m_error; }
    QString workingDirectory() const { return m_directory.path(); }
    QUrl baseUrl() const;

private:
    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

// The Azure Blob emulator (Azurite) with its published development account, on 127.0.0.1 for the
// life of this object.
class AzuriteBlobPeer : public NodePeer
{
public:
    static inline const QString kAccount = QStringLiteral("devstoreaccount1");
    static inline const QString kKey =
        QStringLiteral("Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==");

    AzuriteBlobPeer();

    // Signs the request with the account's SharedKey (x-ms-date now); `resourceExtra` holds the
    // canonical resource's query lines ("\nrestype:container").
    static void sign(velto::platform::HttpRequest &request, const QString &resourceExtra = QString());
    // Creates the container, as the user does in the portal; the HTTP status, 0 without an answer.
    int createContainer(const QString &container) const;
};

} // namespace velto::test
