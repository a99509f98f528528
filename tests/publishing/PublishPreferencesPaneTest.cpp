// The Publishing preferences pane, offscreen: the publishing list on a temporary folder, a fake
// image-upload list, fake service dialogs in the registry, a recording sign-in stand-in and an
// in-memory keychain. Export and import run the real sealed-file transfer.

#include "FakeImageUploadServicesSupport.h"
#include "ServiceListSupport.h"
#include "common/TestSupport.h"

#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "publishing/EvernoteSession.h"
#include "publishing/PublishingServices.h"
#include "publishing/dialogs/PublishingServiceDialogs.h"
#include "publishing/preferences/PublishSignIns.h"
#include "publishing/preferences/QMRPublishPreferencesViewController.h"
#include "publishing/preferences/ServicesPassphraseDialog.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velto::platform;
using velto::test::FakeImageUploadServices;
using velto::test::serviceNames;
using Item = QMRPublishingServiceItem;
using Pane = QMRPublishPreferencesViewController;

namespace {

const QString kPublishingKeychain = Item::kKeychainService;

// A keychain that can refuse writes and counts deletions.
class TestKeychain : public MemoryKeychain
{
public:
    // Affects writes only, so a test can still read and delete what was stored before.
    bool failWrites = false;
    QStringList deletedAccounts;

    KeychainResult writePassword(const QString &service, const QString &account, const QString &password) override
    {
        // Leaves before the base class is called, so a refused write stores nothing. The message
        // is the text the pane's alert must show.
        if (failWrites)
            return KeychainResult::failure(KeychainResult::Error::AccessDenied, QStringLiteral("keyring is locked"));
        return MemoryKeychain::writePassword(service, account, password);
    }
    KeychainResult deletePassword(const QString &service, const QString &account) override
    {
        // Noted before the deletion, so a request for an unknown or empty account is recorded as
        // well.
        deletedAccounts << account;
        return MemoryKeychain::deletePassword(service, account);
    }
};

// Records what the pane asks of the sign-ins.
class RecordingSignIns : public PublishSignIns
{
public:
    QList<quint64> started;
    QStringList wordpressCom;
    // Callback addresses are kept apart per service, which lets a test see that each reached the
    // right flow and no other.
    QStringList imgur;

    void startSignIn(quint64 type, QAbstractButton *) override { started << type; }
    void wordpressComCallback(const QString &url) override { wordpressCom << url; }
    void imgurCallback(const QString &url) override { imgur << url; }
};

// A service dialog that records how the pane drives it; the test posts its result.
class FakeDialog : public PublishingServiceDialog
{
public:
    FakeDialog(QWidget *parent, const QString &notification) : m_dialog(new QDialog(parent)), m_notification(notification)
    {
    }
    ~FakeDialog() override { delete m_dialog; }

    QDialog *dialog() override { return m_dialog; }
    void clearServiceData() override
    {
        ++clears;
        // The old record is dropped on clearing, so a later setServiceItem() is the only source of
        // what the tests find in item.
        item.reset();
    }
    void setServiceItem(const ArchivableRecordPtr &record) override { item = record; }
    void setBlogType(quint64 type) override { blogType = type; }
    QString resultNotification() const override { return m_notification; }
    ArchivableRecordPtr resultRecord(const QVariant &value) const override
    {
        // Only a value that holds exactly this pointer type yields a record. Anything else,
        // including a result without the entry, gives null, which stands for an edit already saved
        // in place.
        return value.metaType() == QMetaType::fromType<ArchivableRecordPtr>() ? value.value<ArchivableRecordPtr>()
                                                                                : nullptr;
    }

    int clears = 0;
    quint64 blogType = 0;
    ArchivableRecordPtr item;

private:
    // The dialog has a parent that may delete it first. The guarded pointer then reads null and
    // the delete in the destructor does nothing.
    QPointer<QDialog> m_dialog;
    QString m_notification;
};

// The result notification of the fake dialog of a type; empty for the self-storing ones.
QString notificationOfType(quint64 type)
{
    switch (type) {
    case 10:
    case 12:
    case 18:
    case 19:
    case 21:
    case 202:
    case 203:
    case 204:
        // Types 10 and 12 share one dialog and so one notification: both give
        // "FakeDialogResult10".
        return QStringLiteral("FakeDialogResult%1").arg(type == 12 ? 10 : type);
    default:
        return {};
    }
}

// The types added through a dialog. Those missing from the row, such as 11, 15 or 201, are added
// through a sign-in.
const QList<quint64> kDialogTypes{10, 12, 18, 19, 21, 22, 23, 24, 202, 203, 204, 205, 207, 208, 209, 210};

QMRPublishingServiceItemPtr service(quint64 type, const QString &name, const QString &serviceValue = {})
{
    auto item = std::make_shared<Item>();
    item->setServiceType(type);
    item->setName(name);
    // The keychain account of the service's secret. Left empty, the service has no secret to store
    // or delete.
    item->setServiceValue(serviceValue);
    item->setUrl(QStringLiteral("https://blog.example/") + name);
    return item;
}

// Answers the next application-modal box or dialog by clicking the button with the text.
void answerNextModal(const QString &buttonText)
{
    // Both live on the heap because this function returns before the first tick. Each way out of
    // the callback stops the timer and frees the pair once.
    auto *tries = new int(0);
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, buttonText] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal) {
            for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
                // The text must match exactly. If the modal window has no such button the timer
                // keeps looking, so an earlier dialog is passed over until the expected one
                // appears.
                if (button->text() == buttonText) {
                    // Everything is cleaned up before the click, as the click can run further code
                    // and no second tick may find the freed counter.
                    timer->stop();
                    timer->deleteLater();
                    delete tries;
                    button->click();
                    return;
                }
            }
        }
        // Gives up after about five seconds, 500 ticks of 10 ms, so that an unused answer does not
        // press a button in a later test.
        if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            delete tries;
        }
    });
    timer->start();
}

class PublishPreferencesPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keychain = std::make_shared<TestKeychain>();
        // The backend is global; keeping a typed pointer lets the tests switch failWrites and read
        // the recorded deletions.
        Keychain::setBackend(keychain);
        // The registry is static as well, so entries from another test are removed before the
        // fakes are added.
        PublishingServiceDialogs::clear();
        for (quint64 type : kDialogTypes) {
            // Types 10 and 12 are registered under the same kind, "xmlrpc", which makes the pane
            // share one dialog between them; every other type has a kind of its own.
            const QString kind = type == 12 ? QStringLiteral("xmlrpc") : QStringLiteral("kind%1").arg(type);
            PublishingServiceDialogs::registerDialog(
                type, type == 10 ? QStringLiteral("xmlrpc") : kind,
                [this, type](const PublishingServiceDialogs::Context &context) -> std::unique_ptr<PublishingServiceDialog> {
                    auto dialog = std::make_unique<FakeDialog>(context.parent, notificationOfType(type));
                    // The pane owns the dialog and the map only points to it, so an entry is valid
                    // no longer than the pane that asked for it.
                    dialogs[type] = dialog.get();
                    // Either type may be the one that creates the shared dialog, so it is entered
                    // under both.
                    if (type == 10)
                        dialogs[12] = dialog.get();
                    if (type == 12)
                        dialogs[10] = dialog.get();
                    return dialog;
                });
        }
        manager = std::make_unique<QMRPublishingServiceManager>(dir.path());
        uploads = std::make_shared<FakeImageUploadServices>();
    }

    void TearDown() override
    {
        // The pane goes first, while the manager, notification center and sessions it was given
        // still exist.
        pane.reset();
        PublishingServiceDialogs::clear();
    }

    // The pane, shown (its view loads on first showing).
    Pane &makePane(bool show = true)
    {
        Pane::Environment environment;
        // Passed as a plain pointer: a test that replaces the manager has to make a new pane for
        // it.
        environment.services = manager.get();
        environment.uploadServices = uploads;
        environment.center = &center;
        // Runs when the pane first needs its sign-ins. Until then signIns stays null, which the
        // browser callback test uses as proof that nothing was forwarded.
        environment.signIns = [this](SignInHost &) {
            auto made = std::make_unique<RecordingSignIns>();
            signIns = made.get();
            return made;
        };
        environment.evernoteUSSession = &evernote;
        environment.evernoteChinaSession = &yinxiang;
        pane = std::make_unique<Pane>(std::move(environment));
        pane->resize(900, 760);
        if (show) {
            // Called by hand, as no preferences window is there to do it. It also starts the
            // listening for browser callbacks, so makePane(false) gives a pane that does not react
            // to them.
            pane->viewWillAppear();
            pane->show();
        }
        return *pane;
    }

    QStringList listedNames() const { return serviceNames(pane->servicesData()); }

    // The window-modal alerts the pane shows, as "title|message".
    QStringList alerts() const
    {
        QStringList out;
        for (QMessageBox *box : pane->findChildren<QMessageBox *>())
            if (box->isVisible())
                out << box->text() + QLatin1Char('|') + box->informativeText();
        return out;
    }

    // Chooses `path` in the open file panel.
    void chooseFile(const QString &path)
    {
        QFileDialog *panel = nullptr;
        // The panel may appear only after some turns of the event loop, and a hidden one from an
        // earlier use does not count.
        ASSERT_TRUE(velto::test::waitFor([&] {
            panel = pane->findChild<QFileDialog *>();
            return panel && panel->isVisible();
        }));
        // Emits the signal a user's choice would cause, with any path, even one that cannot be
        // written. The panel is closed afterwards so that the next call does not find it still
        // open.
        Q_EMIT panel->fileSelected(path);
        panel->close();
    }

    // Types the passphrase into the open passphrase dialog (twice for an export) and confirms.
    void enterPassphrase(const QString &passphrase)
    {
        ServicesPassphraseDialog *ask = nullptr;
        ASSERT_TRUE(velto::test::waitFor([&] {
            ask = pane->findChild<ServicesPassphraseDialog *>();
            return ask && ask->isVisible();
        }));
        ask->passphraseField->setText(passphrase);
        // The second field exists for an export only; an import asks once.
        if (ask->confirmationField)
            ask->confirmationField->setText(passphrase);
        // The button is enabled by what the fields hold, so a click on a disabled one would be
        // silently lost.
        ASSERT_TRUE(ask->btnOK->isEnabled());
        ask->btnOK->click();
    }

    QTemporaryDir dir;
    std::shared_ptr<TestKeychain> keychain;
    std::unique_ptr<QMRPublishingServiceManager> manager;
    std::shared_ptr<FakeImageUploadServices> uploads;
    NotificationCenter center;
    EvernoteSession evernote{QStringLiteral("evernote")};
    EvernoteSession yinxiang{QStringLiteral("yinxiang")};
    QHash<quint64, FakeDialog *> dialogs;
    RecordingSignIns *signIns = nullptr;
    std::unique_ptr<Pane> pane;
};

} // namespace

