/*
 * Supplies the steps that a service's publishing sheet builds on. The form widgets are made on
 * construction, setting a service reads its secret into m_servicePassword, and loading the record
 * fills the map of images published earlier. That map lives in m_images, which draws on it to
 * reuse addresses when a doc is updated. The closing steps post a result, open the blog or raise
 * an alert.
 */
#include "publishing/servicesb/SignedInPublishSheet.h"

#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

SignedInPublishSheet::SignedInPublishSheet(const QString &name, const QString &resultNotification, QWidget *parent)
    : QMRBasePublishingWindowController(parent), m_images(*this), m_resultNotification(resultNotification)
{
    setObjectName(name);
    m_form.make(this);
}

void SignedInPublishSheet::setServiceItem(const QMRPublishingServiceItemPtr &item)
{
    QMRBasePublishingWindowController::setServiceItem(item);
    // Cleared before the lookup, so a failed keychain read or an item without a service value
    // leaves an empty secret instead of the previous service's.
    m_servicePassword.clear();
    if (item && !item->serviceValue().isEmpty()) {
        const auto secret = item->secret();
        if (secret.error == velto::platform::KeychainResult::Error::None)
            m_servicePassword = secret.secret;
    }
    m_form.setBusy(false);
}

void SignedInPublishSheet::layOut(QFormLayout *rows)
{
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_form.checkboxIsOpenBlogURL);
    buttons->addStretch();
    buttons->addWidget(m_form.publishProgressIndicator);
    buttons->addWidget(m_form.cancelButton);
    buttons->addWidget(m_form.okButton);
    // A widget holds one top-level layout, so a second call on the same sheet would not install a
    // new one.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(m_form.checkboxIsUpdate);
    layout->addLayout(buttons);
}

QMRPublishUpdateDataPtr SignedInPublishSheet::loadRecord()
{
    // Emptied first, so pairs from an earlier load do not linger when the new record is null or
    // has no medias.
    m_images.documentAllPublishedMedia.clear();
    m_publishedUpdateData = publishUpdateData();
    if (m_publishedUpdateData) {
        if (const auto medias = m_publishedUpdateData->medias()) {
            for (auto it = medias->cbegin(); it != medias->cend(); ++it)
                m_images.documentAllPublishedMedia.insert(it.key(), it.value());
        }
    }
    return m_publishedUpdateData;
}

void SignedInPublishSheet::postResult(int tag)
{
    if (!m_resultNotification.isEmpty())
        velto::platform::NotificationCenter::defaultCenter().post(m_resultNotification, this, {{QStringLiteral("tag"), tag}});
}

void SignedInPublishSheet::openBlogIfWanted()
{
    const auto item = serviceItem();
    if (item && !item->url().isEmpty() && prfs().isOpenBlogWhenPublished())
        openBlogURL(QUrl(item->url()));
}

void SignedInPublishSheet::alertWithMessage(const QString &message)
{
    alertWithTitle(velto::platform::localizedString("Error:"), message);
}

void SignedInPublishSheet::alertWithTitle(const QString &title, const QString &text)
{
    // The title doubles as the main text, so it is still seen on macOS, where message boxes show
    // no window title.
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box.setInformativeText(text);
    box.addButton(velto::platform::localizedString("Ok"), QMessageBox::AcceptRole);
    box.exec();
}

void SignedInPublishSheet::openBlogURL(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
