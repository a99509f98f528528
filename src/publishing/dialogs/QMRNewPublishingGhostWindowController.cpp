/*
 * Collects a blog address and an Admin API key, and adds the service once the blog has answered.
 * OK runs the checks in order: input present, address is a web URL, consent for plain http, then a
 * signed request for the site. The reply supplies the record's name and URL, while the address and
 * key come from what the user entered. A failure on the way shows an alert and leaves the dialog
 * open for correction.
 */
#include "publishing/dialogs/QMRNewPublishingGhostWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/services/QMRGhostPublishingHelper.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

QMRNewPublishingGhostWindowController::QMRNewPublishingGhostWindowController(QWidget *parent)
    : CheckedServiceDialog(QStringLiteral("QMRNewPublishingGhostWindowController"),
                           localizedString("%1 is a plain http address: your Admin API key would sign requests sent "
                                           "unencrypted, which anyone on the network could read and replay. Send it anyway?"),
                           parent)
{
    tbAPIURL = new QLineEdit(this);
    tbAPIURL->setObjectName(QStringLiteral("tbAPIURL"));
    tbAPIURL->setPlaceholderText(QStringLiteral("https://"));
    tbPublishToken = new QLineEdit(this);
    tbPublishToken->setObjectName(QStringLiteral("tbPublishToken"));
    lbNote = new QLabel(localizedString("Preferences/Publishing/tranGhostNote"), this);
    lbNote->setObjectName(QStringLiteral("lbNote"));
    lbNote->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(localizedString("API URL"), tbAPIURL);
    form->addRow(localizedString("Admin API Key"), tbPublishToken);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lbNote);
    // The base class created the buttons; this only gives them their place.
    layout->addLayout(buttonRow());

    connect(okButton, &QPushButton::clicked, this, &QMRNewPublishingGhostWindowController::btnOKAction);
}

void QMRNewPublishingGhostWindowController::clearServiceData()
{
    tbAPIURL->clear();
    tbPublishToken->clear();
}

void QMRNewPublishingGhostWindowController::btnOKAction()
{
    // This method is public and can be called without the button, so the disabled state is tested
    // here too; a second check would overwrite m_request while the first was running.
    if (!okButton->isEnabled() || isChecking())
        return;
    // The key is taken untrimmed, unlike the address below, so a key of blanks passes this test
    // and is left for the server to judge.
    const QString key = tbPublishToken->text();
    if (key.isEmpty()) {
        alertWithMessage(localizedString("Please fill the Admin API Key!"));
        tbPublishToken->setFocus();
        return;
    }
    const QString address = qmr::string::stringByTrimmingEmptyCharacters(tbAPIURL->text());
    if (address.isEmpty()) {
        alertWithMessage(localizedString("Please fill the API URL!"));
        tbAPIURL->setFocus();
        return;
    }
    // The request goes to the derived "site" endpoint, while `address` stays as entered for the
    // question and the record.
    const QUrl url(QMRGhostPublishingHelper::ghostApiURL(address, QStringLiteral("site")));
    if (!velto::platform::HttpClient::isWebUrl(url)) {
        alertWithMessage(localizedString("The API URL must be an http or https address."));
        tbAPIURL->setFocus();
        return;
    }
    bool insecure = false;
    if (!mayUse(url, QUrl(address), &insecure))
        return;

    velto::platform::HttpRequest request;
    request.url = url;
    // True only when the user has just agreed to plain http for this address; otherwise the
    // request carries no such permission.
    request.allowInsecureCredentials = insecure;
    // The header holds a token built from the key, not the key itself.
    request.setHeader("Authorization", QMRGhostPublishingHelper::buildGhostTokenWithAdminKey(key).toUtf8());
    // Key and address are captured by value: the reply arrives after this method has returned, and
    // the fields may have changed by then.
    sendCheck(request, [this, key, address](const QJsonDocument &json, const std::optional<velto::platform::HttpError> &failure) {
        if (failure) {
            alertWithMessage(failure->description());
            return;
        }
        // A reply that is not an object becomes a null value here, so one test covers bad JSON
        // shapes and a missing or mistyped "site".
        const QJsonValue siteValue = json.isObject() ? json.object().value(QStringLiteral("site")) : QJsonValue();
        if (!siteValue.isObject()) {
            alertWithMessage(localizedString("Please try again!"));
            return;
        }
        const QJsonObject site = siteValue.toObject();
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(QMRPublishingServiceItem::Ghost);
        item->setBlogId(11);
        const QString title = site.value(QStringLiteral("title")).toString();
        // A missing title, or one that is not a string, reads as empty and takes the fallback name
        // too.
        item->setName(title.isEmpty() ? localizedString("Ghost Blog") : title);
        item->setUrl(site.value(QStringLiteral("url")).toString());
        // A fresh UUID distinguishes this record even from another one for the same blog, whose
        // service key would be the same address.
        item->setServiceValue(qmr::string::makeUUIDString());
        item->setServiceKey(address);
        item->setXmlrpc(address);
        // Must come last: it stores the key and ends the dialog, so the record has to be complete.
        addCheckedService(item, key, localizedString("The Admin API Key could not be stored in the keychain: %1"));
    });
}
