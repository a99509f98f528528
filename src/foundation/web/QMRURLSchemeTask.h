#pragma once

#include "foundation/web/PageContentBody.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

class QMRURLSchemeFile;

// The answer to one request of a custom URL scheme.
struct QMRURLSchemeResponse
{
    QUrl url;
    int statusCode = 200;
    QString httpVersion = QStringLiteral("HTTP/1.1");
    // "Content-type" and "Content-length" for the media types that need them; empty otherwise.
    QMap<QString, QString> headerFields;
    // The type the web engine is told; it always needs one, also when headerFields is empty.
    QByteArray mimeType;
};

// One request of a custom URL scheme as the scheme handler sees it: the web engine's request job
// in the application (WebEngineSchemeTask), a recording fake in tests. The handler delivers a
// response, then data, then the end, or a failure; all on the main thread.
class QMRURLSchemeTask
{
public:
    virtual ~QMRURLSchemeTask() = default;

    virtual QUrl requestURL() const = 0;
    virtual void didReceiveResponse(const QMRURLSchemeResponse &response) = 0;
    virtual void didReceiveData(const QByteArray &data) = 0;
    // The whole body at once, after the response; the end follows. A task that can read the body
    // as its reader wants it (the web engine's request) keeps the body's runs unencoded and reads
    // them itself; by default the body goes as one piece of data.
    virtual void didReceiveBody(const PageContentBody &body) { didReceiveData(body.toByteArray()); }
    virtual void didFinish() = 0;
    virtual void didFailWithError(const QString &errorDomain) = 0;

    // Whether the task reads a file answer itself, as its reader wants the bytes (the web
    // engine's request does: the engine pulls, so a page that stops reading holds no more than
    // the engine's own buffers). Otherwise the handler delivers the file in pieces, reading the
    // next piece only after the last one was delivered.
    virtual bool readsFileItself() const { return false; }
    // After the response: the file to read the body from, to its end.
    virtual void didReceiveFile(const std::shared_ptr<QMRURLSchemeFile> &file) { Q_UNUSED(file); }
};
