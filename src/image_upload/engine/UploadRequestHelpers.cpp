/*
 * Derives upload content types from file names and turns bad fields, transport failures and
 * refused answers into one error type.
 */
#include "image_upload/engine/UploadRequestHelpers.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/HttpClient.h"

#include <QFileInfo>

namespace upload_request {

QByteArray mimeTypeOf(const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix();
    // The lookup is skipped when the name has no extension.
    const auto type = extension.isEmpty() ? std::nullopt : qmr::string::theMIMETypeByPathExtension(extension);
    return type ? type->toUtf8() : QByteArray();
}

QByteArray mimeTypeOrOctetStream(const QString &fileName)
{
    const QByteArray type = mimeTypeOf(fileName);
    return type.isEmpty() ? QByteArray("application/octet-stream") : type;
}

UploadError fieldError(const QString &domain, const QString &why)
{
    return {domain, velto::platform::HttpError::BadURL, why};
}

std::optional<UploadError> failureOf(const velto::platform::HttpResponse &response,
                                     const std::optional<UploadError> &failure)
{
    // A transport failure wins over whatever status the response holds.
    if (failure)
        return failure;
    if (response.isSuccess())
        return std::nullopt;
    // The code is the same for every refused status, so a 404 and a 500 differ only in the
    // description.
    return UploadError{QStringLiteral("HTTP"), velto::platform::HttpError::BadServerResponse,
                       velto::platform::HttpClient::serverMessage(response)};
}

} // namespace upload_request
