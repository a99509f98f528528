/*
 * Turns a request description into a Qt network exchange and reports its outcome through one
 * completion callback. A Transfer, held by shared pointer in the signal handlers and queued calls,
 * carries the request, the bytes received and the end flags from send() through start() and
 * finish() to complete(). start() checks the address and the credentials, then issues one
 * exchange; finish() either completes the transfer or rewrites its request for a redirect and
 * calls start() again, so each hop passes the same checks. sendChecked() and sendJson() wrap the
 * completion given to send() and turn unwanted answers into errors.
 */
#include "platform/HttpClient.h"
#include "platform/Localization.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

namespace velto::platform {

// With the threshold at QtWarningMsg, the refusal in start() is logged by default, while the debug
// lines for each request and answer appear when the category is enabled for debug.
Q_LOGGING_CATEGORY(lcHttp, "velto.http", QtWarningMsg)

namespace {

const QList<QByteArray> &credentialHeaderNames()
{
    // Keep the names in lower case: isCredentialHeader() lowers the name it looks up and then
    // compares exactly, so an entry with a capital would never match.
    static const QList<QByteArray> names{"authorization", "proxy-authorization", "x-auth-token", "cookie"};
    return names;
}

bool isCredentialHeader(const QByteArray &name)
{
    return credentialHeaderNames().contains(name.toLower());
}

// Compares scheme, host and effective port. A missing port counts as 443 for https and 80
// otherwise, so an https address without a port and the same one with :443 are one origin, while
// http and https on one host are two.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                  == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Quotes a multipart name or file name as browsers do: UTF-8, with '"', CR and LF percent-encoded.
QByteArray dispositionValue(const QString &value)
{
    // Encoding these three characters keeps a value inside its quoted string and on its header
    // line: a"b becomes a%22b. A percent sign already in the value stays as it is.
    QByteArray out = value.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

// Returns an object without a parent, so the caller owns it; start() hands it to the reply.
QHttpMultiPart *makeMultipart(const QList<HttpFormPart> &parts)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const HttpFormPart &part : parts) {
        QHttpPart piece;
        QByteArray disposition = "form-data; name=\"" + dispositionValue(part.name) + '"';
        if (!part.fileName.isEmpty())
            disposition += "; filename=\"" + dispositionValue(part.fileName) + '"';
        piece.setRawHeader("Content-Disposition", disposition);
        // A part with a file name but no type falls back to a generic binary type; a plain field
        // without a type gets no Content-Type header.
        QByteArray type = part.contentType;
        if (type.isEmpty() && !part.fileName.isEmpty())
            type = "application/octet-stream";
        if (!type.isEmpty())
            piece.setRawHeader("Content-Type", type);
        piece.setBody(part.data);
        multipart->append(piece);
    }
    return multipart;
}

HttpError makeError(int code, const QString &message, int status = 0)
{
    HttpError error;
    error.code = code;
    error.status = status;
    error.message = message;
    return error;
}

// Maps Qt's error to the client's own codes; whatever has no case here becomes Unknown with Qt's
// text. A cancelled operation doesn't reach this function, because finish() reports it as a
// timeout first.
HttpError networkError(QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return makeError(HttpError::CannotConnectToHost, localizedString("Could not connect to the server."));
    case QNetworkReply::HostNotFoundError:
        return makeError(HttpError::CannotFindHost, localizedString("A server with the specified hostname could not be found."));
    case QNetworkReply::TimeoutError:
        return makeError(HttpError::TimedOut, localizedString("The request timed out."));
    case QNetworkReply::RemoteHostClosedError:
        return makeError(HttpError::NetworkConnectionLost, localizedString("The network connection was lost."));
    case QNetworkReply::SslHandshakeFailedError:
        return makeError(HttpError::SecureConnectionFailed,
                         localizedString("A secure connection to the server could not be made: %1").arg(reply->errorString()));
    default:
        return makeError(HttpError::Unknown, reply->errorString());
    }
}

} // namespace

// ---- Bodies and requests ----

HttpBody HttpBody::raw(const QByteArray &bytes, const QByteArray &contentType)
{
    HttpBody body;
    body.m_kind = Kind::Raw;
    body.m_bytes = bytes;
    body.m_contentType = contentType;
    return body;
}

HttpBody HttpBody::json(const QJsonDocument &document)
{
    // Built through raw() and then relabelled. start() sends the bytes of Raw, Json and Form
    // bodies alike, so the kind makes no difference there.
    HttpBody body = raw(document.toJson(QJsonDocument::Compact), "application/json");
    body.m_kind = Kind::Json;
    return body;
}

// Percent-encodes names and values separately, so separators inside them can't split a field: the
// name "a b" with the value "1&2" gives a%20b=1%262. A space becomes %20, not a plus sign.
QByteArray HttpBody::formEncoded(const QList<QPair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        // Each field adds at least its '=', so a non-empty output means that a field came before,
        // even one with an empty name and value.
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
    }
    return out;
}

