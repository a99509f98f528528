#pragma once

#include "image_upload/engine/UploadError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velto::platform {
struct HttpResponse;
}

// Small pieces every upload scheme builds its requests and reads its answers with.
namespace upload_request {

// The MIME type of the file name's extension; empty when the name has none or the type is unknown.
QByteArray mimeTypeOf(const QString &fileName);
// The same, "application/octet-stream" in place of an unknown type.
QByteArray mimeTypeOrOctetStream(const QString &fileName);

// A record field that would change where a request goes, refused before anything is signed.
UploadError fieldError(const QString &domain, const QString &why);

// Why a raw answer is no success: the transport's failure, or an answer outside 200-299 (with the
// server's own message); nothing for a success.
std::optional<UploadError> failureOf(const velto::platform::HttpResponse &response,
                                     const std::optional<UploadError> &failure);

} // namespace upload_request
