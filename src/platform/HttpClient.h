#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace velto::platform {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One part of a multipart/form-data body: a plain field when `fileName` is empty, else a file.
struct HttpFormPart
{
    QString name;
    QByteArray data;
    QString fileName;
    QByteArray contentType; // none for a field; "application/octet-stream" for a file without one
};

// What a request sends. Form bodies are UTF-8 and percent-encoded per RFC 3986 (everything but
// letters, digits and "-._~"); multipart parts keep their order, and their names and file names
// are written as UTF-8 with '"', CR and LF percent-encoded, as browsers do.
class HttpBody
{
public:
    enum class Kind { None, Raw, Json, Form, Multipart };

    static HttpBody raw(const QByteArray &bytes, const QByteArray &contentType);
    static HttpBody json(const QJsonDocument &document);
    static HttpBody form(const QList<QPair<QString, QString>> &fields);
    static HttpBody multipart(const QList<HttpFormPart> &parts);

    static QByteArray formEncoded(const QList<QPair<QString, QString>> &fields);

    Kind kind() const { return m_kind; }
    const QByteArray &bytes() const { return m_bytes; }
    const QByteArray &contentType() const { return m_contentType; }
    const QList<HttpFormPart> &parts() const { return m_parts; }

private:
    Kind m_kind = Kind::None;
    QByteArray m_bytes;
    QByteArray m_contentType;
    QList<HttpFormPart> m_parts;
};

struct HttpRequest
{
    static constexpr qint64 kDefaultMaxReplySize = 32 * 1024 * 1024;

    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    HttpBody body;
    // The longest pause without any byte moving before the request fails as timed out.
    std::chrono::milliseconds timeout{60000};
    // Uploads turn this off: a redirect answer is then handed back as it came.
    bool followRedirects = true;
    // The body or the query carries a secret (a password field, a token). Authorization,
    // Proxy-Authorization, X-Auth-Token and Cookie headers count as credentials by themselves.
    bool carriesSecret = false;
    // Credentials go only over https or to this machine; a caller whose user typed an http
    // address (a self-hosted blog) allows it here.
    bool allowInsecureCredentials = false;
    qint64 maxReplySize = kDefaultMaxReplySize;

    // Replaces a header of the same name (names compare without case).
    void setHeader(const QByteArray &name, const QByteArray &value);
    bool carriesCredentials() const;
};

struct HttpResponse
{
    int status = 0; // 0 when no answer came
    QByteArray reasonPhrase;
    HttpHeaders headers;
    QByteArray body;
    QUrl url; // the address that answered (after redirects)

    // The header's value (names compare without case); empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// Why a request failed. Codes follow the platform's URL-loading error numbers, so the service
// code of the publishing and upload Parts can test them as the Parts do.
struct HttpError
{
    enum Code : int {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        TooManyRedirects = -1007,
        BadServerResponse = -1011, // an answer outside 200-299 in checked mode
        CannotParseResponse = -1017,
        InsecureConnectionRefused = -1022, // credentials would leave over plain http
        ResponseTooLarge = -1103,
        SecureConnectionFailed = -1200,
    };

    int code = Unknown;
    int status = 0;  // the HTTP status when the server answered
    QString message; // the server's message, or what went wrong

    QString description() const { return message; }
};

// The application's HTTP client: one QNetworkAccessManager on the main thread, used by every
// publishing and upload service.
//
// Two modes:
//  - send(): the session mode. The completion gets the status, headers and raw body of any answer;
//    an error only when no usable answer came (network failure, timeout, refused, too large).
//  - sendChecked()/sendJson(): the checked mode. An answer outside 200-299 is the error
//    BadServerResponse (-1011) with the status and the server's message (serverMessage());
//    sendJson() also decodes the body (an empty body is a null document) and fails with
//    CannotParseResponse when it is no JSON.
//
// Every request completes exactly once, on the main thread, unless its context object is destroyed
// first: then the request is cancelled and its completion never runs. TLS errors are never ignored.
// Redirects are followed up to 10 times; one to another origin drops credential headers, one from
// https to http is refused, and a body carrying a secret is never sent to another origin. Logs
// (category "velto.http") name the method, the address without its query and the status only.
//
// Threading: send() may be called from any thread; the request is started and completed on the
// main thread.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const HttpResponse &, const std::optional<HttpError> &)>;
    using JsonCompletion =
        std::function<void(const QJsonDocument &, const HttpResponse &, const std::optional<HttpError> &)>;

    static constexpr int kMaxRedirects = 10;

    static HttpClient &shared();

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    void send(const HttpRequest &request, QObject *context, Completion completion);
    void sendChecked(const HttpRequest &request, QObject *context, Completion completion);
    void sendJson(const HttpRequest &request, QObject *context, JsonCompletion completion);

    // The server's own message in an error answer: the JSON body's "message", "msg",
    // "error_description", "error" (a text, or an object's "message") or "errors"[0]."message",
    // else the status line ("HTTP 401 Unauthorized").
    static QString serverMessage(const HttpResponse &response);
    // True for a valid http or https URL with a host.
    static bool isWebUrl(const QUrl &url);
    // True for 127.0.0.0/8, ::1 and "localhost".
    static bool isLoopbackHost(const QString &host);
    // The address as logs may show it: no user, password, query or fragment.
    static QString redactedUrl(const QUrl &url);

private:
    struct Transfer;

    void start(const std::shared_ptr<Transfer> &transfer);
    void finish(const std::shared_ptr<Transfer> &transfer, QNetworkReply *reply);
    void complete(const std::shared_ptr<Transfer> &transfer, const HttpResponse &response,
                  const std::optional<HttpError> &error);
    void failSoon(const std::shared_ptr<Transfer> &transfer, HttpError error);

    QNetworkAccessManager *m_manager;
};

} // namespace velto::platform