HttpBody HttpBody::form(const QList<QPair<QString, QString>> &fields)
{
    HttpBody body = raw(formEncoded(fields), "application/x-www-form-urlencoded; charset=utf-8");
    body.m_kind = Kind::Form;
    return body;
}

HttpBody HttpBody::multipart(const QList<HttpFormPart> &parts)
{
    // Leaves the content type empty on purpose: start() then sets none, and Qt writes the
    // multipart header itself with the boundary it generates.
    HttpBody body;
    body.m_kind = Kind::Multipart;
    body.m_parts = parts;
    return body;
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Removes every earlier entry with that name, whatever its case, so a single one remains; the
    // new entry goes to the end of the list.
    headers.removeIf([&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

// Looks at the flag and the header names, not at the values. start() uses the result to decide
// whether plain http is acceptable.
bool HttpRequest::carriesCredentials() const
{
    if (carriesSecret)
        return true;
    for (const auto &header : headers) {
        if (isCredentialHeader(header.first))
            return true;
    }
    return false;
}

// When a header occurs more than once, the first occurrence is returned.
QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// ---- The client ----

struct HttpClient::Transfer
{
    // Replaced by a rewritten copy on each redirect, so it describes the current hop rather than
    // what the caller first passed.
    HttpRequest request;
    QPointer<QObject> context;
    // Tells "no context was given" from "the context has died", since the QPointer is null in both
    // cases.
    bool hasContext = false;
    Completion completion;
    QNetworkReply *reply = nullptr;
    QByteArray received;
    // Kept here and not in the request, so the count survives the rewriting of the request between
    // hops.
    int redirects = 0;
    bool done = false;
    bool tooLarge = false;
    // Set by the destroyed() handler before it aborts the reply, so that finish() ends without
    // taking the abort for a timeout.
    bool contextGone = false;

    bool contextAlive() const { return !hasContext || context; }
};

HttpClient &HttpClient::shared()
{
    // Created once on first use and never deleted. Without an application object at that moment,
    // the client stays on the thread that created it.
    static HttpClient *client = [] {
        auto *made = new HttpClient;
        // The client lives on the main thread, whatever thread first asks for it.
        if (QCoreApplication::instance() && made->thread() != QCoreApplication::instance()->thread())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *client;
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    // Qt must not follow redirects by itself: finish() has to see each one to count it, drop
    // credentials or refuse the target.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

bool HttpClient::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool HttpClient::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses a literal address and makes no name lookup, so a host name other than "localhost"
    // gives a null address and counts as remote, even if it resolves to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString HttpClient::redactedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QString HttpClient::serverMessage(const HttpResponse &response)
{
    // A body that isn't JSON gives a null document, which skips the object branch and ends at the
    // status line.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        for (const char *key : {"message", "msg", "error_description"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString() && !value.toString().isEmpty())
                return value.toString();
        }
        const QJsonValue error = object.value(QLatin1String("error"));
        if (error.isString() && !error.toString().isEmpty())
            return error.toString();
        if (error.isObject() && error.toObject().value(QLatin1String("message")).isString())
            return error.toObject().value(QLatin1String("message")).toString();
        // A missing or empty "errors" array gives an undefined value here, which is neither an
        // object nor a string, so control falls through to the status line.
        const QJsonValue first = object.value(QLatin1String("errors")).toArray().first();
        if (first.isObject() && first.toObject().value(QLatin1String("message")).isString())
            return first.toObject().value(QLatin1String("message")).toString();
        if (first.isString())
            return first.toString();
    }
    QString line = QStringLiteral("HTTP %1").arg(response.status);
    if (!response.reasonPhrase.isEmpty())
        line += QLatin1Char(' ') + QString::fromUtf8(response.reasonPhrase);
    return line;
}

// Puts everything into a shared Transfer so that it outlives this call. From another thread the
// start is queued to the client's thread; on that thread it happens at once, though the completion
// still runs later.
void HttpClient::send(const HttpRequest &request, QObject *context, Completion completion)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->request = request;
    transfer->context = context;
    transfer->hasContext = context != nullptr;
    transfer->completion = std::move(completion);
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, transfer] { start(transfer); }, Qt::QueuedConnection);
        return;
    }
    start(transfer);
}

void HttpClient::sendChecked(const HttpRequest &request, QObject *context, Completion completion)
{
    send(request, context,
         [completion = std::move(completion)](const HttpResponse &response, const std::optional<HttpError> &error) {
             // The session mode counts any status as an answer, so the range test happens here.
             // The response is passed along with the error, leaving headers and body readable. A
             // redirect that wasn't followed also fails, since 3xx lies outside the range.
             if (!error && !response.isSuccess()) {
                 completion(response,
                            makeError(HttpError::BadServerResponse, serverMessage(response), response.status));
                 return;
             }
             completion(response, error);
         });
}

