#pragma once

#include "image_upload/engine/UploadError.h"

#include "platform/HttpClient.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>

// One raw HTTP exchange of an upload, made unstarted: resume() sends it. The completion gets the
// reply's bytes, the response (status, headers) and the error when no usable answer came, on the
// main thread, exactly once. Uploads never follow redirects: a redirect answer is handed back as
// it came. Each exchange is logged (category "velto.upload") with its method, host, status and
// duration only: never headers, bodies, queries or tokens.
class QMRDataTask : public std::enable_shared_from_this<QMRDataTask>
{
public:
    using Completion = std::function<void(const QByteArray &data, const velto::platform::HttpResponse &response,
                                          const std::optional<UploadError> &error)>;
    using JsonCompletion = std::function<void(const QJsonDocument &json, const velto::platform::HttpResponse &response,
                                              const std::optional<UploadError> &error)>;

    // The raw exchange (the session mode of the HTTP client).
    static std::shared_ptr<QMRDataTask> qmr_dataTaskWithRequest(velto::platform::HttpClient &client,
                                                                 velto::platform::HttpRequest request,
                                                                 Completion completion);
    // The checked JSON exchange: an answer outside 200-299 or one that is no JSON is an error.
    static std::shared_ptr<QMRDataTask> jsonTaskWithRequest(velto::platform::HttpClient &client,
                                                            velto::platform::HttpRequest request,
                                                            JsonCompletion completion);

    void resume();

    // A transport failure as an upload error: domain "HTTP", the client's code, its message.
    static UploadError errorFromHttp(const velto::platform::HttpError &error);

private:
    QMRDataTask() = default;
    void log(const velto::platform::HttpResponse &response, const std::optional<velto::platform::HttpError> &error) const;

    velto::platform::HttpClient *m_client = nullptr;
    velto::platform::HttpRequest m_request;
    Completion m_completion;
    JsonCompletion m_jsonCompletion;
    QElapsedTimer m_timer;
    bool m_started = false;
};
