/*
 * Lets the user enter, test and save the account of a sync server. The constructor fills the
 * fields from the stored settings, and both the test and the sign-in read them back through
 * enteredAccount(). A test hands that account to a fresh CouchCloudStore, whose answer comes back
 * queued and ends as a sentence in the status label. Signing in saves the account first and the
 * storage choice second, so a refused account leaves the choice unchanged and the dialog open.
 */
#include "library/sync/ui/CloudServerSignInDialog.h"

#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/CloudStorageSettings.h"
#include "platform/cloud/CouchCloudStore.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;
using velto::platform::UserDefaults;
using namespace velto::platform::cloud;

CloudServerSignInDialog::CloudServerSignInDialog(UserDefaults &defaults, QWidget *parent)
    : QDialog(parent)
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("CloudServerSignInDialog"));
    setWindowTitle(localizedString("Sync Server"));
    useServer = new QCheckBox(localizedString("Sync the library through this server"), this);
    serverUrl = new QLineEdit(this);
    serverUrl->setPlaceholderText(QStringLiteral("https://couch.example.org:6984"));
    userName = new QLineEdit(this);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    status = new QLabel(this);
    status->setWordWrap(true);
    testButton = new QPushButton(localizedString("Test connection"), this);
    signInButton = new QPushButton(localizedString("Sign In"), this);
    cancelButton = new QPushButton(localizedString("Cancel"), this);
    // Buttons in a QDialog are auto-default, so Enter would press the one that has the focus; with
    // this off, Enter goes to Sign In.
    testButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    signInButton->setDefault(true);

    const CouchAccount stored = CloudStorageSettings::serverAccount(m_defaults);
    useServer->setChecked(CloudStorageSettings::storage(m_defaults) == CloudStorageSettings::Storage::Server);
    serverUrl->setText(m_defaults.stringValue(CloudStorageSettings::kServerUrlDefaultsKey));
    userName->setText(stored.userName);
    // The stored secret is never shown; an empty field keeps it.
    password->setPlaceholderText(stored.secret.isEmpty() ? QString() : localizedString("Unchanged"));

    auto *form = new QFormLayout;
    form->addRow(localizedString("Server address:"), serverUrl);
    form->addRow(localizedString("User name:"), userName);
    form->addRow(localizedString("Password or token:"), password);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(testButton);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(signInButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(useServer);
    layout->addLayout(form);
    layout->addWidget(status);
    layout->addLayout(buttons);

    connect(testButton, &QPushButton::clicked, this, [this] { testConnection(); });
    connect(signInButton, &QPushButton::clicked, this, [this] { signIn(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

// Defined here, where CouchCloudStore is a complete type: unique_ptr needs that to delete m_probe,
// and the header only declares the class.
CloudServerSignInDialog::~CloudServerSignInDialog() = default;

CouchAccount CloudServerSignInDialog::enteredAccount() const
{
    // Strict parsing turns a malformed address into an invalid URL instead of repairing it. The
    // password is not trimmed, since spaces may belong to it.
    CouchAccount account{QUrl(serverUrl->text().trimmed(), QUrl::StrictMode), userName->text().trimmed(),
                         password->text()};
    if (account.secret.isEmpty()) {
        const CouchAccount stored = CloudStorageSettings::serverAccount(m_defaults);
        // The stored secret is reused only while both server and user match. If either was edited,
        // the secret stays empty, so it is not sent to a server or for a user it was not entered
        // for.
        if (stored.serverUrl == account.serverUrl && stored.userName == account.userName)
            account.secret = stored.secret;
    }
    return account;
}

void CloudServerSignInDialog::testConnection()
{
    const CouchAccount account = enteredAccount();
    // Tested before the probe exists, so no credentials go out to an address that is not
    // acceptable.
    if (!CloudStorageSettings::isAcceptableServerUrl(account.serverUrl)) {
        status->setText(localizedString("The server address must start with https:// (http:// only for this computer)."));
        return;
    }
    if (account.userName.isEmpty()) {
        status->setText(localizedString("Enter a user name."));
        return;
    }
    status->setText(localizedString("Connecting…"));
    testButton->setEnabled(false);
    // A probe of its own: the answer of an older test that comes late is dropped.
    m_probe = std::make_unique<CouchCloudStore>(account);
    // If test 1 is still pending when test 2 starts, the answer to 1 finds m_probeCount at 2 and
    // changes nothing; the button stays disabled until the answer to 2.
    const int probe = ++m_probeCount;
    QPointer<CloudServerSignInDialog> self = this;
    m_probe->fetchAccountStatus([self, probe, user = account.userName](CloudAccountStatus result, const CloudError &error) {
        // Queued, so the widgets are touched from the dialog's event loop and not inside the
        // store's callback.
        QMetaObject::invokeMethod(
            self.data(),
            [self, probe, user, result, error] {
                if (!self || probe != self->m_probeCount)
                    return;
                self->testButton->setEnabled(true);
                self->showStatus(result, error, user);
            },
            Qt::QueuedConnection);
    });
}

void CloudServerSignInDialog::showStatus(CloudAccountStatus result, const CloudError &error, const QString &user)
{
    switch (result) {
    case CloudAccountStatus::Available:
        status->setText(localizedString("Connected: signed in as %1.").arg(user));
        return;
    case CloudAccountStatus::NoAccount:
    case CloudAccountStatus::Restricted:
        status->setText(localizedString("The server did not accept the user name and password."));
        return;
    case CloudAccountStatus::CouldNotDetermine:
        break;
    }
    // A network failure with only the standard text of its code has no detail to add and gets the
    // plain sentence; one with its own message is quoted below.
    if (error.code() == CloudErrorCode::NetworkFailure
        && error.message() == CloudError(CloudErrorCode::NetworkFailure).message())
        status->setText(localizedString("The server could not be reached."));
    else
        status->setText(localizedString("The server could not be asked: %1").arg(error.message()));
}

void CloudServerSignInDialog::signIn()
{
    const CouchAccount account = enteredAccount();
    // Unticked with an empty address means no server is wanted, so nothing is checked or saved. An
    // address entered with the box unticked is still kept.
    if (useServer->isChecked() || !serverUrl->text().trimmed().isEmpty()) {
        if (const std::optional<QString> refused = CloudStorageSettings::setServerAccount(m_defaults, account)) {
            status->setText(*refused);
            return;
        }
    }
    CloudStorageSettings::setStorage(m_defaults, useServer->isChecked() ? CloudStorageSettings::Storage::Server
                                                                        : CloudStorageSettings::Storage::Embedded);
    // Both settings are written by now, so a hook that reads them sees the new values.
    if (m_saved)
        m_saved();
    accept();
}
