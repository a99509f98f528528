/*
 * Runs the part common to dialogs that take a pasted token: reading it, locking OK, and posting
 * the outcome under the notification name given to the constructor. btnOKAction() calls disable()
 * and then the subclass's check(), which ends in succeed() or an alert. Neither of those unlocks
 * OK, so a subclass has to call enable() itself before the user can try again. Links in the note
 * go from the label to openLink().
 */
#include "publishing/dialogs/TokenServiceDialog.h"

#include "foundation/platform/QMRPlatform.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

TokenServiceDialog::TokenServiceDialog(const QString &resultNotification, QWidget *parent)
    : QDialog(parent), m_resultNotification(resultNotification)
{
    setWindowModality(Qt::WindowModal);
    lbNote = new QLabel(this);
    lbNote->setObjectName(QStringLiteral("lbNote"));
    lbNote->setWordWrap(true);
    tbPublishToken = new QLineEdit(this);
    tbPublishToken->setObjectName(QStringLiteral("tbPublishToken"));
    cancelButton = new QPushButton(localizedString("Publish/tranCancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    okButton = new QPushButton(localizedString("Publish/tranOK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    publishProgressIndicator = new QProgressBar(this);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    publishProgressIndicator->setRange(0, 0);
    publishProgressIndicator->setMaximumWidth(60);
    publishProgressIndicator->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(publishProgressIndicator);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tbPublishToken);
    layout->addWidget(lbNote);
    layout->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &TokenServiceDialog::btnOKAction);
    connect(cancelButton, &QPushButton::clicked, this, &TokenServiceDialog::btnCancelAction);
    connect(lbNote, &QLabel::linkActivated, this, [this](const QString &link) { openLink(QUrl(link)); });
}

void TokenServiceDialog::setLinkNote(QLabel *label, const QString &sentence, const QString &linkWords, const QUrl &url)
{
    // Empty link words would be found at 0, so they are ruled out first; the sentence then appears
    // without a link.
    const qsizetype at = linkWords.isEmpty() ? -1 : sentence.indexOf(linkWords);
    QString html;
    if (at < 0 || !url.isValid()) {
        html = sentence.toHtmlEscaped();
    } else {
        // The pieces are cut from the raw sentence and escaped one by one, since escaping first
        // could shift the offsets: in "Get it here." the word "here" starts at 7 and the tail "."
        // at 11. The two-argument arg() fills both markers in one pass, so a "%20" in the encoded
        // URL is not taken for a marker.
        html = sentence.left(at).toHtmlEscaped() +
               QStringLiteral("<a href=\"%1\" style=\"color: blue; text-decoration: underline;\">%2</a>")
                   .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), linkWords.toHtmlEscaped()) +
               sentence.mid(at + linkWords.size()).toHtmlEscaped();
    }
    // Rich text in both cases, because the sentence without a link is escaped too and could
    // otherwise show its entities.
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With external links off the label emits linkActivated instead of opening the URL itself. The
    // constructor connects only lbNote, so another label needs its own connection.
    label->setOpenExternalLinks(false);
}

void TokenServiceDialog::clearServiceData()
{
    tbPublishToken->clear();
}

void TokenServiceDialog::btnOKAction()
{
    // The slot is public, so a direct call during a check has to be turned away here; a disabled
    // button sends no clicks.
    if (!okButton->isEnabled())
        return;
    const QString token = tbPublishToken->text();
    if (token.isEmpty()) {
        alertWithMessage(emptyTokenMessage());
        tbPublishToken->setFocus();
        return;
    }
    disable();
    check(token);
}

void TokenServiceDialog::btnCancelAction()
{
    postResult({{QStringLiteral("tag"), 11}});
}

void TokenServiceDialog::succeed(const QMRPublishingServiceItemPtr &item, const QString &token)
{
    postResult({{QStringLiteral("tag"), 12},
                {QStringLiteral("serviceItem"), velto::platform::archivedRecordValue(item)},
                {QStringLiteral("password"), token}});
}

void TokenServiceDialog::postResult(const QVariantMap &userInfo)
{
    velto::platform::NotificationCenter::defaultCenter().post(m_resultNotification, this, userInfo);
}

void TokenServiceDialog::disable()
{
    publishProgressIndicator->show();
    okButton->setEnabled(false);
}

void TokenServiceDialog::enable()
{
    publishProgressIndicator->hide();
    cancelButton->setEnabled(true);
    okButton->setEnabled(true);
}

void TokenServiceDialog::alertWithMessage(const QString &message)
{
    XmlRpcCodec::showErrorAlert(this, message);
}

void TokenServiceDialog::openLink(const QUrl &url)
{
    QMRPlatform::openURL(url);
}
