#include "NodePeerSupport.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace velto::test {

QString NodePeer::modulePath(const QString &relative)
{
    const QString path = QStringLiteral(VELTO_TEST_NPM_MODULES "/") + relative;
    return QFileInfo::exists(path) ? path : QString();
}

NodePeer::NodePeer(const QString &script, const QStringList &arguments)
{
    const QString path = modulePath(script);
    if (path.isEmpty()) {
        m_error = QStringLiteral("%1 is not installed (scripts/bootstrap installs tests/npm)").arg(script);
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_directory.path());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("node"), QStringList{path} + arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("node did not start: ") + m_process->errorString();
        return;
    }
    static const QRegularExpression listening(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        output += m_process->readAll();
        // Some announce the asked-for port 0 before the one they got.
        auto matches = listening.globalMatch(QString::fromUtf8(output));
        while (matches.hasNext()) {
            const quint16 port = quint16(matches.next().captured(1).toUInt());
            if (port != 0)
                m_port = port;
        }
        if (m_port != 0)
            return;
    }
    m_error = QStringLiteral("no port announced: ") + QString::fromUtf8(output.right(500));
}

NodePeer::~NodePeer()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
}

QUrl NodePeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

} // namespace velto::test
