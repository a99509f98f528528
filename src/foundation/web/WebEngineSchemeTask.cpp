/*
 * Turns the scheme handler's answer to a web engine request into a reply on the engine's job. A
 * response must come first: it either fails the job as not found or fixes the MIME type, after
 * which the body arrives in one of three forms: appended pieces, in-memory content or an open
 * file. Each form becomes a device that the job owns and the engine reads, with a mutex guarding
 * its position and end state against use from two threads. Body calls made before a response or
 * after completion are dropped.
 */
#include "foundation/web/WebEngineSchemeTask.h"

#include "foundation/web/QMRURLSchemeFile.h"

#include <QMutexLocker>
#include <QWebEngineUrlRequestJob>

#include <cstring>

ReplyDevice::ReplyDevice(QObject *parent)
    : QIODevice(parent)
{
    // Unbuffered, so QIODevice holds back no bytes of its own; the bytesAvailable and atEnd
    // overrides below count only what the subclasses track.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 ReplyDevice::writeData(const char *, qint64)
{
    return -1;
}

ChunkedReplyDevice::ChunkedReplyDevice(QObject *parent)
    : ReplyDevice(parent)
{
}

void ChunkedReplyDevice::appendPiece(const QByteArray &piece)
{
    {
        // The lock ends with this block, before readyRead is emitted: a directly connected slot
        // may read or ask for bytesAvailable, which take the same non-recursive mutex and would
        // deadlock.
        QMutexLocker lock(&m_mutex);
        if (m_finished || piece.isEmpty())
            return;
        // Drop what has been read once it is most of the buffer, so a long body is not kept whole.
        if (m_readPosition > 0 && m_readPosition * 2 >= m_buffer.size()) {
            // With 600 of 1000 bytes read, 600 go and 400 move to the front; with 400 read,
            // nothing moves. So a move never copies more bytes than it drops.
            m_buffer.remove(0, m_readPosition);
            m_readPosition = 0;
        }
        m_buffer.append(piece);
    }
    Q_EMIT readyRead();
}

void ChunkedReplyDevice::finish()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_finished)
            return;
        // Set before the signals, so a reader they wake already finds the end.
        m_finished = true;
    }
    Q_EMIT readChannelFinished();
    // The reader waits for readyRead after an empty read; this wakes it to see the end.
    Q_EMIT readyRead();
}

qint64 ChunkedReplyDevice::bytesAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_buffer.size() - m_readPosition;
}

bool ChunkedReplyDevice::atEnd() const
{
    QMutexLocker lock(&m_mutex);
    // An empty buffer alone is only a pause; more pieces may follow until finish is called.
    return m_finished && m_buffer.size() == m_readPosition;
}

qint64 ChunkedReplyDevice::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(&m_mutex);
    const qint64 available = m_buffer.size() - m_readPosition;
    // 0 tells the reader to wait for more, -1 that the body is over.
    if (available == 0)
        return m_finished ? -1 : 0;
    const qint64 count = qMin(available, maxSize);
    std::memcpy(data, m_buffer.constData() + m_readPosition, size_t(count));
    m_readPosition += count;
    return count;
}

FileReplyDevice::FileReplyDevice(std::shared_ptr<QMRURLSchemeFile> file, QObject *parent)
    : ReplyDevice(parent)
    , m_file(std::move(file))
{
}

FileReplyDevice::~FileReplyDevice()
{
    // Closed explicitly because other holders of the shared pointer could keep the file object
    // alive after the job and its device are gone.
    m_file->close();
}

qint64 FileReplyDevice::bytesAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_atEnd ? 0 : qMax<qint64>(m_file->size() - m_offset, 0);
}

bool FileReplyDevice::atEnd() const
{
    QMutexLocker lock(&m_mutex);
    return m_atEnd;
}

