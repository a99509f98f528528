#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CouchConnection.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velto::platform {
class UserDefaults;
namespace cloud {
class CouchCloudStore;
}
} // namespace velto::platform

// The sign-in to a sync server speaking the CouchDB API: the server address, the user name and
// the password or token, whether the library syncs through that server (instead of the store
// folder on this computer), and "Test connection", which asks the server and says in words what
// it answered. "Sign In" keeps the address and user name in the settings and the secret in the
// keychain (never in the settings), then calls the saved hook, through which the application
// switches its cloud database. The preferences window embeds it later; the sync problem window
// opens it meanwhile.
//
// Threading: main thread.
class CloudServerSignInDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CloudServerSignInDialog(velto::platform::UserDefaults &defaults, QWidget *parent = nullptr);
    ~CloudServerSignInDialog() override;

    void setSavedHook(std::function<void()> hook) { m_saved = std::move(hook); }

    void testConnection();
    // Keeps the settings and closes; leaves the dialog open with the reason when they cannot be kept.
    void signIn();

    QCheckBox *useServer = nullptr;
    QLineEdit *serverUrl = nullptr;
    QLineEdit *userName = nullptr;
    QLineEdit *password = nullptr;
    QLabel *status = nullptr;
    QPushButton *testButton = nullptr;
    QPushButton *signInButton = nullptr;
    QPushButton *cancelButton = nullptr;

private:
    // The account the fields describe; the secret stored before when the password field is empty.
    velto::platform::cloud::CouchAccount enteredAccount() const;
    void showStatus(velto::platform::cloud::CloudAccountStatus status, const velto::platform::cloud::CloudError &error,
                    const QString &user);

    velto::platform::UserDefaults &m_defaults;
    std::unique_ptr<velto::platform::cloud::CouchCloudStore> m_probe; // the connection under test
    int m_probeCount = 0;
    std::function<void()> m_saved;
};
