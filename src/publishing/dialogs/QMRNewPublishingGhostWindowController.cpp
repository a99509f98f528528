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

QMRNewPublishingGhostWindowController::QMRNewPublishingGhostWindowController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QMRNewPublishingGhostWindowController"));
    setWindowModality(Qt::WindowModal);
    tbAPIURL = new QLineEdit(this);
    tbAPIURL->setObjectName(QStringLiteral("tbAPIURL"));
    tbAPIURL->setPlaceholderText(QStringLiteral("https://"));
    tbPublishToken = new QLineEdit(this);
    tbPublishToken->setObjectName(QStringLiteral("tbPublishToken"));
    lbNote = new QLabel(localizedString("Preferences/Publishing/tranGhostNote"), this);
    lbNote->setObjectName(QStringLiteral("lbNote"));
    lbNote->setWordWrap(true);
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
    form->addRow(localizedString("API URL"), tbAPIURL);
    form->addRow(localizedString("Admin API Key"), tbPublishToken);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(publishProgressIndicator);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lbNote);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &QMRNewPublishingGhostWindowController::btnOKAction);
    connect(cancelButton, &QPushButton::clicked, this, &QMRNewPublishingGhostWindowController::btnCancelAction);
}

void QMRNewPublishingGhostWindowController::clearServiceData()
{
    tbAPIURL->clear();
    tbPublishToken->clear();
}

void QMRNewPublishingGhostWindowController::disableCancelAndOKButton()
{
    publishProgressIndicator->show();
    okButton->setEnabled(false);
}

void QMRNewPublishingGhostWindowController::enableCancelAndOKButton()
{
    publishProgressIndicator->hide();
    cancelButton->setEnabled(true);
    okButton->setEnabled(true);
}

void QMRNewPublishingGhostWindowController::btnCancelAction()
{
    delete m_request.data();
    enableCancelAndOKButton();
    done(0);
}

void QMRNewPublishingGhostWindowController::btnOKAction()
{
    if (!okButton->isEnabled() || isChecking())
        return;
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
    const QUrl url(QMRGhostPublishingHelper::ghostApiURL(address, QStringLiteral("site")));
    if (!velto::platform::HttpClient::isWebUrl(url)) {
        alertWithMessage(localizedString("The API URL must be an http or https address."));
        tbAPIURL->setFocus();
        return;
    }
    const bool insecure = url.scheme() == u"http" && !velto::platform::HttpClient::isLoopbackHost(url.host());
    if (insecure && !confirmInsecureAddress(QUrl(address)))
        return;

    disableCancelAndOKButton();
    velto::platform::HttpRequest request;
    request.url = url;
    request.allowInsecureCredentials = insecure;
    request.setHeader("Authorization", QMRGhostPublishingHelper::buildGhostTokenWithAdminKey(key).toUtf8());
    auto *context = new QObject(this);
    m_request = context;
    velto::platform::HttpClient::shared().sendJson(
        request, context,
        [this, context, key, address](const QJsonDocument &json, const velto::platform::HttpResponse &,
                                      const std::optional<velto::platform::HttpError> &failure) {
            context->deleteLater();
            m_request.clear();
            enableCancelAndOKButton();
            if (failure) {
                alertWithMessage(failure->description());
                return;
            }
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
            item->setName(title.isEmpty() ? localizedString("Ghost Blog") : title);
            item->setUrl(site.value(QStringLiteral("url")).toString());
            item->setServiceValue(qmr::string::makeUUIDString());
            item->setServiceKey(address);
            item->setXmlrpc(address);
            const auto stored = item->setSecret(key);
            if (stored.error != velto::platform::KeychainResult::Error::None) {
                alertWithMessage(localizedString("The Admin API Key could not be stored in the keychain: %1").arg(stored.message));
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

void QMRNewPublishingGhostWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

bool QMRNewPublishingGhostWindowController::confirmInsecureAddress(const QUrl &address)
{
    return QMessageBox::question(this, localizedString("Insecure connection"),
                                 localizedString("%1 is a plain http address: your Admin API key would sign requests sent "
                                                 "unencrypted, which anyone on the network could read and replay. Send it anyway?")
                                     .arg(address.toString())) == QMessageBox::Yes;
}
