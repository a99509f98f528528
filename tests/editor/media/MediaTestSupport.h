#pragma once

#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "editor/media/EditorMediaFiles.h"
#include "editor/media/EditorTextViewMedia.h"
#include "editor/textview/EditorTextViewSupport.h"
#include "editor/textview/QMREditorTextView.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace velto::test {

// An HTTP server on 127.0.0.1 answering GET requests from a table of paths: status, body and an
// optional delay before the answer. Unknown paths answer 404.
class LoopbackHTTPServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int delayMs = 0;
    };

    LoopbackHTTPServer();
    void route(const QString &path, const Answer &answer) { m_routes.insert(path, answer); }
    QString url(const QString &path) const;
    int requestCount(const QString &path) const { return m_requests.value(path); }

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, Answer> m_routes;
    QHash<QString, int> m_requests;
};

// Bytes of a picture of that size in a format ("PNG", "JPG"; "GIF" is always 1 x 1).
QByteArray pictureBytes(int width, int height, const char *format = "PNG", QColor colour = Qt::red);

// A document test with an editor text view over the document and its media support installed;
// failures are collected instead of shown and the folder chooser answers `chosenFolder`.
class MediaTest : public DocumentTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the file (or takes an untitled document) and puts a text view with media on it.
    void attach(const QMRZNDocument::Ptr &document);
    QString text() const;
    EditorMediaFiles &files() const { return m_media->files(); }

    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<QMREditorTextView> m_view;
    EditorTextViewMedia *m_media = nullptr;
    QStringList m_failures;
    int m_chooserCalls = 0;
    QUrl m_chosenFolder;

private:
    EditorMediaFiles::FolderChooser m_previousChooser;
    EditorMediaFiles::FailureReporter m_previousReporter;
};

} // namespace velto::test