void HttpClient::sendJson(const HttpRequest &request, QObject *context, JsonCompletion completion)
{
    sendChecked(request, context,
                [completion = std::move(completion)](const HttpResponse &response,
                                                     const std::optional<HttpError> &error) {
                    if (error) {
                        completion(QJsonDocument(), response, error);
                        return;
                    }
                    // Must come before parsing: an empty body, as with status 204, is a parse
                    // error to Qt but a success here, with a null document. A body of white space
                    // alone counts as empty.
                    if (response.body.trimmed().isEmpty()) {
                        completion(QJsonDocument(), response, std::nullopt);
                        return;
                    }
                    QJsonParseError parseError;
                    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
                    if (parseError.error != QJsonParseError::NoError) {
                        completion(QJsonDocument(), response,
                                   makeError(HttpError::CannotParseResponse,
                                             localizedString("The server's answer is not JSON: %1")
                                                 .arg(parseError.errorString()),
                                             response.status));
                        return;
                    }
                    completion(document, response, std::nullopt);
                });
}

void HttpClient::failSoon(const std::shared_ptr<Transfer> &transfer, HttpError error)
{
    // Never inside send(): callers may rely on the completion running after send() returned.
    QMetaObject::invokeMethod(
        this, [this, transfer, error] { complete(transfer, HttpResponse(), error); }, Qt::QueuedConnection);
}

// Runs once per hop. A request refused here goes through failSoon() and makes no network traffic.
void HttpClient::start(const std::shared_ptr<Transfer> &transfer)
{
    const HttpRequest &request = transfer->request;
    if (!isWebUrl(request.url)) {
        failSoon(transfer, makeError(HttpError::BadURL, localizedString("The address is not a web address.")));
        return;
    }
    // Checked again after a redirect, because the target may be a different host. Plain http
    // passes when the request carries no credentials, the caller allowed it, or the host is this
    // machine.
    if (request.carriesCredentials() && !request.allowInsecureCredentials
        && request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        && !isLoopbackHost(request.url.host())) {
        qCWarning(lcHttp) << "refused to send credentials over plain http to" << redactedUrl(request.url);
        failSoon(transfer, makeError(HttpError::InsecureConnectionRefused,
                                     localizedString("The request was refused because it would send credentials "
                                                     "over an unencrypted connection.")));
        return;
    }
    // Ends quietly: the context died before the request went out, for instance while a call from
    // another thread was queued, and then the completion must not run.
    if (transfer->hasContext && !transfer->context)
        return;

    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(int(request.timeout.count()));
    // A Content-Type among the request's headers takes precedence over the one the body suggests.
    bool hasContentType = false;
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
        hasContentType = hasContentType || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    if (!hasContentType && !request.body.contentType().isEmpty())
        networkRequest.setRawHeader("Content-Type", request.body.contentType());

    qCDebug(lcHttp).noquote() << request.method << redactedUrl(request.url);
    QNetworkReply *reply = nullptr;
    if (request.body.kind() == HttpBody::Kind::Multipart) {
        QHttpMultiPart *multipart = makeMultipart(request.body.parts());
        reply = m_manager->sendCustomRequest(networkRequest, request.method, multipart);
        // Qt reads the multipart while it sends, so it must live as long as the reply. Parenting
        // it to the reply ensures that and deletes both together.
        multipart->setParent(reply);
    } else if (request.body.kind() == HttpBody::Kind::None) {
        reply = m_manager->sendCustomRequest(networkRequest, request.method);
    } else {
        reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body.bytes());
    }
    transfer->reply = reply;
    // Drops the body of a redirect answer from the previous hop, which would otherwise be put in
    // front of this one.
    transfer->received.clear();

    // Collects the body as it arrives, so that an oversized answer is stopped during the download.
    // A body of exactly maxReplySize bytes is still accepted.
    connect(reply, &QNetworkReply::readyRead, this, [transfer, reply] {
        if (transfer->tooLarge)
            return;
        transfer->received += reply->readAll();
        if (transfer->received.size() > transfer->request.maxReplySize) {
            // The flag must be set before abort(), which makes the reply emit finished(): finish()
            // needs it to report the size and not a timeout.
            transfer->tooLarge = true;
            transfer->received.clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, transfer, reply] { finish(transfer, reply); });
    if (transfer->hasContext) {
        // With the reply as receiver, this connection ends when the reply is deleted, so a
        // finished hop leaves no handler behind on a long-lived context.
        connect(transfer->context, &QObject::destroyed, reply, [transfer, reply] {
            transfer->contextGone = true;
            reply->abort();
        });
    }
}