TEST_F(PublishPreferencesPaneTest, IdentityAndEachOutletShowsItsText)
{
    // The texts are read from the widgets themselves, so an outlet tied to the wrong control fails
    // here.
    Pane &p = makePane();
    EXPECT_EQ(p.viewIdentifier(), QStringLiteral("PublishingPreferences"));
    EXPECT_EQ(p.toolbarItemLabel(), QStringLiteral("Publishing"));
    const QList<QPair<QString, QString>> texts{
        {p.tranInstalledServices->text(), "Installed Services:"},
        {p.tranClickedToAdd->text(), "Click to Add:"},
        {p.tranLocalImgUploadServices->text(), "Image Upload Services:"},
        {p.tranWizNoteButton->text(), "WizNote"},
        {p.tranQiniuCOMButton->text(), "Qiniu"},
        {p.tranUpyunCOMButton->text(), "UPYun"},
        {p.tranCustomButton->text(), "Custom"},
        {p.tranBtnImport1->text(), "Import…"},
        {p.tranBtnExport1->text(), "Export…"},
        {p.tranSSPAIMatrix->text(), "SSPAI Matrix"},
        {p.tranTencenCOS->text(), "Tencent COS"},
        {p.tranYuque->text(), "Yuque (Token)"},
        {p.tranPandocScripts->text(), "Run Script"},
        {p.tranAliyuCOS->text(), "Aliyun OSS"},
    };
    for (const auto &[shown, expected] : texts)
        EXPECT_EQ(shown, expected);
}

TEST_F(PublishPreferencesPaneTest, EditControlPerTypeAndEditHandsTheListsOwnRecord)
{
    const QList<quint64> publishingTypes{10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    QList<QMRPublishingServiceItemPtr> list;
    for (quint64 type : publishingTypes)
        list << service(type, QStringLiteral("S%1").arg(type), Uuid::randomString());
    manager->setServices(list);
    // In ascending order without gaps, so the row of an upload service is its type minus 200, for
    // example row 3 for type 203.
    for (quint64 type : {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210})
        uploads->list << FakeImageUploadServices::item(type, QStringLiteral("U%1").arg(type), Uuid::randomString());
    Pane &p = makePane();

    // Having a dialog is not enough to be editable: 18, 21, 23 and 24 are added through one, yet
    // their edit control is disabled.
    const QSet<quint64> publishingEditable{10, 12, 19, 22};
    for (int row = 0; row < publishingTypes.size(); ++row) {
        QPushButton *edit = p.editButtonOfRow(p.tableView, row);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->isEnabled(), publishingEditable.contains(publishingTypes[row])) << publishingTypes[row];
    }
    for (int row = 0; row < uploads->list.size(); ++row) {
        const quint64 type = 200 + row;
        // The three exceptions are the upload types that are added by signing in and have no
        // dialog.
        EXPECT_EQ(p.editButtonOfRow(p.tableViewImageUploads, row)->isEnabled(),
                  type != 200 && type != 201 && type != 206)
            << type;
    }

    // Edit on a WizNote row (index 7) and an upload row (203) opens the dialog with that very record.
    p.editButtonOfRow(p.tableView, 7)->click();
    ASSERT_TRUE(dialogs.value(19));
    // Compares pointers and not contents. The dialog must get the listed record itself, so that an
    // edit in place changes the list.
    EXPECT_EQ(dialogs[19]->item, list[7]);
    EXPECT_TRUE(dialogs[19]->dialog()->isVisible());
    EXPECT_EQ(dialogs[19]->dialog()->windowModality(), Qt::WindowModal);
    p.editButtonOfRow(p.tableViewImageUploads, 3)->click();
    ASSERT_TRUE(dialogs.value(203));
    EXPECT_EQ(dialogs[203]->item, uploads->list[3]);

    // A control outside any row does nothing.
    QPushButton outside;
    p.editInstalledServiceAction(&outside);
    p.removeInstalledServiceAction(&outside);
    // Neither call may fall back to some row, so all 13 services are still listed.
    EXPECT_EQ(listedNames().size(), publishingTypes.size());
}

