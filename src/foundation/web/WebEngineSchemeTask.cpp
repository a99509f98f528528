#include "foundation/web/WebEngineSchemeTask.h"

#include <QWebEngineUrlRequestJob>

#include <cstring>

ChunkedReplyDevice::ChunkedReplyDevice(QObject *parent)
    : QIODevice(parent)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void ChunkedReplyDevice::appendPiece(const QByteArray &piece)
{
    if (m_finished || piece.isEmpty())
        return;
    // Drop what has been read once it is most of the buffer, so a long file is not kept whole.
    if (m_readPosition > 0 && m_readPosition * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_readPosition);
        m_readPosition = 0;
    }
    m_buffer.append(piece);
    Q_EMIT readyRead();
}

void ChunkedReplyDevice::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT readChannelFinished();
    // The reader waits for readyRead after an empty read; this wakes it to see the end.
    Q_EMIT readyRead();
}

qint64 ChunkedReplyDevice::bytesAvailable() const
{
    return (m_buffer.size() - m_readPosition) + QIODevice::bytesAvailable();
}

bool ChunkedReplyDevice::atEnd() const
{
    return m_finished && bytesAvailable() == 0;
}

qint64 ChunkedReplyDevice::readData(char *data, qint64 maxSize)
{
    const qint64 available = m_buffer.size() - m_readPosition;
    if (available == 0)
        return m_finished ? -1 : 0;
    const qint64 count = qMin(available, maxSize);
    std::memcpy(data, m_buffer.constData() + m_readPosition, size_t(count));
    m_readPosition += count;
    return count;
}

qint64 ChunkedReplyDevice::writeData(const char *, qint64)
{
    return -1;
}

WebEngineSchemeTask::WebEngineSchemeTask(QWebEngineUrlRequestJob *job)
    : m_job(job)
    , m_url(job ? job->requestUrl() : QUrl())
{
}

void WebEngineSchemeTask::didReceiveResponse(const QMRURLSchemeResponse &response)
{
    if (!m_job || m_body)
        return;
    if (response.statusCode == 404) {
        m_complete = true;
        m_job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    m_body = new ChunkedReplyDevice(m_job);
    m_job->reply(response.mimeType.isEmpty() ? QByteArray("application/octet-stream") : response.mimeType, m_body);
}

void WebEngineSchemeTask::didReceiveData(const QByteArray &data)
{
    if (m_body)
        m_body->appendPiece(data);
}

void WebEngineSchemeTask::didFinish()
{
    m_complete = true;
    if (m_body)
        m_body->finish();
}

void WebEngineSchemeTask::didFailWithError(const QString &)
{
    const bool replied = !m_body.isNull();
    m_complete = true;
    if (replied)
        m_body->finish();
    else if (m_job)
        m_job->fail(QWebEngineUrlRequestJob::RequestFailed);
}
