/*
 * Collects the address and login of a blog, tries them with one XML-RPC request and hands the
 * result on as a notification. Validate and OK both run check(), which tests the fields, builds
 * the endpoint and sends the request; the rest happens in the reply handler. There both fill empty
 * fields from the answer, and only OK goes on to update the held record or post a new one.
 * m_blogType steers the path: the field the endpoint comes from, the remote method, its parameters
 * and the stored service type. Nothing here closes the dialog.
 */
#include "publishing/dialogs/QMRNewPublishingWordpressWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

using velto::platform::localizedString;

QMRNewPublishingWordpressWindowController::QMRNewPublishingWordpressWindowController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QMRNewPublishingWordpressWindowController"));
    setWindowModality(Qt::WindowModal);
    auto named = [](auto *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    puBlogType = named(new QComboBox(this), "puBlogType");
    puBlogType->addItem(QStringLiteral("WordPress"), 1);
    puBlogType->addItem(QStringLiteral("MetaWeblog"), 2);
    tbBlogURL = named(new QLineEdit(this), "tbBlogURL");
    tbAccount = named(new QLineEdit(this), "tbAccount");
    tbPassword = named(new QLineEdit(this), "tbPassword");
    tbPassword->setEchoMode(QLineEdit::Password);
    tbPublishURL = named(new QLineEdit(this), "tbPublishURL");
    lbPublishURL = named(new QLabel(localizedString("Publish/tranPublishURL"), this), "lbPublishURL");
    tbBlogName = named(new QLineEdit(this), "tbBlogName");
    btnCancel = named(new QPushButton(localizedString("Publish/tranCancel"), this), "btnCancel");
    btnOK = named(new QPushButton(localizedString("Publish/tranOK"), this), "btnOK");
    btnValidate = named(new QPushButton(localizedString("Publish/tranBlogValidate"), this), "btnValidate");

    auto *form = new QFormLayout;
    form->addRow(localizedString("Publish/tranBlogType"), puBlogType);
    form->addRow(localizedString("Publish/tranBlogURL"), tbBlogURL);
    form->addRow(localizedString("Publish/tranBlogAccount"), tbAccount);
    form->addRow(localizedString("Publish/tranBlogPassword"), tbPassword);
    form->addRow(lbPublishURL, tbPublishURL);
    form->addRow(localizedString("Publish/tranBlogName"), tbBlogName);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnValidate);
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // activated fires only for a choice by the user, so the setCurrentIndex() in setBlogType()
    // does not come back here.
    connect(puBlogType, &QComboBox::activated, this, [this] { setBlogType(puBlogType->currentData().toULongLong()); });
    connect(btnValidate, &QPushButton::clicked, this, &QMRNewPublishingWordpressWindowController::validateBlogAction);
    connect(btnOK, &QPushButton::clicked, this, &QMRNewPublishingWordpressWindowController::okCreateBlogService);
    connect(btnCancel, &QPushButton::clicked, this, &QMRNewPublishingWordpressWindowController::cancelCreateBlogService);
    // m_blogType starts as 1 without a call of setBlogType(), so the row has to be hidden here.
    updatePublishURLRow();
}

void QMRNewPublishingWordpressWindowController::setBlogType(quint64 type)
{
    m_blogType = type;
    // Anything other than 1 selects the MetaWeblog entry, the same split check() and
    // updatePublishURLRow() make, while m_blogType keeps the number passed in.
    const int index = puBlogType->findData(type == 1 ? 1 : 2);
    puBlogType->setCurrentIndex(index);
    updatePublishURLRow();
    btnValidate->setEnabled(true);
    btnOK->setEnabled(true);
}

void QMRNewPublishingWordpressWindowController::updatePublishURLRow()
{
    // A WordPress endpoint is derived from the blog address, so only the other type needs its own
    // field.
    const bool show = m_blogType != 1;
    lbPublishURL->setVisible(show);
    tbPublishURL->setVisible(show);
}