TEST_F(PublishPreferencesPaneTest, DraggingPublishingRowsReordersAndSavesAtOnce)
{
    struct Case
    {
        QList<int> rows;
        int dropRow;
        QStringList expected;
    };
    // The drop row counts positions before the dragged rows are taken out. Moving row 1 to 3 puts
    // B in front of D and gives A, C, B, D; dropping at 4 means after the last row.
    const QList<Case> cases{
        {{0, 1}, 4, {"C", "D", "A", "B"}},
        {{3}, 0, {"D", "A", "B", "C"}},
        {{1}, 3, {"A", "C", "B", "D"}},
    };
    for (const Case &c : cases) {
        manager->setServices({service(10, "A"), service(10, "B"), service(10, "C"), service(10, "D")});
        manager->saveServices();
        Pane &p = makePane();
        // The caller owns the returned data, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(p.mimeDataForRows(p.tableView, c.rows));
        ASSERT_TRUE(data);
        ASSERT_TRUE(p.validateDrop(p.tableView, data.get()));
        EXPECT_TRUE(p.acceptDrop(data.get(), p.tableView, c.dropRow));
        EXPECT_EQ(listedNames(), c.expected);
        // The file was rewritten: a fresh manager reads the new order.
        QMRPublishingServiceManager fresh(dir.path());
        EXPECT_EQ(serviceNames(fresh.services()), c.expected);
    }

    // Rows dragged from the upload list, or from anywhere else, change nothing.
    Pane &p = makePane();
    const QStringList before = listedNames();
    // Rows of the upload list cannot be dragged at all, which shows as null data.
    EXPECT_EQ(p.mimeDataForRows(p.tableViewImageUploads, {0}), nullptr);
    std::unique_ptr<QMimeData> data(p.mimeDataForRows(p.tableView, {0}));
    QLineEdit elsewhere;
    // The data is genuine in all three rounds and only the source differs, so the source must
    // decide whether a drop is accepted.
    for (QObject *source : {static_cast<QObject *>(p.tableViewImageUploads.data()), static_cast<QObject *>(&elsewhere),
                            static_cast<QObject *>(nullptr)}) {
        EXPECT_FALSE(p.validateDrop(source, data.get()));
        EXPECT_FALSE(p.acceptDrop(data.get(), source, 4));
    }
    EXPECT_EQ(listedNames(), before);
    EXPECT_EQ(serviceNames(QMRPublishingServiceManager(dir.path()).services()), before);
}

TEST_F(PublishPreferencesPaneTest, ReorderSaveFailureIsShown)
{
    // The data folder lies below a regular file: the list cannot be written.
    const QString blocked = dir.filePath("blocked");
    QFile(blocked).open(QIODevice::WriteOnly);
    // A folder cannot be created below a regular file, so every save by this manager fails,
    // whatever rights the test runs with.
    manager = std::make_unique<QMRPublishingServiceManager>(blocked + "/sub");
    manager->setServices({service(10, "A"), service(10, "B")});
    Pane &p = makePane();
    std::unique_ptr<QMimeData> data(p.mimeDataForRows(p.tableView, {1}));
    // The drop is still accepted and the new order stays on screen; the failed save shows up as an
    // alert only.
    ASSERT_TRUE(p.acceptDrop(data.get(), p.tableView, 0));
    EXPECT_EQ(listedNames(), QStringList({"B", "A"}));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(alerts().first().startsWith("Error:|"));
}

TEST_F(PublishPreferencesPaneTest, RemoveAsksSignsOutItsOwnSessionAndKeepsSharedSecrets)
{
    const QString shared = Uuid::randomString();
    const QString own = Uuid::randomString();
    manager->setServices({service(15, "Evernote"), service(16, "Yinxiang"), service(10, "Blog", own),
                          service(12, "First", shared), service(12, "Second", shared), service(19, "Wiz")});
    manager->saveServices();
    Keychain::setPassword(kPublishingKeychain, own, "own-secret");
    Keychain::setPassword(kPublishingKeychain, shared, "shared-secret");
    // Sessions are stored by host. With equal hosts, signing out one would also sign out the other
    // and the checks below would prove nothing.
    ASSERT_NE(evernote.host(), yinxiang.host());
    Keychain::setPassword(EvernoteSession::kKeychainService, evernote.host(), "us");
    Keychain::setPassword(EvernoteSession::kKeychainService, yinxiang.host(), "china");
    // A session counts as signed in as long as the keychain has an entry for its host.
    auto sessionSignedIn = [](const EvernoteSession &session) {
        return Keychain::password(EvernoteSession::kKeychainService, session.host()).ok();
    };
    Pane &p = makePane();

    // Cancel keeps everything.
    answerNextModal("Cancel");
    p.removeButtonOfRow(p.tableView, 0)->click();
    EXPECT_EQ(listedNames().size(), 6);
    EXPECT_TRUE(sessionSignedIn(evernote));

    // Evernote signs out only the international session; Yinxiang only its own.
    answerNextModal("OK");
    // Row 0 is used throughout because each removal moves the next service up: Evernote, Yinxiang,
    // Blog, First, then Second.
    p.removeButtonOfRow(p.tableView, 0)->click();
    EXPECT_FALSE(sessionSignedIn(evernote));
    EXPECT_TRUE(sessionSignedIn(yinxiang));
    // Signed in again, so that removing Yinxiang can be seen to leave this session alone.
    Keychain::setPassword(EvernoteSession::kKeychainService, evernote.host(), "us");
    answerNextModal("OK");
    p.removeButtonOfRow(p.tableView, 0)->click();
    EXPECT_FALSE(sessionSignedIn(yinxiang));
    EXPECT_TRUE(sessionSignedIn(evernote));
    // No service value: no keychain item is deleted for the services themselves.
    EXPECT_FALSE(keychain->deletedAccounts.contains(QString()));

    // A blog signs out nothing and drops its secret.
    answerNextModal("OK");
    p.removeButtonOfRow(p.tableView, 0)->click();
    EXPECT_TRUE(sessionSignedIn(evernote));
    // No other record uses this account, so its secret goes with the record.
    EXPECT_FALSE(Keychain::password(kPublishingKeychain, own).ok());

    // Two records on one account: the first removal leaves the secret to the other.
    answerNextModal("OK");
    p.removeButtonOfRow(p.tableView, 0)->click();
    EXPECT_EQ(listedNames(), QStringList({"Second", "Wiz"}));
    EXPECT_EQ(Keychain::password(kPublishingKeychain, shared).secret, QStringLiteral("shared-secret"));
    answerNextModal("OK");
    p.removeButtonOfRow(p.tableView, 0)->click();
    // Second was the last record on the shared account, so now the secret is deleted.
    EXPECT_FALSE(Keychain::password(kPublishingKeychain, shared).ok());

    // Removed for good: a fresh manager reads the rest.
    EXPECT_EQ(serviceNames(QMRPublishingServiceManager(dir.path()).services()), QStringList({"Wiz"}));
}

