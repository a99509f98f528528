/*
 * Checks a typed token against the Yuque user endpoint and turns the answer into a service record.
 * OK runs through local tests first, then the question about unencrypted sending, then the
 * request; the record is built in the reply handler and passed to addCheckedService() with the
 * token. The base class supplies the buttons, the check under way and the storing, while this
 * class supplies the fields, the request and the reading of the reply.
 */
#include "publishing/servicesb/QMRNewPublishingYuQueWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "platform/Localization.h"
#include "publishing/dialogs/TokenServiceDialog.h"
#include "publishing/signin/ServiceSignInFlows.h"
#include "publishing/signin/SignInHosts.h"
#include "publishing/signin/SignInSupport.h"

#include <QFormLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::localizedString;

// The base class receives the warning text for plain http addresses; its %1 stands for the
// address.
QMRNewPublishingYuQueWindowController::QMRNewPublishingYuQueWindowController(QWidget *parent)
    : CheckedServiceDialog(QStringLiteral("QMRNewPublishingYuQueWindowController"),
                           localizedString("%1 is a plain http address: your Yuque token would be sent unencrypted, "
                                           "where anyone on the network could read and use it. Send it anyway?"),
                           parent)
{
    tbPublishToken = new QLineEdit(this);
    tbPublishToken->setObjectName(QStringLiteral("tbPublishToken"));
    tbYuqueURL = new QLineEdit(this);
    tbYuqueURL->setObjectName(QStringLiteral("tbYuqueURL"));
    lbNote = new QLabel(this);
    lbNote->setObjectName(QStringLiteral("lbNote"));
    lbNote->setWordWrap(true);
    auto *tranYuqueURLNote = new QLabel(localizedString("Preferences/Publishing/tranYuqueURLNote"), this);
    tranYuqueURLNote->setObjectName(QStringLiteral("tranYuqueURLNote"));
    tranYuqueURLNote->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(localizedString("Token"), tbPublishToken);
    form->addRow(localizedString("Preferences/Publishing/tranYuqueURL"), tbYuqueURL);
    form->addRow(QString(), tranYuqueURLNote);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lbNote);
    layout->addLayout(buttonRow());

    // The note links to the token page of the public site, whatever address is typed in the field
    // below. An unknown host gives an empty link.
    const std::optional<QUrl> tokenPage = signin_hosts::url(signin_hosts::kYuque, QStringLiteral("/settings/tokens"));
    TokenServiceDialog::setLinkNote(
        lbNote,
        localizedString("You can get an Token at the Token page of the \"Settings page - Token\" in your Yuque account."),
        localizedString("Yuque_Settings_Token"), tokenPage.value_or(QUrl()));
    connect(lbNote, &QLabel::linkActivated, this, [](const QString &link) { QMRPlatform::openURL(QUrl(link)); });
    connect(okButton, &QPushButton::clicked, this, &QMRNewPublishingYuQueWindowController::btnOKAction);
}

void QMRNewPublishingYuQueWindowController::clearServiceData()
{
    tbPublishToken->clear();
    tbYuqueURL->clear();
}

void QMRNewPublishingYuQueWindowController::btnOKAction()
{
    // The method is public and can be called without a click, so the button state alone would not
    // keep a second check from starting.
    if (!okButton->isEnabled() || isChecking())
        return;
    const QString token = tbPublishToken->text();
    if (token.isEmpty()) {
        alertWithMessage(localizedString("Please fill the Yuque Token!"));
        tbPublishToken->setFocus();
        return;
    }
    // The address is trimmed while the token is left as typed, so a stray space in the token
    // counts as part of it.
    const QString address = qmr::string::stringByTrimmingEmptyCharacters(tbYuqueURL->text());
    const QUrl url(ServiceSignInFlows::yuqueAPIAddress(address, QStringLiteral("api/v2/user")));
    // Tested before mayUse(), so the user is not asked to confirm an address that cannot be used
    // anyway.
    if (!HttpClient::isWebUrl(url)) {
        alertWithMessage(localizedString("The Yuque address must be an http or https address."));
        tbYuqueURL->setFocus();
        return;
    }
    bool insecure = false;
    // A refusal ends here with nothing sent. The value written to insecure goes into the request
    // below, so the permission covers this one check.
    if (!mayUse(url, QUrl(address), &insecure))
        return;

    velto::platform::HttpRequest request;
    request.url = url;
    request.allowInsecureCredentials = insecure;
    request.setHeader("User-Agent", "Velto");
    request.setHeader("X-Auth-Token", token.toUtf8());
    // Token and address are captured by value: the record then matches what was checked, even if
    // the fields are edited while the reply is awaited.
    sendCheck(request, [this, token, address](const QJsonDocument &json, const std::optional<HttpError> &failure) {
        if (failure) {
            // A status outside 200-299: the token was refused.
            alertWithMessage(failure->code == HttpError::BadServerResponse
                                 ? localizedString("The Yuque Token is invalid or has been revoked.")
                                 : failure->description());
            return;
        }
        // A reply that is not a JSON object has no "data" either, so it ends in the same message
        // as one without a user.
        const QJsonValue data = json.object().value(QStringLiteral("data"));
        if (!data.isObject()) {
            alertWithMessage(localizedString("Please try again!"));
            return;
        }
        const QJsonObject user = data.toObject();
        const QString name = user.value(QStringLiteral("name")).toString();
        auto item = std::make_shared<QMRPublishingServiceItem>();
        item->setServiceType(QMRPublishingServiceItem::Yuque);
        item->setBlogId(11);
        // A user named "Ann" gives "Yuque (@Ann)"; without a name the plain service name is used.
        item->setName(name.isEmpty() ? localizedString("Yuque") : signin_support::localizedFormat("Yuque (@%@)", {name}));
        item->setUrl(ServiceSignInFlows::yuqueAPIAddress(address, user.value(QStringLiteral("login")).toString()));
        // Made afresh for each record, so adding the same account twice gives two different
        // values.
        item->setServiceValue(qmr::string::makeUUIDString());
        const QJsonValue id = user.value(QStringLiteral("id"));
        // The id may arrive as text or as a number; 42 and "42" both become "42".
        item->setServiceKey(id.isString() ? id.toString() : QString::number(id.toInteger()));
        // Keeps the trimmed address as entered, separate from the URL built above with the login.
        item->setXmlrpc(address);
        // The token travels beside the record and is not put into it, so the saved service list
        // does not contain it.
        addCheckedService(item, token, localizedString("The token could not be stored in the keychain: %1"));
    });
}
