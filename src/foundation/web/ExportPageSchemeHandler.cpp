#include "foundation/web/ExportPageSchemeHandler.h"

#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/WebEngineSchemeTask.h"
#include "platform/UrlSchemes.h"

#include <QBuffer>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>

namespace {

// A request of the export scheme as the localfile handler sees it: the same job, asked for the
// mapped localfile address.
class MappedSchemeTask : public WebEngineSchemeTask
{
public:
    MappedSchemeTask(QWebEngineUrlRequestJob *job, QUrl mapped)
        : WebEngineSchemeTask(job)
        , m_mapped(std::move(mapped))
    {
    }

    QUrl requestURL() const override { return m_mapped; }

private:
    QUrl m_mapped;
};

QString loadQuery(quint64 loadId)
{
    return QStringLiteral("load=%1").arg(loadId);
}

} // namespace

ExportPageSchemeHandler::ExportPageSchemeHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_files(new QMRWKURLSchemeHandler(this))
{
}

ExportPageSchemeHandler::~ExportPageSchemeHandler() = default;

QUrl ExportPageSchemeHandler::pageURL(quint64 loadId)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(velto::platform::kExportPageScheme));
    url.setHost(QString::fromLatin1(kHost));
    url.setPath(QLatin1Char('/') + QString::fromLatin1(kPageFileName));
    url.setQuery(loadQuery(loadId));
    return url;
}

QUrl ExportPageSchemeHandler::fileRequestURL(const QUrl &url)
{
    if (url.scheme() != QLatin1String(velto::platform::kExportPageScheme) || url.host() != QLatin1String(kHost))
        return {};
    // The web engine has already resolved "." and ".." segments against the page address, so
    // the path cannot climb above "/"; the localfile handler checks where it really leads.
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty())
        return {};
    return QUrl(QStringLiteral("localfile://path?") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
}

void ExportPageSchemeHandler::setPage(const QByteArray &html, quint64 loadId)
{
    m_html = html;
    m_loadId = loadId;
}

void ExportPageSchemeHandler::setBaseURL(const QUrl &baseURL)
{
    m_files->setBaseURL(baseURL);
}

void ExportPageSchemeHandler::setDoc(const std::weak_ptr<QMRZNDocumentBaseInfo> &doc)
{
    m_files->setDoc(doc);
}

void ExportPageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == pageURL(0).adjusted(QUrl::RemoveQuery)) {
        if (url.query() != loadQuery(m_loadId) || m_loadId == 0) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *body = new QBuffer(job);
        body->setData(m_html);
        body->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", body);
        return;
    }
    const QUrl mapped = fileRequestURL(url);
    if (mapped.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto task = std::make_shared<MappedSchemeTask>(job, mapped);
    // As in the localfile handler: a job the engine drops before its answer is complete counts
    // as stopped, which closes the file it was reading.
    connect(job, &QObject::destroyed, m_files, [files = m_files, task] {
        if (!task->isComplete())
            files->webViewStopURLSchemeTask(task);
    });
    m_files->webViewStartURLSchemeTask(task);
}