TEST_F(PublishPreferencesPaneTest, UploadServicesAreRemovedThroughTheUploadList)
{
    uploads->list = {FakeImageUploadServices::item(201, "Imgur", Uuid::randomString()),
                     FakeImageUploadServices::item(203, "Qiniu", Uuid::randomString())};
    const ArchivableRecordPtr imgur = uploads->list.first();
    Pane &p = makePane();
    answerNextModal("OK");
    p.removeButtonOfRow(p.tableViewImageUploads, 0)->click();
    ASSERT_EQ(uploads->removed.size(), 1);
    // The very record of the row has to reach the upload list, not an equal copy.
    EXPECT_EQ(uploads->removed.first(), imgur);
    EXPECT_EQ(p.imagesUploadServicesData().size(), 1);
    EXPECT_EQ(p.tableViewImageUploads->model()->rowCount(), 1);
}

TEST_F(PublishPreferencesPaneTest, DialogResults)
{
    Pane &p = makePane();
    // The dialog is created by this click, so it cannot be looked up any earlier.
    p.addButtonOfType(12)->click();
    FakeDialog *xmlrpc = dialogs.value(12);
    ASSERT_TRUE(xmlrpc);
    QDialog *window = xmlrpc->dialog();
    // Neither 0 nor 1, the two codes the pane returns, so -1 means that the dialog has not
    // finished.
    int returnCode = -1;
    QObject::connect(window, &QDialog::finished, [&](int code) { returnCode = code; });

    // Tag 12 with a record and a password: the secret is stored before the record is added.
    const QString account = Uuid::randomString();
    int listedWhenStored = -1;
    auto blog = service(12, "Blog", account);
    // Sent in the dialog's name; the pane accepts a result only from the window it opened.
    center.post(notificationOfType(12), window,
                {{"tag", 12}, {"serviceItem", archivedRecordValue(blog)}, {"password", "pw"}});
    listedWhenStored = int(manager->services().size());
    EXPECT_EQ(Keychain::password(kPublishingKeychain, account).secret, QStringLiteral("pw"));
    EXPECT_EQ(listedNames(), QStringList({"Blog"}));
    EXPECT_EQ(listedWhenStored, 1);
    EXPECT_EQ(returnCode, 1);

    // Tag 12 without a record (an edit saved in place): the list is only re-read.
    manager->addServiceItem(service(10, "Edited elsewhere"));
    // Opens the shared dialog again, this time through type 10, so the window from above is still
    // the right sender.
    p.addButtonOfType(10)->click();
    center.post(notificationOfType(10), window, {{"tag", 12}});
    EXPECT_EQ(listedNames(), QStringList({"Blog", "Edited elsewhere"}));

    // Tag 11: nothing, return code 0. A result of another dialog (sender) is not this one's.
    p.addButtonOfType(10)->click();
    returnCode = -1;
    center.post(notificationOfType(10), nullptr, {{"tag", 12}, {"serviceItem", archivedRecordValue(service(10, "Foreign", Uuid::randomString()))}});
    // The name and the content matched, but the sender was null, so the dialog stays open and
    // nothing is added.
    EXPECT_EQ(returnCode, -1);
    center.post(notificationOfType(10), window, {{"tag", 11}});
    EXPECT_EQ(returnCode, 0);
    EXPECT_EQ(manager->services().size(), 2);

    // The keychain refuses the password: an alert with its message, no record.
    keychain->failWrites = true;
    p.addButtonOfType(10)->click();
    center.post(notificationOfType(10), window,
                {{"tag", 12}, {"serviceItem", archivedRecordValue(service(10, "Locked", Uuid::randomString()))},
                 {"password", "pw"}});
    EXPECT_EQ(listedNames(), QStringList({"Blog", "Edited elsewhere"}));
    // Checked on disk too: the refused secret must also keep the record out of the saved file.
    EXPECT_EQ(serviceNames(QMRPublishingServiceManager(dir.path()).services()), QStringList({"Blog", "Edited elsewhere"}));
    EXPECT_TRUE(alerts().contains(QStringLiteral("Error:|keyring is locked"))) << alerts().join(';').toStdString();
    keychain->failWrites = false;

    // An upload dialog's record goes to the upload list, without a password.
    p.addButtonOfType(203)->click();
    center.post(notificationOfType(203), dialogs[203]->dialog(),
                {{"tag", 12}, {"serviceItem", archivedRecordValue(FakeImageUploadServices::item(203, "Qiniu", {}))}});
    // The record's type sends it to the upload list; the publishing list is not touched.
    EXPECT_EQ(uploads->list.size(), 1);
    EXPECT_EQ(p.imagesUploadServicesData().size(), 1);

    // A self-storing dialog's notification refreshes both lists.
    manager->addServiceItem(service(22, "Script"));
    uploads->list << FakeImageUploadServices::item(208, "S3", {});
    // Posted without a sender or data, so the pane cannot tell which list changed and reads both
    // again: Blog, "Edited elsewhere" and Script make 3, Qiniu and S3 make 2.
    center.post(kQMRNeedUpdatePreferencesPublishServicesNotification);
    EXPECT_EQ(p.servicesData().size(), 3);
    EXPECT_EQ(p.imagesUploadServicesData().size(), 2);
    EXPECT_EQ(p.tableView->model()->rowCount(), 3);
}

