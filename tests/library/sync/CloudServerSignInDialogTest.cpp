// The sync server sign-in, offscreen, against a CouchDB-protocol server on 127.0.0.1; the secret
// goes to a memory keychain and never to the settings.

#include "common/TestSupport.h"
#include "platform/QtPrinters.h"
#include "library/sync/ui/CloudServerSignInDialog.h"
#include "library/sync/ui/QMRSyncProblemWindowController.h"
#include "library/sync/ui/QMRSyncRepairActions.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/UserDefaults.h"
#include "platform/cloud/CloudStorageSettings.h"
#include "platform/cloud/CouchPeerSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using velto::platform::Keychain;
using velto::platform::MemoryKeychain;
using velto::platform::UserDefaults;
using velto::platform::cloud::CloudStorageSettings;
using velto::test::cloud::CouchPeer;

// Fixture for the dialog tests. GoogleTest builds a new instance for each test, so each one starts
// with its own temporary settings and its own dialog, while the CouchPeer server is shared between
// them.
class CloudServerSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the dialog exists, and anew for each test, so a secret stored by one
        // test cannot be found by the next.
        Keychain::setBackend(std::make_shared<MemoryKeychain>());
        // Skipping here returns from SetUp with m_dialog still null; GoogleTest then does not run
        // the test body, so nothing dereferences it.
        if (!CouchPeer::shared().isRunning())
            GTEST_SKIP() << CouchPeer::shared().startError().toStdString();
        // This repeats for each test against the same shared server, so adding a user that already
        // exists has to succeed too.
        ASSERT_TRUE(CouchPeer::shared().addAdministrator(QStringLiteral("dialog-user"), QStringLiteral("dialog-secret")));
        m_dialog = std::make_unique<CloudServerSignInDialog>(*m_defaults);
        m_dialog->show();
    }

    // Clears the fields first because keyClicks inserts into whatever text is there, and the tests
    // call this several times on one dialog.
    void fill(const QString &url, const QString &user, const QString &password)
    {
        for (QLineEdit *field : {m_dialog->serverUrl, m_dialog->userName, m_dialog->password}) {
            field->clear();
        }
        QTest::keyClicks(m_dialog->serverUrl, url);
        QTest::keyClicks(m_dialog->userName, user);
        QTest::keyClicks(m_dialog->password, password);
    }

    // Treats the button becoming enabled again as the end of the check. This relies on the click
    // disabling it before returning; otherwise the wait ends at once and the previous status is
    // returned. A timeout records a failure but still returns the current text.
    QString testedStatus()
    {
        QTest::mouseClick(m_dialog->testButton, Qt::LeftButton);
        EXPECT_TRUE(velto::test::waitFor([&] { return m_dialog->testButton->isEnabled(); }));
        return m_dialog->status->text();
    }

    // Declared before m_dialog so that it is destroyed after the dialog that was constructed from
    // it.
    std::unique_ptr<UserDefaults> m_defaults = UserDefaults::createTemporary();
    std::unique_ptr<CloudServerSignInDialog> m_dialog;
};

TEST_F(CloudServerSignIn, TestConnectionSaysWhatTheServerAnswered)
{
    const QString url = CouchPeer::shared().baseUrl().toString();
    fill(url, QStringLiteral("dialog-user"), QStringLiteral("dialog-secret"));
    EXPECT_EQ(testedStatus(), QStringLiteral("Connected: signed in as dialog-user."));

    fill(url, QStringLiteral("dialog-user"), QStringLiteral("wrong"));
    EXPECT_EQ(testedStatus(), QStringLiteral("The server did not accept the user name and password."));

    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block,
        // leaving a port number on which nothing should be listening.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    fill(QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("dialog-user"), QStringLiteral("x"));
    EXPECT_EQ(testedStatus(), QStringLiteral("The server could not be reached."));

    // Plain http goes only to this computer; nothing is asked of such a server.
    fill(QStringLiteral("http://couch.example.org"), QStringLiteral("dialog-user"), QStringLiteral("x"));
    // No wait here: the address is refused within the click itself, so the status can be read
    // right away.
    QTest::mouseClick(m_dialog->testButton, Qt::LeftButton);
    EXPECT_EQ(m_dialog->status->text(),
              QStringLiteral("The server address must start with https:// (http:// only for this computer)."));
}

