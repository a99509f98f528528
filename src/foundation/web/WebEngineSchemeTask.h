#pragma once

#include "foundation/web/QMRURLSchemeTask.h"

#include <QIODevice>
#include <QPointer>

class QWebEngineUrlRequestJob;

// A reply body that grows while the web engine reads it: pieces are appended as the file is
// read, and the end comes when finish() is called. The engine reads it on the main thread.
class ChunkedReplyDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit ChunkedReplyDevice(QObject *parent = nullptr);

    void appendPiece(const QByteArray &piece);
    void finish();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_buffer;
    qint64 m_readPosition = 0;
    bool m_finished = false;
};

// A request of the web engine as a task of the scheme handler. A 404 answer fails the job with
// "not found"; any other answer is streamed through a ChunkedReplyDevice owned by the job.
class WebEngineSchemeTask : public QMRURLSchemeTask
{
public:
    explicit WebEngineSchemeTask(QWebEngineUrlRequestJob *job);

    // Whether the end or a failure has been delivered.
    bool isComplete() const { return m_complete; }

    QUrl requestURL() const override { return m_url; }
    void didReceiveResponse(const QMRURLSchemeResponse &response) override;
    void didReceiveData(const QByteArray &data) override;
    void didFinish() override;
    void didFailWithError(const QString &errorDomain) override;

private:
    QPointer<QWebEngineUrlRequestJob> m_job;
    QPointer<ChunkedReplyDevice> m_body;
    QUrl m_url;
    bool m_complete = false;
};
