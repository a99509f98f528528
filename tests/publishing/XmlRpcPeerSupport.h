#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velto::test {

// The XML-RPC blog of tests/fixtures/publishing/xmlrpc_peer.py (Python's xmlrpc.server on
// 127.0.0.1), running while the object lives.
class XmlRpcPeer
{
public:
    ~XmlRpcPeer();
    // Starts the peer and reads its port; false when it did not come up.
    bool start();
    int port() const { return m_port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // The names of the methods it was called with, in order.
    QStringList callNames() const;

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace velto::test