qint64 FileReplyDevice::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(&m_mutex);
    if (m_atEnd)
        return -1;
    const qint64 count = m_file->readAt(m_offset, data, maxSize);
    if (count <= 0) {
        // The end, a failed read or a stopped request: the body ends here either way.
        m_atEnd = true;
        m_file->close();
        return -1;
    }
    m_offset += count;
    return count;
}

ContentReplyDevice::ContentReplyDevice(PageContentBody body, QObject *parent)
    : ReplyDevice(parent)
    , m_reader(std::move(body))
{
}

qint64 ContentReplyDevice::bytesAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_reader.remainingEstimate();
}

bool ContentReplyDevice::atEnd() const
{
    QMutexLocker lock(&m_mutex);
    return m_reader.atEnd();
}

qint64 ContentReplyDevice::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(&m_mutex);
    const qint64 count = m_reader.read(data, maxSize);
    // Nothing read into a buffer with room means the end, reported as -1; a zero-length read keeps
    // its count and does not end the body.
    return count > 0 || maxSize == 0 ? count : -1;
}

// The URL is copied because the job can be destroyed before the task, and requestURL must still
// answer then.
WebEngineSchemeTask::WebEngineSchemeTask(QWebEngineUrlRequestJob *job)
    : m_job(job)
    , m_url(job ? job->requestUrl() : QUrl())
{
}

void WebEngineSchemeTask::didReceiveResponse(const QMRURLSchemeResponse &response)
{
    if (!m_job || m_responded)
        return;
    m_responded = true;
    if (response.statusCode == 404) {
        // Makes the body calls and didFinish that may follow a 404 leave the failed job alone.
        m_complete = true;
        m_job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    m_mimeType = response.mimeType.isEmpty() ? QByteArray("application/octet-stream") : response.mimeType;
}

ChunkedReplyDevice *WebEngineSchemeTask::chunkedBody()
{
    if (!m_job || !m_responded || m_complete || (m_body && !m_chunked))
        return nullptr;
    if (!m_chunked) {
        // Replying happens once, when the device is made; later pieces only append to it. The job
        // is its parent, so the guarded pointers turn null when the job goes.
        m_chunked = new ChunkedReplyDevice(m_job);
        m_body = m_chunked.data();
        m_job->reply(m_mimeType, m_chunked);
    }
    return m_chunked;
}

void WebEngineSchemeTask::didReceiveData(const QByteArray &data)
{
    if (ChunkedReplyDevice *body = chunkedBody())
        body->appendPiece(data);
}

void WebEngineSchemeTask::didReceiveBody(const PageContentBody &body)
{
    if (!m_job || !m_responded || m_complete || m_body)
        return;
    // The engine reads the body to its end by itself; for the handler the answer is complete.
    m_complete = true;
    auto *device = new ContentReplyDevice(body, m_job);
    m_body = device;
    m_job->reply(m_mimeType, device);
}

void WebEngineSchemeTask::didReceiveFile(const std::shared_ptr<QMRURLSchemeFile> &file)
{
    // No device will take over this file, so it is closed here.
    if (!m_job || !m_responded || m_complete || m_body) {
        file->close();
        return;
    }
    // The engine reads the body to its end by itself; for the handler the answer is complete.
    m_complete = true;
    auto *body = new FileReplyDevice(file, m_job);
    m_body = body;
    m_job->reply(m_mimeType, body);
}

void WebEngineSchemeTask::didFinish()
{
    // Must run before m_complete is set, or it would return null and the body would never end. If
    // no piece came, it makes an empty device so that the job still gets a reply.
    ChunkedReplyDevice *body = chunkedBody();
    m_complete = true;
    if (body)
        body->finish();
}

void WebEngineSchemeTask::didFailWithError(const QString &)
{
    // Once a body has been handed over, the job is not failed: a chunked body just ends with the
    // pieces it has, and a file or content body is left to the engine.
    const bool replied = !m_body.isNull();
    m_complete = true;
    if (m_chunked)
        m_chunked->finish();
    else if (!replied && m_job)
        m_job->fail(QWebEngineUrlRequestJob::RequestFailed);
}
