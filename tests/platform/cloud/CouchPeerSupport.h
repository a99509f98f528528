#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace velto::test::cloud {

// A CouchDB-protocol server (pouchdb-server from tests/npm) on a free 127.0.0.1 port, its data in
// memory or in a temporary folder, for the life of this object. isRunning() is false, with the
// reason in startError(), when the package is not installed or the server did not answer.
// It counts as started once its own process reports listening on the port and the port answers
// HTTP; a port another program took meanwhile makes it try another one.
class CouchPeer
{
public:
    enum class Storage { Memory, Disk };

    // `port` is the one to try first (0: any free one).
    explicit CouchPeer(Storage storage = Storage::Memory, quint16 port = 0);
    ~CouchPeer();
    CouchPeer(const CouchPeer &) = delete;
    CouchPeer &operator=(const CouchPeer &) = delete;

    bool isRunning() const { return m_running; }
    const QString &startError() const { return m_error; }
    QUrl baseUrl() const;

    // Makes `user` a server administrator with that password (administrators may make databases
    // on every CouchDB-protocol server). The first one ends the server's open "everyone is
    // administrator" mode; later ones are made as the first.
    bool addAdministrator(const QString &user, const QString &password);

    // Ends the server at once (SIGKILL: nothing is flushed or closed), and starts it again on the
    // same port and data folder (which fails when another program took the port meanwhile).
    void killHard();
    bool restart();

    // One server for the whole test program, started on first use and stopped when the tests end.
    static CouchPeer &shared();

private:
    enum class Start { Running, PortTaken, Failed };
    Start start();

    const Storage m_storage;
    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
    QString m_adminUser;
    QString m_adminPassword;
};

} // namespace velto::test::cloud