void QMRNewPublishingWordpressWindowController::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    m_serviceItem = item;
    // A null record leaves the fields and m_isEdit alone; OK then creates a new service, because
    // it edits only with a record at hand.
    if (!item)
        return;
    m_isEdit = true;
    setBlogType(item->serviceType() == QMRPublishingServiceItem::MetaWeblog ? 2 : 1);
    tbAccount->setText(item->serviceKey());
    tbBlogName->setText(item->name());
    tbBlogURL->setText(item->url());
    tbPublishURL->setText(item->xmlrpc());
    const auto secret = item->secret();
    // A secret that cannot be read leaves the field empty, so check() asks for the password before
    // it sends anything.
    tbPassword->setText(secret.error == velto::platform::KeychainResult::Error::None ? secret.secret : QString());
    // The stored address was accepted when the service was added.
    m_acceptedInsecureEndpoint = QUrl(item->xmlrpc());
}

void QMRNewPublishingWordpressWindowController::clearServiceData()
{
    // The old record and the blog type stay set; clearing the flag is what keeps OK from
    // overwriting that record.
    m_isEdit = false;
    tbBlogURL->clear();
    tbAccount->clear();
    tbPassword->clear();
    tbPublishURL->clear();
    tbBlogName->clear();
}

void QMRNewPublishingWordpressWindowController::validateBlogAction()
{
    check(false);
}

void QMRNewPublishingWordpressWindowController::okCreateBlogService()
{
    check(true);
}

void QMRNewPublishingWordpressWindowController::cancelCreateBlogService()
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRNewPublishingWordpressWindowControllerButtonClicked, this,
                                                              {{QStringLiteral("tag"), 11}});
}

