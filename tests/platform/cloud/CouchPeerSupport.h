#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace velto::test::cloud {

// A CouchDB-protocol server (pouchdb-server from tests/npm) on a free 127.0.0.1 port, in memory,
// for the life of this object. isRunning() is false, with the reason in startError(), when the
// package is not installed or the server did not answer.
class CouchPeer
{
public:
    CouchPeer();
    ~CouchPeer();
    CouchPeer(const CouchPeer &) = delete;
    CouchPeer &operator=(const CouchPeer &) = delete;

    bool isRunning() const { return m_port != 0; }
    const QString &startError() const { return m_error; }
    QUrl baseUrl() const;

    // Makes `user` a server administrator with that password (administrators may make databases
    // on every CouchDB-protocol server). The first one ends the server's open "everyone is
    // administrator" mode; later ones are made as the first.
    bool addAdministrator(const QString &user, const QString &password);

    // One server for the whole test program, started on first use and stopped when the tests end.
    static CouchPeer &shared();

private:
    QTemporaryDir m_directory;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
    QString m_adminUser;
    QString m_adminPassword;
};

} // namespace velto::test::cloud
