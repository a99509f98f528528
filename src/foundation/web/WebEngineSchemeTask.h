#pragma once

#include "foundation/web/QMRURLSchemeTask.h"

#include <QIODevice>
#include <QMutex>
#include <QPointer>

#include <memory>

class QMRURLSchemeFile;
class QWebEngineUrlRequestJob;

// A body the web engine reads on its own I/O thread: sequential and read-only.
class ReplyDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit ReplyDevice(QObject *parent = nullptr);
    bool isSequential() const override { return true; }

protected:
    qint64 writeData(const char *data, qint64 maxSize) override;
};

// A reply body that grows while the web engine reads it: pieces are appended on the main thread,
// and the end comes when finish() is called. The engine reads reply devices on its own I/O
// thread, so every access to the buffer holds the device's lock.
class ChunkedReplyDevice : public ReplyDevice
{
    Q_OBJECT

public:
    explicit ChunkedReplyDevice(QObject *parent = nullptr);

    void appendPiece(const QByteArray &piece);
    void finish();

    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    mutable QMutex m_mutex;
    QByteArray m_buffer;
    qint64 m_readPosition = 0;
    bool m_finished = false;
};

// A reply body the web engine pulls from a checked, open file as the page consumes it: nothing
// is read ahead, so a page that stops reading costs no memory, and a huge file streams through
// the engine's own buffers. Read on the engine's I/O thread; the file's lock guards the
// descriptor against a close from the main thread.
class FileReplyDevice : public ReplyDevice
{
    Q_OBJECT

public:
    FileReplyDevice(std::shared_ptr<QMRURLSchemeFile> file, QObject *parent = nullptr);
    ~FileReplyDevice() override;

    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    std::shared_ptr<QMRURLSchemeFile> m_file;
    mutable QMutex m_mutex;
    qint64 m_offset = 0;
    bool m_atEnd = false;
};

// A reply body read from content held in memory (PageContentBody): its text is encoded as the web
// engine reads it, so the body is never held whole in a second form. Read on the engine's I/O
// thread; the lock guards the reader.
class ContentReplyDevice : public ReplyDevice
{
    Q_OBJECT

public:
    explicit ContentReplyDevice(PageContentBody body, QObject *parent = nullptr);

    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    mutable QMutex m_mutex;
    PageContentReader m_reader;
};

// A request of the web engine as a task of the scheme handler. A 404 answer fails the job with
// "not found"; a file answer is pulled by the engine through a FileReplyDevice, a whole body in
// memory through a ContentReplyDevice; any other answer is streamed through a ChunkedReplyDevice. Reply devices are owned by the job.
class WebEngineSchemeTask : public QMRURLSchemeTask
{
public:
    explicit WebEngineSchemeTask(QWebEngineUrlRequestJob *job);

    // Whether the end or a failure has been delivered.
    bool isComplete() const { return m_complete; }

    QUrl requestURL() const override { return m_url; }
    void didReceiveResponse(const QMRURLSchemeResponse &response) override;
    void didReceiveData(const QByteArray &data) override;
    void didReceiveBody(const PageContentBody &body) override;
    void didFinish() override;
    void didFailWithError(const QString &errorDomain) override;
    bool readsFileItself() const override { return true; }
    void didReceiveFile(const std::shared_ptr<QMRURLSchemeFile> &file) override;

private:
    // The buffered body, made (and handed to the job) on the first piece or at the end.
    ChunkedReplyDevice *chunkedBody();

    QPointer<QWebEngineUrlRequestJob> m_job;
    QPointer<QIODevice> m_body;
    QPointer<ChunkedReplyDevice> m_chunked;
    QByteArray m_mimeType;
    bool m_responded = false;
    QUrl m_url;
    bool m_complete = false;
};
