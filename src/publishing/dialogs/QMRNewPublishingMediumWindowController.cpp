/*
 * Turns a pasted token into a Medium service record by asking the API whose token it is. The base
 * class supplies the token to check() and receives the finished record through succeed(). Between
 * the two, check() sends one request and reads the account from the "data" object of the reply.
 * The ways out of a check call enable() first, so the dialog can be used again whether an alert or
 * a record follows.
 */
#include "publishing/dialogs/QMRNewPublishingMediumWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "publishing/services/PublishingHosts.h"

#include <QJsonObject>
#include <QLabel>

using velto::platform::localizedString;

QMRNewPublishingMediumWindowController::QMRNewPublishingMediumWindowController(QWidget *parent)
    : TokenServiceDialog(kQMRNewPublishingMediumWindowControllerButtonClicked, parent)
{
    setObjectName(QStringLiteral("QMRNewPublishingMediumWindowController"));
    // If the help address cannot be built, the note is still set, with an empty link.
    setLinkNote(lbNote,
                localizedString("You can get an integration Token at the bottom of the Settings page of your Medium account."),
                localizedString("Settings page"), publishing_hosts::url(publishing_hosts::kMediumTokenHelp).value_or(QUrl()));
}

QString QMRNewPublishingMediumWindowController::emptyTokenMessage() const
{
    return localizedString("Please fill integration Token!");
}

void QMRNewPublishingMediumWindowController::check(const QString &token)
{
    QString error;
    const auto url = publishing_hosts::url(publishing_hosts::kMedium, QStringLiteral("/v1/me"), &error);
    // No request has been sent at this point, so no callback will follow and the dialog has to be
    // enabled here.
    if (!url) {
        enable();
        alertWithMessage(error);
        return;
    }
    velto::platform::HttpRequest request;
    request.url = *url;
    request.setHeader("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
    request.setHeader("Accept", "application/json");
    // With the dialog itself as context, the reply is tied to its lifetime and the captured `this`
    // stays valid.
    velto::platform::HttpClient::shared().sendJson(
        request, this,
        [this, token](const QJsonDocument &json, const velto::platform::HttpResponse &,
                      const std::optional<velto::platform::HttpError> &failure) {
            enable();
            if (failure) {
                // A bad server response is read as a rejected token; other failures, such as those
                // of the network, keep their own description.
                alertWithMessage(failure->code == velto::platform::HttpError::BadServerResponse
                                     ? localizedString("The integration Token is invalid or has been revoked.")
                                     : failure->description());
                return;
            }
            const QJsonValue dataValue = json.isObject() ? json.object().value(QStringLiteral("data")) : QJsonValue();
            if (!dataValue.isObject()) {
                alertWithMessage(localizedString("Please try again!"));
                return;
            }
            const QJsonObject data = dataValue.toObject();
            const QString username = data.value(QStringLiteral("username")).toString();
            const QJsonValue name = data.value(QStringLiteral("name"));
            auto item = std::make_shared<QMRPublishingServiceItem>();
            item->setBlogId(11);
            item->setUrl(data.value(QStringLiteral("url")).toString());
            // Name "Ann" with username "ann1" gives "Ann (@ann1)". Both arguments go into one
            // arg() call, so a "%2" inside the name is not replaced in turn. A null or missing
            // name takes the fallback.
            item->setName(name.isString() ? QStringLiteral("%1 (@%2)").arg(name.toString(), username)
                                          : localizedString("Medium's Blog"));
            item->setServiceType(QMRPublishingServiceItem::Medium);
            item->setServiceValue(qmr::string::makeUUIDString());
            // The account's id serves as key, so a renamed account keeps it.
            item->setServiceKey(data.value(QStringLiteral("id")).toString());
            // The token travels beside the record and is not written into it here.
            succeed(item, token);
        });
}
