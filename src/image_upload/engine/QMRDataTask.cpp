/*
 * Carries one HTTP request from construction to its completion. Two factories fill in either the
 * raw or the JSON completion, and resume() chooses the sending path by which of them is set. The
 * callback given to the client holds a shared reference, so the caller may drop the task while the
 * request is pending. On a reply the exchange is logged first, then a client error becomes an
 * UploadError, and the completion runs last.
 */
#include "image_upload/engine/QMRDataTask.h"

#include <QLoggingCategory>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;

Q_LOGGING_CATEGORY(lcUpload, "velto.upload")

std::shared_ptr<QMRDataTask> QMRDataTask::qmr_dataTaskWithRequest(HttpClient &client, HttpRequest request,
                                                                  Completion completion)
{
    // The constructor is private, so make_shared cannot reach it; plain new inside a member can.
    std::shared_ptr<QMRDataTask> task(new QMRDataTask);
    task->m_client = &client;
    task->m_request = std::move(request);
    // Set after the request is moved in, so it overrides whatever the caller's request said.
    task->m_request.followRedirects = false;
    task->m_completion = std::move(completion);
    return task;
}

std::shared_ptr<QMRDataTask> QMRDataTask::jsonTaskWithRequest(HttpClient &client, HttpRequest request,
                                                              JsonCompletion completion)
{
    std::shared_ptr<QMRDataTask> task(new QMRDataTask);
    task->m_client = &client;
    task->m_request = std::move(request);
    task->m_request.followRedirects = false;
    task->m_jsonCompletion = std::move(completion);
    return task;
}

void QMRDataTask::resume()
{
    // A second resume() is a no-op, so one task never sends its request twice.
    if (m_started)
        return;
    m_started = true;
    m_timer.start();
    auto self = shared_from_this();
    if (m_jsonCompletion) {
        m_client->sendJson(m_request, m_client,
                           [self](const QJsonDocument &json, const HttpResponse &response,
                                  const std::optional<HttpError> &error) {
                               self->log(response, error);
                               std::optional<UploadError> failure;
                               if (error)
                                   failure = errorFromHttp(*error);
                               // Moved into a local so that whatever the completion captured is
                               // released when this callback returns, not when the last reference
                               // to the task goes.
                               const auto completion = std::move(self->m_jsonCompletion);
                               completion(json, response, failure);
                           });
        return;
    }
    m_client->send(m_request, m_client,
                   [self](const HttpResponse &response, const std::optional<HttpError> &error) {
                       self->log(response, error);
                       std::optional<UploadError> failure;
                       if (error)
                           failure = errorFromHttp(*error);
                       const auto completion = std::move(self->m_completion);
                       completion(response.body, response, failure);
                   });
}

UploadError QMRDataTask::errorFromHttp(const HttpError &error)
{
    return {QStringLiteral("HTTP"), error.code, error.description()};
}

void QMRDataTask::log(const HttpResponse &response, const std::optional<HttpError> &error) const
{
    // Only the host is taken from the URL, which keeps its path and query out of the log.
    qCInfo(lcUpload).noquote() << QString::fromLatin1(m_request.method) << m_request.url.host()
                               << "status" << response.status << "in" << m_timer.elapsed() << "ms"
                               << (error ? QStringLiteral("failed: %1").arg(error->code) : QString());
}
