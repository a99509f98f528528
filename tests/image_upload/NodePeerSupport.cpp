/*
 * Runs npm servers with node as child processes, learns the port they got by reading their output,
 * and sends signed requests to the Azure Blob emulator. A peer's constructor blocks until a port
 * is announced or an error text is set, so callers check isRunning() before they use baseUrl().
 * Creating a container builds a PUT, lets sign() add the headers, sends it through the shared
 * client and waits for the callback to deliver the status.
 */
#include "NodePeerSupport.h"

#include "image_upload/signing/ObjectStoreSigners.h"
#include "image_upload/signing/UploadDigests.h"

#include "common/TestSupport.h"
#include "platform/HttpClient.h"

#include <QDateTime>
#include <QLocale>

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
    // With both output streams merged, the announcement is found on either one, and a startup
    // error lands in the same buffer.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("node"), QStringList{path} + arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("node did not start: ") + m_process->errorString();
        return;
    }
    static const QRegularExpression listening(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    // One budget of 30 seconds covers the whole loop: a read that used 10 of them leaves 20 for
    // the next.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        // Output is kept across reads because the address can arrive in pieces, such as "127.0."
        // and then the rest.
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
    // Reached on a timeout or when the process ends without an announcement; the tail of its
    // output goes into the message.
    m_error = QStringLiteral("no port announced: ") + QString::fromUtf8(output.right(500));
}

NodePeer::~NodePeer()
{
    if (!m_process)
        return;
    // The destructor body runs before the members go, so the server has stopped before its working
    // directory is removed.
    m_process->kill();
    m_process->waitForFinished(5000);
}

QUrl NodePeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

AzuriteBlobPeer::AzuriteBlobPeer()
    : NodePeer(QStringLiteral("azurite/dist/src/blob/main.js"),
               {QStringLiteral("--blobHost"), QStringLiteral("127.0.0.1"), QStringLiteral("--blobPort"), QStringLiteral("0"),
                QStringLiteral("--inMemoryPersistence"), QStringLiteral("--extentMemoryLimit"), QStringLiteral("64"),
                QStringLiteral("--skipApiVersionCheck"), QStringLiteral("--disableTelemetry")})
{
}

void AzuriteBlobPeer::sign(velto::platform::HttpRequest &request, const QString &resourceExtra)
{
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    request.setHeader("x-ms-date", date.toLatin1());
    request.setHeader("x-ms-version", "2015-04-05");
    // Collected after both x-ms headers are set, because Azure's string to sign covers them; one
    // added later would go unsigned.
    object_store_signing::Pairs headers;
    for (const auto &header : request.headers)
        headers.append({QString::fromUtf8(header.first), QString::fromUtf8(header.second)});
    const QString text = object_store_signing::azureStringToSign(QString::fromLatin1(request.method), headers, kAccount,
                                                                 request.url.path(QUrl::FullyEncoded)) + resourceExtra;
    request.setHeader("Authorization",
                      QStringLiteral("SharedKey %1:%2").arg(kAccount, upload_digest::computeAzureHmac256WithString(text, kKey)).toUtf8());
}

int AzuriteBlobPeer::createContainer(const QString &container) const
{
    velto::platform::HttpRequest create;
    create.method = "PUT";
    create.url = QUrl(baseUrl().toString() + QLatin1Char('/') + kAccount + QLatin1Char('/') + container + QStringLiteral("?restype=container"));
    create.body = velto::platform::HttpBody::raw({}, {});
    create.setHeader("Content-Length", "0");
    // The query must be repeated in the signed resource: ?restype=container in the URL becomes the
    // line restype:container.
    sign(create, QStringLiteral("\nrestype:container"));
    std::optional<int> status;
    auto &http = velto::platform::HttpClient::shared();
    http.send(create, &http, [&](const velto::platform::HttpResponse &response, const auto &) { status = response.status; });
    // The answer arrives through the callback. If none comes, status stays empty and the result is
    // 0.
    waitFor([&] { return status.has_value(); });
    return status.value_or(0);
}

} // namespace velto::test
