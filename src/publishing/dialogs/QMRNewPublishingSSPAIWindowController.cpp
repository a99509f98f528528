/*
 * Turns a pasted token into an SSPAI service record by asking the editor API for the account
 * behind it. check() trims the token, sends it and parses the raw reply through
 * responseDataWithNSData(). An account counts as found only when "data" is an object with a slug,
 * because the slug becomes both the service key and part of the page address. The record and the
 * trimmed token then go to succeed() in the base class.
 */
#include "publishing/dialogs/QMRNewPublishingSSPAIWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "publishing/services/PublishingHosts.h"

#include <QJsonObject>
#include <QLabel>

using velto::platform::localizedString;

QMRNewPublishingSSPAIWindowController::QMRNewPublishingSSPAIWindowController(QWidget *parent)
    : TokenServiceDialog(kQMRNewPublishingSSPAIWindowControllerButtonClicked, parent)
{
    setObjectName(QStringLiteral("QMRNewPublishingSSPAIWindowController"));
    setLinkNote(lbNote,
                localizedString("You can get an Token at the Token page of the \"Settings page - Token\" in your sspai account."),
                localizedString("Settings page - Token"),
                publishing_hosts::url(publishing_hosts::kSSPAITokenPage).value_or(QUrl()));
}

QString QMRNewPublishingSSPAIWindowController::emptyTokenMessage() const
{
    return localizedString("Please fill the SSPAI Token!");
}

// Callers need no separate error path: a null document answers false to isObject() and gives an
// empty object.
QJsonDocument QMRNewPublishingSSPAIWindowController::responseDataWithNSData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    return error.error == QJsonParseError::NoError ? document : QJsonDocument();
}

void QMRNewPublishingSSPAIWindowController::check(const QString &typed)
{
    // The trimmed form is used for the request and for succeed(), so what is kept is exactly what
    // was proved.
    const QString token = qmr::string::stringByTrimmingEmptyCharacters(typed);
    QString error;
    const auto url = publishing_hosts::url(publishing_hosts::kSSPAI, QStringLiteral("/api/v1/editor/user/info/get"), &error);
    if (!url) {
        enable();
        alertWithMessage(error);
        return;
    }
    velto::platform::HttpRequest request;
    request.url = *url;
    // The bare token is sent, without a "Bearer" prefix.
    request.setHeader("Authorization", token.toUtf8());
    request.setHeader("Content-Type", "application/json; charset=utf-8");
    // Uses send() rather than sendJson() because the reply is parsed here, from the raw bytes.
    velto::platform::HttpClient::shared().send(
        request, this,
        [this, token](const velto::platform::HttpResponse &response, const std::optional<velto::platform::HttpError> &failure) {
            enable();
            if (failure) {
                alertWithMessage(failure->code == velto::platform::HttpError::BadServerResponse
                                     ? localizedString("The SSPAI Token is invalid or has been revoked.")
                                     : failure->description());
                return;
            }
            const QJsonDocument json = responseDataWithNSData(response.body);
            // For a document that is no object this is empty, so the lookups below give undefined
            // values instead of failing.
            const QJsonObject root = json.object();
            const QJsonValue dataValue = root.value(QStringLiteral("data"));
            if (!json.isObject() || !dataValue.isObject()) {
                const QJsonValue message = root.value(QStringLiteral("msg"));
                // The service's own "msg" is preferred when it is a non-empty string; an
                // unreadable reply or a blank message falls back to the general text.
                alertWithMessage(json.isObject() && message.isString() && !message.toString().isEmpty()
                                     ? message.toString()
                                     : localizedString("Please try again!"));
                return;
            }
            const QJsonObject data = dataValue.toObject();
            const QString slug = data.value(QStringLiteral("slug")).toString();
            if (slug.isEmpty()) {
                alertWithMessage(localizedString("Please try again!"));
                return;
            }
            auto item = std::make_shared<QMRPublishingServiceItem>();
            item->setBlogId(33);
            // Encoding keeps the slug within one path segment: "a/b" becomes "a%2Fb". If the
            // address cannot be built, the record is still added, without a page URL.
            if (const auto page = publishing_hosts::url(publishing_hosts::kSSPAI, QStringLiteral("/u/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(slug)))))
                item->setUrl(page->toString());
            // The nickname is not required; without one the brackets stay empty.
            item->setName(localizedString("SSPAI Matrix (%1)").arg(data.value(QStringLiteral("nickname")).toString()));
            item->setServiceType(QMRPublishingServiceItem::SSPAI);
            item->setServiceValue(qmr::string::makeUUIDString());
            item->setServiceKey(slug);
            succeed(item, token);
        });
}
