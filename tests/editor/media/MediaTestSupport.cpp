/*
 * Supports the media tests with a small local web server, generated pictures and a fixture that
 * puts a text view with media support over a document. The server collects a request until its
 * headers are complete, looks the path up in a table and answers after an optional delay. The
 * fixture replaces the global folder chooser and failure reporter while a test runs and restores
 * them afterwards.
 */
#include "editor/media/MediaTestSupport.h"

#include "editor/textview/EditingPrimitives.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace velto::test {

LoopbackHTTPServer::LoopbackHTTPServer()
{
    // Port 0 lets the system pick a free port, so several test runs can go on side by side; url()
    // reads the number chosen.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QString LoopbackHTTPServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void LoopbackHTTPServer::serve(QTcpSocket *socket)
{
    // Shared with the lambda below because a request may arrive in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!buffer->contains("\r\n\r\n"))
            return;
        // "GET /a.png HTTP/1.1" splits into three parts, and the path is the second.
        const QList<QByteArray> request = buffer->left(buffer->indexOf("\r\n")).split(' ');
        const QString path = request.size() > 1 ? QString::fromLatin1(request[1]) : QString();
        m_requests[path] += 1;
        const Answer answer = m_routes.value(path, Answer{404, "not found", "text/plain", 0});
        const QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: "
                                    + answer.contentType + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
                                    + "\r\nConnection: close\r\n\r\n" + answer.body;
        // The client may hang up during the delay, and the socket deletes itself on disconnecting.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answer.delayMs, socket, [guard, response] {
            if (!guard)
                return;
            guard->write(response);
            guard->disconnectFromHost();
        });
    });
}

QByteArray pictureBytes(int width, int height, const char *format, QColor colour)
{
    // Qt writes no GIF: a 1 x 1 one, made by hand.
    if (QByteArray(format) == "GIF")
        return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

void MediaTest::SetUp()
{
    DocumentTest::SetUp();
    m_previousChooser = EditorMediaFiles::folderChooser();
    m_previousReporter = EditorMediaFiles::failureReporter();
    // Answers at once, before the caller's request returns, with the folder the test has set.
    EditorMediaFiles::folderChooser() = [this](QWidget *, const QUrl &, std::function<void(const QUrl &)> chosen) {
        ++m_chooserCalls;
        chosen(m_chosenFolder);
    };
    EditorMediaFiles::failureReporter() = [this](QWidget *, const QString &, const QString &message) {
        m_failures.append(message);
    };
}

void MediaTest::TearDown()
{
    // The view goes first, as it shows the text storage of the document.
    m_view.reset();
    m_doc.reset();
    EditorMediaFiles::folderChooser() = m_previousChooser;
    EditorMediaFiles::failureReporter() = m_previousReporter;
    DocumentTest::TearDown();
}

void MediaTest::attach(const QMRZNDocument::Ptr &document)
{
    m_doc = document;
    m_view = std::make_unique<QMREditorTextView>(m_prfs);
    m_view->setTextDocument(m_doc->textStorage());
    m_view->resize(600, 400);
    // Shown at a fixed size so that caret rectangles and mouse points are real.
    m_view->show();
    m_media = EditorTextViewMedia::install(*m_view, m_doc);
}

QString MediaTest::text() const
{
    return velto::editor::EditingPrimitives::text(*m_view);
}

} // namespace velto::test