TEST_F(PublishPreferencesPaneTest, AddActionsOpenTheirDialogOrStartTheirSignIn)
{
    struct Case
    {
        quint64 type;
        bool signIn;       // the Yuque sign-in control rather than the token one
        bool flow;         // starts a sign-in
        quint64 remembered; // 0: the remembered types stay as they were
    };
    // Type 23 appears twice because Yuque has two controls, one that opens the token dialog and
    // one that starts the sign-in.
    const QList<Case> cases{
        {10, false, false, 0},  {12, false, false, 0},   {11, false, true, 11},   {15, false, true, 0},
        {16, false, true, 0},   {17, false, true, 17},   {18, false, false, 18},  {19, false, false, 0},
        {20, false, true, 20},  {21, false, false, 21},  {22, false, false, 22},  {23, false, false, 23},
        {23, true, true, 23},   {24, false, false, 24},  {200, false, true, 200}, {201, false, true, 201},
        {202, false, false, 202}, {203, false, false, 203}, {204, false, false, 204}, {205, false, false, 205},
        {206, false, true, 206}, {207, false, false, 207}, {208, false, false, 208}, {209, false, false, 209},
        {210, false, false, 210},
    };
    ASSERT_EQ(cases.size(), 25);
    Pane &p = makePane();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // 7 is none of the tested types, so a value that was left alone can be told from one that
        // was written.
        p.nowClickServiceType = 7;
        p.nowClickImageUploadServiceType = 7;
        QPushButton *button = p.addButtonOfType(c.type, c.signIn);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        // The sign-ins object does not exist before the first flow, which counts as nothing
        // started.
        const int startedBefore = signIns ? int(signIns->started.size()) : 0;
        const int clearsBefore = dialogs.value(c.type) ? dialogs[c.type]->clears : 0;
        button->click();
        if (c.flow) {
            ASSERT_TRUE(signIns);
            ASSERT_EQ(signIns->started.size(), startedBefore + 1);
            EXPECT_EQ(signIns->started.last(), c.type);
        } else {
            FakeDialog *dialog = dialogs.value(c.type);
            ASSERT_TRUE(dialog);
            // The kept dialog is cleared on every opening, so it does not show the entries of the
            // last use.
            EXPECT_EQ(dialog->clears, clearsBefore + 1);
            EXPECT_TRUE(dialog->dialog()->isVisible());
            if (c.type == 10 || c.type == 12) {
                // The shared dialog learns from this value which type it is adding: 1 for type 10
                // and 2 for type 12.
                EXPECT_EQ(dialog->blogType, c.type == 10 ? 1u : 2u);
            }
            // The dialog is modal to the pane's window, so it is closed before the next control is
            // used.
            dialog->dialog()->done(0);
        }
        // Types below 200 are remembered apart from the upload types. Type 17 gives 17 and 7, type
        // 200 gives 7 and 200, and type 15, with 0 in the table, leaves both at 7.
        const quint64 publishing = c.remembered && c.remembered < 200 ? c.remembered : 7;
        const quint64 upload = c.remembered >= 200 ? c.remembered : 7;
        EXPECT_EQ(p.nowClickServiceType, publishing);
        EXPECT_EQ(p.nowClickImageUploadServiceType, upload);
    }
    // Each kind of dialog is made once and kept: 10 and 12 share one.
    EXPECT_EQ(dialogs[10], dialogs[12]);
}

