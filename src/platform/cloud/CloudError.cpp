/*
 * Builds the errors that cloud operations report. An error made from a code without a message
 * takes a default text for that code. The errors of single items are kept by key inside an overall
 * error, either added one at a time or handed over as a whole map.
 */
#include "platform/cloud/CloudError.h"

namespace velto::platform::cloud {

namespace {

QString defaultMessage(CloudErrorCode code)
{
    // Without a default label, a compiler that checks enum switches can warn when a new code has
    // no text here.
    switch (code) {
    case CloudErrorCode::None: return {};
    case CloudErrorCode::InternalError: return QStringLiteral("The cloud store failed internally.");
    case CloudErrorCode::PartialFailure: return QStringLiteral("Some items failed.");
    case CloudErrorCode::NetworkFailure: return QStringLiteral("The cloud store could not be reached.");
    case CloudErrorCode::ServiceUnavailable: return QStringLiteral("The cloud store is unavailable.");
    case CloudErrorCode::RequestRateLimited: return QStringLiteral("Too many requests; try again later.");
    case CloudErrorCode::NotAuthenticated: return QStringLiteral("No cloud account is set up.");
    case CloudErrorCode::PermissionFailure: return QStringLiteral("The cloud store refused access.");
    case CloudErrorCode::UnknownItem: return QStringLiteral("The item does not exist.");
    case CloudErrorCode::InvalidArguments: return QStringLiteral("The request is not valid.");
    case CloudErrorCode::ServerRecordChanged: return QStringLiteral("The record changed on the server since it was fetched.");
    case CloudErrorCode::ServerRejectedRequest: return QStringLiteral("The cloud store rejected the request.");
    case CloudErrorCode::AssetFileNotFound: return QStringLiteral("An asset's file cannot be read.");
    case CloudErrorCode::ChangeTokenExpired: return QStringLiteral("The change token has expired; fetch everything again.");
    case CloudErrorCode::BatchRequestFailed: return QStringLiteral("Another item of the atomic batch failed.");
    case CloudErrorCode::ZoneBusy: return QStringLiteral("The zone is busy.");
    case CloudErrorCode::ZoneNotFound: return QStringLiteral("The record zone does not exist.");
    }
    // Reached for a number that is no enumerator: 3 cast to the enum gives "Cloud error 3."
    return QStringLiteral("Cloud error %1.").arg(static_cast<int>(code));
}

} // namespace

CloudError::CloudError(CloudErrorCode code, QString message)
    : m_code(code)
    , m_message(message.isEmpty() ? defaultMessage(code) : std::move(message))
{
}

// Changes only the map, not the code: on a default-made error isError() still answers false
// afterwards. A second error under the same key replaces the first.
void CloudError::addPartialError(const QString &itemKey, const CloudError &error)
{
    m_partialErrors.insert(itemKey, error);
}

CloudError CloudError::partial(const QHash<QString, CloudError> &itemErrors)
{
    // An empty map means that no item failed, so callers can pass what they collected without
    // checking it first.
    if (itemErrors.isEmpty())
        return {};
    CloudError error(CloudErrorCode::PartialFailure);
    error.m_partialErrors = itemErrors;
    return error;
}

} // namespace velto::platform::cloud