void HttpClient::finish(const std::shared_ptr<Transfer> &transfer, QNetworkReply *reply)
{
    // Deletion is deferred because this runs inside a signal of the reply, and the code below
    // still reads from it.
    reply->deleteLater();
    if (transfer->contextGone || !transfer->contextAlive())
        return;
    if (transfer->tooLarge) {
        complete(transfer, HttpResponse(),
                 makeError(HttpError::ResponseTooLarge, localizedString("The server's answer is too large.")));
        return;
    }
    // Takes what arrived after the last readyRead, before the body is copied into the response.
    transfer->received += reply->readAll();

    // No status means that no HTTP answer came. An error status such as 404 also sets
    // reply->error(), so the attribute is tested first and such an answer goes on as a response.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        // Qt reports its own transfer timeout as a cancelled operation; this client cancels only
        // the transfers whose context went away, handled above.
        HttpError error = reply->error() == QNetworkReply::OperationCanceledError
                              ? makeError(HttpError::TimedOut, localizedString("The request timed out."))
                              : networkError(reply);
        qCDebug(lcHttp).noquote() << transfer->request.method << redactedUrl(reply->url()) << "failed:" << error.code;
        complete(transfer, HttpResponse(), error);
        return;
    }
    // The status had arrived but the transfer stalled before its end, so the partial body is
    // withheld and a timeout reported.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        complete(transfer, HttpResponse(), makeError(HttpError::TimedOut, localizedString("The request timed out.")));
        return;
    }

    HttpResponse response;
    response.status = statusAttribute.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.headers = reply->rawHeaderPairs();
    response.body = transfer->received;
    response.url = reply->url();
    qCDebug(lcHttp).noquote() << transfer->request.method << redactedUrl(reply->url()) << "->" << response.status;

    const bool isRedirect = response.status == 301 || response.status == 302 || response.status == 303
                            || response.status == 307 || response.status == 308;
    const QByteArray location = response.header("Location");
    // Without a Location there is nowhere to go, so a redirect status is then handed back as an
    // ordinary answer.
    if (!isRedirect || !transfer->request.followRedirects || location.isEmpty()) {
        complete(transfer, response, std::nullopt);
        return;
    }

    // Counts before comparing: with a limit of 10, the tenth redirect is followed, and the
    // eleventh makes the count 11 and fails.
    if (++transfer->redirects > kMaxRedirects) {
        complete(transfer, response,
                 makeError(HttpError::TooManyRedirects, localizedString("Too many redirects."), response.status));
        return;
    }
    // Location may be relative: "c" answered for the path /a/b leads to /a/c on the same host.
    const QUrl target = reply->url().resolved(QUrl::fromEncoded(location));
    HttpRequest next = transfer->request;
    if (!isWebUrl(target)) {
        complete(transfer, response,
                 makeError(HttpError::BadURL, localizedString("The server redirected to an invalid address."),
                           response.status));
        return;
    }
    // Refuses the step down from https even for requests without credentials; going from http to
    // https is allowed.
    if (next.url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https")) {
        complete(transfer, response,
                 makeError(HttpError::InsecureConnectionRefused,
                           localizedString("The server redirected to an unencrypted address."), response.status));
        return;
    }
    // A POST answered with 301, 302 or 303 continues as a GET without body or Content-Type. 307
    // and 308 keep method and body, so the secret flag stays set for the origin test below.
    if (response.status == 303
        || ((response.status == 301 || response.status == 302) && next.method != "GET" && next.method != "HEAD")) {
        next.method = "GET";
        next.body = HttpBody();
        next.carriesSecret = false;
        next.headers.removeIf([](const auto &h) { return h.first.compare("content-type", Qt::CaseInsensitive) == 0; });
    }
    // Credential headers can be removed and the request still sent, but a secret in the body
    // can't, so that case fails. This must run before next.url is overwritten, as it compares the
    // old address with the target.
    if (!sameOrigin(next.url, target)) {
        if (next.carriesSecret) {
            complete(transfer, response,
                     makeError(HttpError::BadServerResponse,
                               localizedString("The server redirected a request carrying credentials to another site."),
                               response.status));
            return;
        }
        next.headers.removeIf([](const auto &header) { return isCredentialHeader(header.first); });
    }
    next.url = target;
    transfer->request = next;
    start(transfer);
}

void HttpClient::complete(const std::shared_ptr<Transfer> &transfer, const HttpResponse &response,
                          const std::optional<HttpError> &error)
{
    // Last guard for every path, including errors queued by failSoon(): a second call, or one
    // after the context died, does nothing.
    if (transfer->done || !transfer->contextAlive())
        return;
    transfer->done = true;
    // Moved out before the call, so whatever the callback captured is released when this function
    // returns, even if a signal handler still holds the transfer.
    Completion completion = std::move(transfer->completion);
    transfer->completion = nullptr;
    if (completion)
        completion(response, error);
}

} // namespace velto::platform
