#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The parts of the note service's data model the publish sheet uses. Every field is optional as
// in the service's interface definition: an unset field is not sent. Fields this code does not
// model are kept as their encoded bytes (`unknownFields`) and sent back unchanged, so a note or
// resource read from the service loses nothing when it is written again.
namespace edam {

struct Data
{
    std::optional<QByteArray> bodyHash; // the MD5 digest of the body, 16 bytes
    std::optional<qint32> size;
    std::optional<QByteArray> body;
    QByteArray unknownFields;
};

struct Resource
{
    std::optional<QString> guid;
    std::optional<QString> noteGuid;
    std::optional<Data> data;
    std::optional<QString> mime;
    std::optional<bool> active;
    QByteArray unknownFields;
};

struct Note
{
    std::optional<QString> guid;
    std::optional<QString> title;
    std::optional<QString> content;
    std::optional<QByteArray> contentHash;
    std::optional<qint32> contentLength;
    std::optional<qint64> created;
    std::optional<qint64> updated;
    std::optional<qint64> deleted;
    std::optional<bool> active;
    std::optional<qint32> updateSequenceNum;
    std::optional<QString> notebookGuid;
    std::optional<QStringList> tagGuids;
    std::optional<QList<Resource>> resources;
    std::optional<QStringList> tagNames;
    QByteArray unknownFields; // attributes and later fields
};

struct Notebook
{
    std::optional<QString> guid;
    std::optional<QString> name;
    std::optional<bool> defaultNotebook;
};

// The service's error codes (EDAMErrorCode).
enum ErrorCode : qint32 {
    UNKNOWN = 1, BAD_DATA_FORMAT, PERMISSION_DENIED, INTERNAL_ERROR, DATA_REQUIRED, LIMIT_REACHED, QUOTA_REACHED,
    INVALID_AUTH, AUTH_EXPIRED, DATA_CONFLICT, ENML_VALIDATION, SHARD_UNAVAILABLE, LEN_TOO_SHORT, LEN_TOO_LONG,
    TOO_FEW, TOO_MANY, UNSUPPORTED_OPERATION, TAKEN_DOWN, RATE_LIMIT_REACHED
};

// Why a call failed: the service's declared exceptions, an application exception, a reply that
// could not be read, or no answer at all.
struct Error
{
    enum class Kind { User, System, NotFound, Application, Protocol, Transport };
    Kind kind = Kind::Transport;
    qint32 errorCode = 0;       // User, System; the application exception's type
    QString parameter;          // User: the field at fault; NotFound: the identifier
    QString message;            // System, Application, Protocol, Transport; NotFound: the key
    qint32 rateLimitDuration = -1; // System: seconds to wait, when the service says

    // Whether the service refused the sign-in (the user must sign in again).
    bool isAuthenticationError() const
    {
        return kind == Kind::User && (errorCode == INVALID_AUTH || errorCode == AUTH_EXPIRED);
    }
    // A sentence for the user.
    QString description() const;
    static QString errorCodeName(qint32 code);
};

} // namespace edam
