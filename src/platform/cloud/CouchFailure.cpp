/*
 * Turns the raw outcome of an HTTP exchange into a cloud error, or into nothing when it succeeded.
 * CouchFailure::from first handles exchanges that brought no status, then lets the status decide,
 * with helpers that choose the code, the text and the retry delay. malformedAnswer serves callers
 * that find the body of a successful answer unusable.
 */
#include "platform/cloud/CouchFailure.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velto::platform::cloud {

namespace {

// CouchDB answers errors as {"error": "conflict", "reason": "Document update conflict."}.
QString serverReason(const HttpResponse &response)
{
    // The longer "reason" is preferred to the short "error" word. A body that is not a JSON
    // object, such as a proxy's HTML page, falls back to the HTTP reason phrase. Each text is cut,
    // so a huge answer cannot fill a message.
    const QJsonDocument body = QJsonDocument::fromJson(response.body);
    if (body.isObject()) {
        const QJsonObject object = body.object();
        const QString reason = object.value(QLatin1String("reason")).toString();
        if (!reason.isEmpty())
            return reason.left(500);
        const QString error = object.value(QLatin1String("error")).toString();
        if (!error.isEmpty())
            return error.left(500);
    }
    return QString::fromLatin1(response.reasonPhrase).left(200);
}

// Reads the header's form in seconds; the date form does not convert and gives no delay, as does a
// negative number. "120" gives 120 seconds, and "7200" is capped to 3600.
std::optional<std::chrono::seconds> retryDelay(const HttpResponse &response)
{
    bool ok = false;
    const qint64 seconds = response.header("Retry-After").trimmed().toLongLong(&ok);
    if (!ok || seconds < 0)
        return std::nullopt;
    return std::chrono::seconds(std::min<qint64>(seconds, CouchFailure::kMaxRetryAfter.count()));
}

// The subject matters for 404 alone. Statuses without a case of their own below 500, such as 412
// or 413, end in the default.
CloudErrorCode codeForStatus(int status, CouchFailure::Subject subject)
{
    if (status >= 500)
        return CloudErrorCode::ServiceUnavailable;
    switch (status) {
    case 400: return CloudErrorCode::InvalidArguments;
    case 401: return CloudErrorCode::NotAuthenticated;
    case 403: return CloudErrorCode::PermissionFailure;
    case 404:
        return subject == CouchFailure::Subject::Database ? CloudErrorCode::ZoneNotFound : CloudErrorCode::UnknownItem;
    case 409: return CloudErrorCode::ServerRecordChanged;
    case 429: return CloudErrorCode::RequestRateLimited;
    default: return CloudErrorCode::ServerRejectedRequest;
    }
}

} // namespace

std::optional<CouchFailure> CouchFailure::from(const HttpResponse &response, const std::optional<HttpError> &httpError,
                                               Subject subject)
{
    // A transport error counts here only when no status arrived; once there is one, the status
    // decides.
    if (httpError && response.status == 0) {
        CouchFailure failure;
        switch (httpError->code) {
        case HttpError::CannotParseResponse:
        case HttpError::ResponseTooLarge:
            failure.error = CloudError(CloudErrorCode::ServerRejectedRequest,
                                       QStringLiteral("The cloud server's answer could not be read."));
            break;
        case HttpError::SecureConnectionFailed:
            failure.error = CloudError(CloudErrorCode::NetworkFailure,
                                       QStringLiteral("The cloud server's certificate could not be verified."));
            break;
        case HttpError::InsecureConnectionRefused:
            failure.error = CloudError(CloudErrorCode::PermissionFailure,
                                       QStringLiteral("The password would be sent unencrypted; use an https address."));
            break;
        default:
            failure.error = CloudError(CloudErrorCode::NetworkFailure);
            break;
        }
        return failure;
    }
    if (response.isSuccess())
        return std::nullopt;
    // Neither a status nor an error means no answer came. Without this test, status 0 would reach
    // the default of codeForStatus and pass for a refusal by the server.
    if (response.status == 0)
        return CouchFailure{CloudError(CloudErrorCode::NetworkFailure), std::nullopt};

    CouchFailure failure;
    const CloudErrorCode code = codeForStatus(response.status, subject);
    failure.error = CloudError(code, QStringLiteral("The cloud server answered %1: %2")
                                         .arg(response.status)
                                         .arg(serverReason(response)));
    // A 503 may carry Retry-After as well, but its delay is not read: retryAfter belongs to rate
    // limiting.
    if (code == CloudErrorCode::RequestRateLimited)
        failure.retryAfter = retryDelay(response);
    return failure;
}

CouchFailure CouchFailure::malformedAnswer(const QString &what)
{
    return CouchFailure{CloudError(CloudErrorCode::ServerRejectedRequest,
                                   QStringLiteral("The cloud server sent a malformed answer: %1").arg(what)),
                        std::nullopt};
}

} // namespace velto::platform::cloud
