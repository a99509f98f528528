#pragma once

#include "platform/HttpClient.h"
#include "platform/cloud/CloudError.h"

#include <chrono>
#include <optional>

namespace velto::platform::cloud {

// What a failed exchange with a server speaking the CouchDB API means to the cloud database.
//
// No answer (refused, reset, timed out, unknown host, TLS failure) is NetworkFailure; 5xx is
// ServiceUnavailable; 429 is RequestRateLimited with the server's Retry-After delay; 401 is
// NotAuthenticated and 403 PermissionFailure; 404 is ZoneNotFound for a database and UnknownItem
// for a document; 409 is ServerRecordChanged; 400 InvalidArguments; 413 and other refusals
// ServerRejectedRequest (the interface has no separate code for a size limit). An answer that
// cannot be read is ServerRejectedRequest too, so a broken server never passes for success.
//
// Messages name the status and the server's own reason, never the address or its credentials.
struct CouchFailure
{
    enum class Subject { Database, Document };

    static constexpr std::chrono::seconds kMaxRetryAfter{3600};

    CloudError error;
    std::optional<std::chrono::seconds> retryAfter; // RequestRateLimited only, when the server said

    // None when the exchange succeeded (a 2xx answer).
    static std::optional<CouchFailure> from(const HttpResponse &response, const std::optional<HttpError> &httpError,
                                            Subject subject);
    // The failure for a 2xx answer whose body is not what the protocol promises.
    static CouchFailure malformedAnswer(const QString &what);
};

} // namespace velto::platform::cloud
