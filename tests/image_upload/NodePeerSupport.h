#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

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

} // namespace velto::test
