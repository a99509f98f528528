#include "publishing/servicesb/QMRNewPublishingYuQueWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/dialogs/TokenServiceDialog.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/signin/ServiceSignInFlows.h"
#include "publishing/signin/SignInHosts.h"
#include "publishing/signin/SignInSupport.h"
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

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::localizedString;

QMRNewPublishingYuQueWindowController::QMRNewPublishingYuQueWindowController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QMRNewPublishingYuQueWindowController"));
    setWindowModality(Qt::WindowModal);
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
    okButton = new QPushButton(localizedString("Publish/tranOK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(localizedString("Publish/tranCancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    publishProgressIndicator = new QProgressBar(this);
    publishProgressIndicator->setRange(0, 0);
    publishProgressIndicator->setMaximumWidth(60);
    publishProgressIndicator->hide();

    auto *form = new QFormLayout;
    form->addRow(localizedString("Token"), tbPublishToken);
    form->addRow(localizedString("Preferences/Publishing/tranYuqueURL"), tbYuqueURL);
    form->addRow(QString(), tranYuqueURLNote);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(publishProgressIndicator);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lbNote);
    layout->addLayout(buttons);

    const std::optional<QUrl> tokenPage = signin_hosts::url(signin_hosts::kYuque, QStringLiteral("/settings/tokens"));
    TokenServiceDialog::setLinkNote(
        lbNote,
        localizedString("You can get an Token at the Token page of the \"Settings page - Token\" in your Yuque account."),
        localizedString("Yuque_Settings_Token"), tokenPage.value_or(QUrl()));
    connect(lbNote, &QLabel::linkActivated, this, [](const QString &link) { QMRPlatform::openURL(QUrl(link)); });
    connect(okButton, &QPushButton::clicked, this, &QMRNewPublishingYuQueWindowController::btnOKAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRNewPublishingYuQueWindowController::btnCancelAction);
}

void QMRNewPublishingYuQueWindowController::clearServiceData()
{
    tbPublishToken->clear();
    tbYuqueURL->clear();
}

void QMRNewPublishingYuQueWindowController::disableCancelAndOKButton()
{
    publishProgressIndicator->show();
    okButton->setEnabled(false);
}

void QMRNewPublishingYuQueWindowController::enableCancelAndOKButton()
{
    publishProgressIndicator->hide();
    cancelButton->setEnabled(true);
    okButton->setEnabled(true);
}

void QMRNewPublishingYuQueWindowController::btnCancelAction()
{
    // The check under way is dropped: a late answer must not add the service.
    delete m_request.data();
    enableCancelAndOKButton();
    done(0);
}

void QMRNewPublishingYuQueWindowController::btnOKAction()
{
    if (!okButton->isEnabled() || isChecking())
        return;
    const QString token = tbPublishToken->text();
    if (token.isEmpty()) {
        alertWithMessage(localizedString("Please fill the Yuque Token!"));
        tbPublishToken->setFocus();
        return;
    }
    const QString address = qmr::string::stringByTrimmingEmptyCharacters(tbYuqueURL->text());
    const QUrl url(ServiceSignInFlows::yuqueAPIAddress(address, QStringLiteral("api/v2/user")));
    if (!HttpClient::isWebUrl(url)) {
        alertWithMessage(localizedString("The Yuque address must be an http or https address."));
        tbYuqueURL->setFocus();
        return;
    }
    const bool insecure = url.scheme() == u"http" && !HttpClient::isLoopbackHost(url.host());
    if (insecure && !confirmInsecureAddress(QUrl(address)))
        return;

    disableCancelAndOKButton();
    velto::platform::HttpRequest request;
    request.url = url;
    request.allowInsecureCredentials = insecure;
    request.setHeader("User-Agent", "Velto");
    request.setHeader("X-Auth-Token", token.toUtf8());
    auto *context = new QObject(this);
    m_request = context;
    HttpClient::shared().sendJson(
        request, context,
        [this, context, token, address](const QJsonDocument &json, const velto::platform::HttpResponse &,
                                        const std::optional<HttpError> &failure) {
            context->deleteLater();
            m_request.clear();
            enableCancelAndOKButton();
            if (failure) {
                alertWithMessage(failure->code == HttpError::BadServerResponse
                                     ? localizedString("The Yuque Token is invalid or has been revoked.")
                                     : failure->description());
                return;
            }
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
            item->setName(name.isEmpty() ? localizedString("Yuque") : signin_support::localizedFormat("Yuque (@%@)", {name}));
            item->setUrl(ServiceSignInFlows::yuqueAPIAddress(address, user.value(QStringLiteral("login")).toString()));
            item->setServiceValue(qmr::string::makeUUIDString());
            const QJsonValue id = user.value(QStringLiteral("id"));
            item->setServiceKey(id.isString() ? id.toString() : QString::number(id.toInteger()));
            item->setXmlrpc(address);
            const auto stored = item->setSecret(token);
            if (stored.error != velto::platform::KeychainResult::Error::None) {
                alertWithMessage(localizedString("The token could not be stored in the keychain: %1").arg(stored.message));
                return;
            }
            if (m_manager) {
                if (const auto added = m_manager->addServiceItem(item); !added)
                    alertWithMessage(added.error());
            }
            done(1);
            velto::platform::NotificationCenter::defaultCenter().post(kQMRNeedUpdatePreferencesPublishServicesNotification, nullptr, {});
        });
}

void QMRNewPublishingYuQueWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

bool QMRNewPublishingYuQueWindowController::confirmInsecureAddress(const QUrl &address)
{
    return QMessageBox::question(this, localizedString("Insecure connection"),
                                 localizedString("%1 is a plain http address: your Yuque token would be sent unencrypted, "
                                                 "where anyone on the network could read and use it. Send it anyway?")
                                     .arg(address.toString())) == QMessageBox::Yes;
}
