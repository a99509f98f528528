/*
 * Runs a Python script as a child process and learns its port from the first line it prints;
 * start() must succeed before callNames(), which builds its address from that port.
 */
#include "publishing/XmlRpcPeerSupport.h"

#include "common/TestSupport.h"

namespace velto::test {

XmlRpcPeer::~XmlRpcPeer()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
}

bool XmlRpcPeer::start()
{
    m_process.start(QStringLiteral("python3"), {fixturePath(QStringLiteral("publishing/xmlrpc_peer.py"))});
    if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
        return false;
    // Text that is not a number converts to 0, which the test below reports as a failed start.
    m_port = m_process.readLine().trimmed().toInt();
    return m_port > 0;
}

QStringList XmlRpcPeer::callNames() const
{
    QProcess ask;
    ask.start(QStringLiteral("python3"),
              {QStringLiteral("-c"), QStringLiteral("import xmlrpc.client;print('\\n'.join(c[0] for c in "
                                                    "xmlrpc.client.ServerProxy('%1/').test.calls()))")
                                         .arg(base())});
    ask.waitForFinished(10000);
    return QString::fromUtf8(ask.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace velto::test