TEST_F(CloudServerSignIn, SignInKeepsTheSecretInTheKeychainOnly)
{
    int saved = 0;
    // The count shows that one sign-in reports one save, and that it does so before the click
    // returns.
    m_dialog->setSavedHook([&] { ++saved; });
    const QUrl url = CouchPeer::shared().baseUrl();
    fill(url.toString(), QStringLiteral("dialog-user"), QStringLiteral("dialog-secret"));
    m_dialog->useServer->setChecked(true);
    QTest::mouseClick(m_dialog->signInButton, Qt::LeftButton);

    EXPECT_EQ(saved, 1);
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(CloudStorageSettings::storage(*m_defaults), CloudStorageSettings::Storage::Server);
    const auto account = CloudStorageSettings::serverAccount(*m_defaults);
    EXPECT_EQ(account.serverUrl, url);
    EXPECT_EQ(account.userName, QStringLiteral("dialog-user"));
    EXPECT_EQ(account.secret, QStringLiteral("dialog-secret"));
    for (const QString &key : m_defaults->keys())
        EXPECT_FALSE(m_defaults->value(key).toString().contains(QStringLiteral("dialog-secret"))) << key.toStdString();
    // Written out first so the file holds the current settings; if it cannot be opened, the check
    // of its raw bytes is passed over.
    m_defaults->save();
    QFile file(m_defaults->filePath());
    if (file.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(file.readAll().contains("dialog-secret"));
    }

    // Opened again, the secret is not shown, and an empty field keeps it.
    CloudServerSignInDialog again(*m_defaults);
    EXPECT_TRUE(again.password->text().isEmpty());
    EXPECT_TRUE(again.useServer->isChecked());
    // Nothing was typed into this dialog, so it signs in with the address and user name it loaded
    // from the settings.
    QTest::mouseClick(again.signInButton, Qt::LeftButton);
    EXPECT_EQ(CloudStorageSettings::serverAccount(*m_defaults).secret, QStringLiteral("dialog-secret"));

    // An address that would send the password in the clear is refused, and nothing changes.
    CloudServerSignInDialog plain(*m_defaults);
    plain.serverUrl->setText(QStringLiteral("http://couch.example.org"));
    plain.password->setText(QStringLiteral("other"));
    QTest::mouseClick(plain.signInButton, Qt::LeftButton);
    // A QDialog's result starts as Rejected, so this holds as long as the click did not accept the
    // dialog.
    EXPECT_NE(plain.result(), QDialog::Accepted);
    EXPECT_EQ(CloudStorageSettings::serverAccount(*m_defaults).serverUrl, url);
}

// Fills in the interface the window controller needs. The completion passed to the check is never
// called, so a test must not wait for it.
class NoRepairs : public QMRSyncRepairActions
{
public:
    void cloudKitCheckSyncStateWithCompletion(CheckCompletion) override {}
    void cloudKitFixDownloadAllContentFromICloud() override {}
    void cloudKitFixUploadAllContentToICloud() override {}
};

TEST(CloudServerSignInFromProblemWindow, TheProblemWindowOpensTheSignInOnceTheApplicationSetsIt)
{
    NoRepairs repairs;
    QMRSyncProblemWindowController sheet(repairs);
    // Shown before the button checks, since isVisible() is false for any child of a hidden window
    // and the first expectation would then prove nothing.
    sheet.showOnWindow(nullptr);
    EXPECT_FALSE(sheet.tranServerBtn->isVisible());
    int opened = 0;
    sheet.setServerSettingsAction([&] { ++opened; });
    EXPECT_TRUE(sheet.tranServerBtn->isVisible());
    EXPECT_EQ(sheet.tranServerBtn->text(), QStringLiteral("Sync Server…"));
    QTest::mouseClick(sheet.tranServerBtn, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // The click both runs the action and closes the window.
    EXPECT_FALSE(sheet.isVisible());
}

} // namespace
