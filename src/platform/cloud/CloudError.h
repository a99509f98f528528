#pragma once

#include <QHash>
#include <QString>

namespace velto::platform::cloud {

// Error codes of the cloud database. The numbers are the ones the sync engine tests for, so they
// stay fixed; the engine looks at the code alone.
enum class CloudErrorCode : int {
    None = 0,
    InternalError = 1,
    PartialFailure = 2,
    NetworkFailure = 4,
    ServiceUnavailable = 6,
    RequestRateLimited = 7,
    NotAuthenticated = 9,
    PermissionFailure = 10,
    UnknownItem = 11,
    InvalidArguments = 12,
    ServerRecordChanged = 14,
    ServerRejectedRequest = 15,
    AssetFileNotFound = 16,
    ChangeTokenExpired = 21,
    BatchRequestFailed = 22,
    ZoneBusy = 23,
    ZoneNotFound = 26,
};

// The outcome of a cloud operation or of one item of it. A default-made error means success.
// A partial failure carries the error of each failed item, keyed by the item's text key
// (a record's CloudRecordID::key(), a zone's name or a subscription's identifier).
class CloudError
{
public:
    CloudError() = default;
    CloudError(CloudErrorCode code, QString message = {});

    bool isError() const { return m_code != CloudErrorCode::None; }
    explicit operator bool() const { return isError(); }
    CloudErrorCode code() const { return m_code; }
    int codeValue() const { return static_cast<int>(m_code); }
    const QString &message() const { return m_message; }

    const QHash<QString, CloudError> &partialErrors() const { return m_partialErrors; }
    void addPartialError(const QString &itemKey, const CloudError &error);

    // A partial failure over the given item errors, or success when there are none.
    static CloudError partial(const QHash<QString, CloudError> &itemErrors);

private:
    CloudErrorCode m_code = CloudErrorCode::None;
    QString m_message;
    QHash<QString, CloudError> m_partialErrors;
};

} // namespace velto::platform::cloud