TEST_F(PublishPreferencesPaneTest, AnAddControlWithoutARegisteredDialogIsDisabled)
{
    // An empty factory replaces the working one from SetUp(). This comes before makePane() so that
    // the pane finds it when it sets up its controls.
    PublishingServiceDialogs::registerDialog(19, {}, {});
    PublishingServiceDialogs::registerDialog(23, {}, {});
    Pane &p = makePane();
    EXPECT_FALSE(p.addButtonOfType(19)->isEnabled());
    // The disabled control has to tell the user why through its tooltip.
    EXPECT_FALSE(p.addButtonOfType(19)->toolTip().isEmpty());
    // Yuque's token control needs its dialog; its sign-in control does not.
    EXPECT_FALSE(p.addButtonOfType(23)->isEnabled());
    EXPECT_TRUE(p.addButtonOfType(23, true)->isEnabled());
    EXPECT_TRUE(p.addButtonOfType(18)->isEnabled());
    // Type 11 has no dialog either but is added through a sign-in, so its control stays enabled.
    EXPECT_TRUE(p.addButtonOfType(11)->isEnabled());
}

TEST_F(PublishPreferencesPaneTest, BrowserCallBacksReachTheirFlowOnlyOnceThePaneWasShown)
{
    Pane &p = makePane(false);
    const auto post = [&](const QVariant &url) {
        center.post(Pane::kQMROpenURLBrowerDidCallBackNotification, nullptr, {{"url", url}});
    };
    post(QStringLiteral("rirozovu://wpcomresponse?code=1"));
    // Not even the sign-ins object was made, so the callback was dropped and is not delivered
    // later when the pane appears.
    EXPECT_FALSE(signIns);

    p.viewWillAppear();
    p.show();
    struct Case
    {
        QString url;
        int wordpressCom;
        int imgur;
    };
    // The scheme is compared without case and must stand at the start, so the https address that
    // merely contains it is ignored. Unrelated hosts and a foreign scheme reach no flow.
    const QList<Case> cases{
        {"rirozovu://imgur#access_token=t", 0, 1},
        {"RIROZOVU://imgur#access_token=t", 0, 1},
        {"rirozovu://wpcomresponse?code=c", 1, 0},
        {"rirozovu://callback?code=c", 0, 0},
        {"rirozovu://evernote?x=1", 0, 0},
        {"https://imgur.com/rirozovu://imgur", 0, 0},
        {"other://imgur#access_token=t", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const int wordpressBefore = signIns ? int(signIns->wordpressCom.size()) : 0;
        const int imgurBefore = signIns ? int(signIns->imgur.size()) : 0;
        post(c.url);
        // Compares the growth of each list, since the lists keep the addresses of the earlier
        // rows.
        EXPECT_EQ((signIns ? int(signIns->wordpressCom.size()) : 0) - wordpressBefore, c.wordpressCom);
        EXPECT_EQ((signIns ? int(signIns->imgur.size()) : 0) - imgurBefore, c.imgur);
    }
    // A URL value arrives as well as a text.
    post(QUrl(QStringLiteral("rirozovu://imgur#access_token=u")));
    EXPECT_EQ(signIns->imgur.last(), QStringLiteral("rirozovu://imgur#access_token=u"));
}

TEST_F(PublishPreferencesPaneTest, ExportThenImportOnASecondProfile)
{
    const QString medium = Uuid::randomString();
    const QString imgur = Uuid::randomString();
    auto script = service(22, "Deploy");
    // The key and the script text make this a complete run-script service, the one kind the import
    // asks about before it adds it.
    script->setServiceKey(Uuid::randomString());
    script->setExString1(QStringLiteral("#!/bin/sh\necho deploy\n"));
    manager->setServices({service(18, "Medium", medium), script});
    manager->saveServices();
    Keychain::setPassword(kPublishingKeychain, medium, "medium-token");
    uploads->list = {FakeImageUploadServices::item(201, "Imgur", imgur)};
    // Upload secrets lie under a keychain service name of their own, apart from the publishing
    // ones.
    Keychain::setPassword(QStringLiteral("VeltoImagesUploadService"), imgur, "imgur-token");
    const QString file = dir.filePath("services.veltoPublishData");

    Pane &source = makePane();
    // A service added behind the pane's back stays out of its list: an export refreshes nothing.
    manager->addServiceItem(service(19, "Wiz"));
    source.tranBtnExport1->click();
    chooseFile(file);
    enterPassphrase("move them");
    ASSERT_TRUE(QFile::exists(file));
    // The list on screen still has two entries, although the file also holds Wiz, as the import
    // further down shows.
    EXPECT_EQ(listedNames(), QStringList({"Medium", "Deploy"}));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(alerts().first().startsWith("Info:|")) << alerts().first().toStdString();

    // The second profile: its own folder, keychain and upload list.
    keychain = std::make_shared<TestKeychain>();
    // A new, empty backend: any secret found from here on must have come out of the exported file.
    Keychain::setBackend(keychain);
    QTemporaryDir second;
    manager = std::make_unique<QMRPublishingServiceManager>(second.path());
    uploads = std::make_shared<FakeImageUploadServices>();
    // Takes the place of the source pane, so alerts() and listedNames() now speak of the target.
    Pane &target = makePane();

    // A wrong passphrase: an error, nothing added.
    target.tranBtnImport1->click();
    QFileDialog *panel = target.findChild<QFileDialog *>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Import"));
    chooseFile(file);
    enterPassphrase("wrong");
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(alerts().first().startsWith("Error:|"));
    EXPECT_TRUE(target.servicesData().isEmpty());
    // Closes the error so that alerts() starts from nothing for the second attempt.
    for (QMessageBox *box : target.findChildren<QMessageBox *>())
        box->close();

    // The right one; the run-script service is shown and skipped.
    target.tranBtnImport1->click();
    chooseFile(file);
    // Armed before the passphrase is confirmed, because the question about the script comes up
    // inside that click. The passphrase dialog has no button with this text and is passed over.
    answerNextModal("Skip");
    enterPassphrase("move them");
    EXPECT_EQ(serviceNames(target.servicesData()), QStringList({"Medium", "Wiz"}));
    EXPECT_EQ(target.tableView->model()->rowCount(), 2);
    EXPECT_EQ(target.imagesUploadServicesData().size(), 1);
    // The secret keeps its account name, so the imported record finds it again.
    EXPECT_EQ(Keychain::password(kPublishingKeychain, medium).secret, QStringLiteral("medium-token"));
    QStringList shown = alerts();
    ASSERT_FALSE(shown.isEmpty());
    // The three are Medium, Wiz and the Imgur upload service. Deploy was skipped, so it is not
    // counted but still named.
    EXPECT_TRUE(shown.last().startsWith("Info:|Added: 3")) << shown.last().toStdString();
    EXPECT_TRUE(shown.last().contains("Deploy"));
}

TEST_F(PublishPreferencesPaneTest, FailedWriteAndUnreadableFileAreErrors)
{
    manager->setServices({service(18, "Medium", Uuid::randomString())});
    Pane &p = makePane();
    // The export goes below a regular file: it cannot be written.
    const QString blocker = dir.filePath("blocker");
    QFile(blocker).open(QIODevice::WriteOnly);
    p.tranBtnExport1->click();
    // Any path is taken at this point; the failure shows only once the passphrase is confirmed and
    // the file is written.
    chooseFile(blocker + "/services.veltoPublishData");
    enterPassphrase("secret words");
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(alerts().first().startsWith("Error:|"));
    // Without this the alert of the failed export would still be visible and the count of 1 below
    // would not hold.
    for (QMessageBox *box : p.findChildren<QMessageBox *>())
        box->close();

    const QString garbage = dir.filePath("garbage.veltoPublishData");
    QFile out(garbage);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a sealed file");
    out.close();
    p.tranBtnImport1->click();
    chooseFile(garbage);
    enterPassphrase("secret words");
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(alerts().first().startsWith("Error:|"));
    // The failed import changed nothing in the list.
    EXPECT_EQ(listedNames(), QStringList({"Medium"}));
}

TEST_F(PublishPreferencesPaneTest, TheNewcomerProfileListsItsThreeServices)
{
    // The publishing list the README's check copies into a throw-away profile.
    QFile::copy(velto::test::fixturePath(QStringLiteral("publishing/newcomer/publishingService.sdata")),
                dir.filePath(QMRPublishingServiceManager::kServicesFileName));
    // The manager from SetUp() was made before the file was copied, so a new one is needed to read
    // it.
    manager = std::make_unique<QMRPublishingServiceManager>(dir.path());
    Pane &p = makePane();
    EXPECT_EQ(listedNames(), QStringList({"Example Blog", "Notes Site", "Copy to Desktop"}));
    EXPECT_TRUE(p.editButtonOfRow(p.tableView, 2)->isEnabled());
}

// The dialogs the publishing subsystem ships cover every publishing type added through a dialog,
// each type making a dialog the pane can open.
TEST(PublishingServiceDialogsShipped, EveryDialogTypeIsRegistered)
{
    // Starts from an empty static registry, so each entry found below was added by the call that
    // follows.
    PublishingServiceDialogs::clear();
    registerPublishingServiceDialogs();
    QWidget parent;
    PublishingServiceDialogs::Context context{&parent, nullptr};
    // The same publishing types that the fakes above cover, without the upload types from 200 on.
    for (const quint64 type : {10, 12, 18, 19, 21, 22, 23, 24}) {
        ASSERT_TRUE(PublishingServiceDialogs::hasDialog(type)) << type;
        // Calls the factory as the pane would. Each dialog is destroyed at the end of its round,
        // before the parent widget.
        const auto dialog = PublishingServiceDialogs::factoryOfType(type)(context);
        ASSERT_TRUE(dialog && dialog->dialog()) << type;
    }
    // Equal kinds are what makes the pane keep a single dialog for both types.
    EXPECT_EQ(PublishingServiceDialogs::kindOfType(10), PublishingServiceDialogs::kindOfType(12));
    // Leaves the registry empty, so the dialogs registered here do not reach another test.
    PublishingServiceDialogs::clear();
}
