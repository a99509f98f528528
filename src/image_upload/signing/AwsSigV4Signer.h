#pragma once

#include "platform/HttpClient.h"

#include <QDateTime>
#include <QString>

// AWS Signature Version 4 (header form) for one request. The canonical request is built from the
// request's method, its URL's path and query and every header it carries (names lower-cased and
// sorted, values trimmed with inner runs of spaces collapsed).
//
// Paths: S3 encodes each path segment once; the other services encode the once-encoded path again
// (PathEncoding::Twice), as the general test suite expects.
//
// Threading: stateless; callable from any thread.
class AwsSigV4Signer
{
public:
    enum class PathEncoding { Once, Twice };

    struct Credentials
    {
        QString accessKeyId;
        QString secretAccessKey;
    };

    struct Scope
    {
        QString region;
        QString service;
    };

    // The canonical request's text for the payload hash given.
    static QByteArray canonicalRequest(const velto::platform::HttpRequest &request, const QByteArray &payloadHash,
                                       PathEncoding encoding);
    // Signs the request at `now`: adds "X-Amz-Date" (and, with `signPayloadHeader`, the header
    // "x-amz-content-sha256" with the body's SHA-256, as S3 wants), adds "Host" from the URL when
    // missing, and sets "Authorization". Answers the signature's hex digits.
    static QString sign(velto::platform::HttpRequest &request, const Credentials &credentials, const Scope &scope,
                        const QDateTime &now, PathEncoding encoding, bool signPayloadHeader);

    // The request's body bytes as they travel (raw bodies only; the upload schemes send raw).
    static QByteArray payloadOf(const velto::platform::HttpRequest &request);
    // "host" or "host:port" when the port is not the scheme's default: what the Host header says.
    static QString hostHeaderOf(const QUrl &url);
};

// Signs an S3 request (service "s3", path encoded once, signed payload) for the region at `now`.
void s3V4SignWithRequest(velto::platform::HttpRequest &request, const QString &region, const QString &key,
                         const QString &secret, const QDateTime &now);