void QMRNewPublishingWordpressWindowController::check(bool isOK)
{
    QString endpointText;
    QString referer;
    if (m_blogType == 1) {
        referer = tbBlogURL->text();
        // Three characters or fewer count as not filled in: "abc" is refused, "a.bc" goes on.
        if (referer.size() <= 3) {
            alertWithMessage(localizedString("Please fill Blog URL!"));
            tbBlogURL->setFocus();
            return;
        }
        // A slash is added only where it is missing: "host/blog" and "host/blog/" both give
        // "host/blog/xmlrpc.php". The referer keeps the text as typed.
        endpointText = referer.endsWith(QLatin1Char('/')) ? referer : referer + QLatin1Char('/');
        endpointText += QStringLiteral("xmlrpc.php");
    } else {
        referer = tbPublishURL->text();
        if (referer.size() <= 3) {
            alertWithMessage(localizedString("Please fill Publish URL!"));
            tbPublishURL->setFocus();
            return;
        }
        endpointText = referer;
    }
    const QString account = tbAccount->text();
    const QString password = tbPassword->text();
    if (account.isEmpty()) {
        alertWithMessage(localizedString("Please fill Account!"));
        tbAccount->setFocus();
        return;
    }
    if (password.isEmpty()) {
        alertWithMessage(localizedString("Please fill Password!"));
        tbPassword->setFocus();
        return;
    }
    // fromUserInput() puts http in front of a host name typed without a scheme, so such an address
    // also leads to the question below unless the host is loopback or the address was accepted
    // before.
    const QUrl endpoint = QUrl::fromUserInput(endpointText);
    if (endpoint.scheme() == u"http" && !velto::platform::HttpClient::isLoopbackHost(endpoint.host()) &&
        endpoint != m_acceptedInsecureEndpoint) {
        if (!confirmInsecureEndpoint(endpoint))
            return;
        // Remembered only after a yes, so OK right after Validate does not ask again, while a
        // different http address does.
        m_acceptedInsecureEndpoint = endpoint;
    }

    // Both buttons go off before the request and come back first thing in the reply handler, ahead
    // of its early returns, so a failed check can be repeated.
    btnValidate->setEnabled(false);
    btnOK->setEnabled(false);
    // wp.getUsersBlogs takes account and password; the Blogger method has an application key in
    // front of them, sent as an empty string.
    const QVariantList params = m_blogType == 1 ? QVariantList{account, password} : QVariantList{QString(), account, password};
    const velto::platform::HttpRequest request = XmlRpcCodec::httpRequest(
        endpoint, referer, m_blogType == 1 ? QStringLiteral("wp.getUsersBlogs") : QStringLiteral("blogger.getUsersBlogs"), params);
    // Endpoint, account and password are copied, so the values stored are the ones that were sent
    // even if the user types on while the request runs. Name and blog address are read from the
    // fields when the reply comes, since the reply may just have filled them.
    velto::platform::HttpClient::shared().send(
        request, this,
        [this, isOK, endpoint, account, password](const velto::platform::HttpResponse &response,
                                                 const std::optional<velto::platform::HttpError> &error) {
            btnValidate->setEnabled(true);
            btnOK->setEnabled(true);
            if (error) {
                alertWithMessage(error->description());
                return;
            }
            const XmlRpcCodec::Response decoded = XmlRpcCodec::decodeResponse(response.body);
            if (decoded.isFault) {
                alertWithMessage(localizedString("%1 Error Code:%2").arg(decoded.faultString).arg(decoded.faultCode));
                return;
            }
            if (!decoded.value || decoded.value->typeId() != QMetaType::QVariantList) {
                auto toUtf16 = QStringDecoder(QStringDecoder::Utf8);
                // The text has to be decoded before hasError() is asked, since the decoder notes
                // bad bytes only while converting. A body that is valid UTF-8 is shown as it is;
                // other bytes give the general message.
                const QString text = toUtf16(response.body);
                alertWithMessage(toUtf16.hasError() ? localizedString("Validation failed! Can't get the blog info!") : text);
                return;
            }
            const QVariantList blogs = decoded.value->toList();
            // Only the first blog counts. An empty list still passes: the map is empty, nothing is
            // filled in and the blog id is 0.
            const QVariantMap first = blogs.isEmpty() ? QVariantMap() : blogs.first().toMap();
            const QString url = first.value(QStringLiteral("url")).toString();
            const QString blogName = first.value(QStringLiteral("blogName")).toString();
            const qint64 blogId = first.value(QStringLiteral("blogid")).toLongLong();
            // What the user typed wins; the answer fills only empty fields.
            if (tbBlogURL->text().isEmpty() && !url.isEmpty())
                tbBlogURL->setText(url);
            if (tbBlogName->text().isEmpty() && !blogName.isEmpty())
                tbBlogName->setText(blogName);
            if (!isOK)
                return;
            auto fill = [&](QMRPublishingServiceItem &item) {
                item.setBlogId(blogId);
                item.setServiceType(m_blogType == 1 ? QMRPublishingServiceItem::WordPress : QMRPublishingServiceItem::MetaWeblog);
                item.setXmlrpc(endpoint.toString());
                item.setName(tbBlogName->text());
                item.setUrl(tbBlogURL->text());
                item.setServiceKey(account);
            };
            auto &center = velto::platform::NotificationCenter::defaultCenter();
            if (m_isEdit && m_serviceItem) {
                fill(*m_serviceItem);
                const auto stored = m_serviceItem->secret();
                // The stored password is written only when it cannot be read or differs, so saving
                // an edit with the same password leaves it untouched.
                if (stored.error != velto::platform::KeychainResult::Error::None || stored.secret != password)
                    m_serviceItem->setSecret(password);
                if (m_manager)
                    m_manager->saveServices();
                center.post(kQMRNewPublishingWordpressWindowControllerButtonClicked, this, {{QStringLiteral("tag"), 12}});
                return;
            }
            auto item = std::make_shared<QMRPublishingServiceItem>();
            fill(*item);
            // The service key holds the account here, so the unique id goes into the service
            // value.
            item->setServiceValue(qmr::string::makeUUIDString());
            center.post(kQMRNewPublishingWordpressWindowControllerButtonClicked, this,
                        {{QStringLiteral("tag"), 12},
                         {QStringLiteral("serviceItem"), velto::platform::archivedRecordValue(item)},
                         {QStringLiteral("password"), password}});
        });
}

void QMRNewPublishingWordpressWindowController::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

bool QMRNewPublishingWordpressWindowController::confirmInsecureEndpoint(const QUrl &endpoint)
{
    // The question offers Yes and No, and closing it counts as No, so only a clear Yes lets the
    // password go.
    return QMessageBox::question(this, localizedString("Insecure connection"),
                                 localizedString("%1 is a plain http address: your password would be sent unencrypted and "
                                                 "could be read by anyone on the network. Send it anyway?")
                                     .arg(endpoint.toString())) == QMessageBox::Yes;
}
