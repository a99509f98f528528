#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QUrl;
class QWidget;

#include <optional>

namespace velto::platform {
struct HttpRequest;
}

// Writes XML-RPC method calls and reads method responses.
//
// Values are QVariants: QString (string), integers (int/i4/i8), bool (boolean), double, QDateTime
// (dateTime.iso8601, written in UTC as "YYYYMMDDTHH:MM:SSZ"), QByteArray (base64), QVariantMap
// (struct), QVariantList (array) and a null QVariant (nil). Strings lose the characters XML 1.0 does
// not allow. Reading accepts dates with or without dashes, with "Z", an offset or no zone (UTC), and
// takes an untyped <value> as a string. A response that is not an XML-RPC response (HTML, an empty
// or cut body, a DOCTYPE, too large or too deeply nested) gives no value and no fault.
class XmlRpcCodec
{
public:
    static constexpr qint64 kMaxResponseSize = 64 * 1024 * 1024;
    static constexpr int kMaxDepth = 64;

    struct Response
    {
        std::optional<QVariant> value; // set for a normal response
        bool isFault = false;
        qint64 faultCode = 0;
        QString faultString;
    };

    static QByteArray encodeCall(const QString &methodName, const QVariantList &params);
    // A POST of the call to the endpoint with "Content-Type: text/xml" and the referer. The call
    // carries the blog's password; the endpoint is one the user typed for a self-hosted blog, so
    // plain http is allowed (the service dialog asked before keeping such an address).
    static velto::platform::HttpRequest httpRequest(const QUrl &endpoint, const QString &referer, const QString &methodName,
                                                    const QVariantList &params);
    // The modal error alert of the XML-RPC sheet and dialog: titled "Error:", one "Ok" button.
    static void showErrorAlert(QWidget *parent, const QString &message);
    static Response decodeResponse(const QByteArray &body);

    // The text without the characters XML 1.0 forbids (controls other than TAB, LF, CR; lone
    // surrogates; U+FFFE and U+FFFF).
    static QString xmlSafeText(const QString &text);
    static QString formatDateTime(const QDateTime &moment);
    static std::optional<QDateTime> parseDateTime(const QString &text);
};
