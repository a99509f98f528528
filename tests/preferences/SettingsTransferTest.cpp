/*
 * Checks that settings, service lists, keychain secrets and external folders survive a trip
 * through a password-sealed file, and that a damaged file or a failing keychain leaves the
 * importing side as it was. A test builds one or more Profile objects, each a full set of stores
 * in its own folder, and usually fills one, exports it and imports the file into another. The
 * keychain is the part the profiles share: one TestKeychain is installed as the backend for the
 * whole process, so a test that plays a second machine has to install a fresh one between export
 * and import. Imported settings stay pending until applyPendingSettings() runs, so tests look
 * either at the pending map or at the defaults file after applying.
 */
#include "preferences/transfer/SettingsPasswordDialog.h"
#include "preferences/transfer/SettingsTransfer.h"

#include "external/QMRExternalSourceItemManager.h"
#include "image_upload/ImagesUploadServicesProvider.h"
#include "image_upload/records/QMRImagesUploadServiceItem.h"
#include "image_upload/records/QMRImagesUploadServiceManager.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include "platform/AesCipher.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/SecureArchive.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using velto::platform::ArchivableRecordPtr;
using velto::platform::Files;
using velto::platform::Keychain;
using velto::platform::KeychainResult;
using velto::platform::MemoryKeychain;
using velto::platform::PassphraseSealedFile;
using velto::platform::SecureArchive;
using velto::platform::UserDefaults;
using velto::platform::Uuid;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kPublishing = QMRPublishingServiceItem::kKeychainService;
const QString kUpload = QMRImagesUploadServiceItem::kKeychainService;

// A keychain in memory that can be dumped and told to fail.
class TestKeychain : public MemoryKeychain
{
public:
    // Both switches can be flipped in the middle of a test, so one keychain can serve a good
    // export and then refuse the import.
    bool failReads = false;
    bool failWrites = false;
    // A copy of what was written through this object, keyed "service/account". QMap keeps its keys
    // sorted, so two dumps of the same content list it in the same order.
    QMap<QString, QString> entries;

    KeychainResult readPassword(const QString &service, const QString &account) override
    {
        if (failReads)
            return KeychainResult::failure(KeychainResult::Error::AccessDenied, "locked");
        return MemoryKeychain::readPassword(service, account);
    }
    KeychainResult writePassword(const QString &service, const QString &account, const QString &password) override
    {
        // Refused before the entry is recorded; otherwise snapshot() would report a change for a
        // write that never reached the store.
        if (failWrites)
            return KeychainResult::failure(KeychainResult::Error::AccessDenied, "locked");
        entries.insert(service + '/' + account, password);
        return MemoryKeychain::writePassword(service, account, password);
    }
    KeychainResult deletePassword(const QString &service, const QString &account) override
    {
        // Deleting does not look at failWrites, so a removal still goes through while writes are
        // refused.
        entries.remove(service + '/' + account);
        return MemoryKeychain::deletePassword(service, account);
    }
};

// One machine: settings, both service lists, the external folders, a settings transfer over them
// (sealing with a light scrypt so the tests stay quick).
struct Profile
{
    explicit Profile(const QString &folder)
        : support(folder), defaults(UserDefaults::createTemporary()), publishing(folder),
          uploadList(std::make_shared<QMRImagesUploadServiceManager>(folder)), uploads(uploadList), externals(folder)
    {
        // The folder is created and the transfer built only in the body, when all the stores the
        // transfer is given have been constructed.
        QDir().mkpath(folder);
        remake();
    }

    // Puts a new transfer over the same stores, so a test can fill a profile first and change the
    // panels later. The default cost is N = 2^10 = 1024 with r = 8 and p = 1.
    void remake(SettingsTransfer::Panels panels = {},
                PassphraseSealedFile::Kdf kdf = PassphraseSealedFile::Kdf::scrypt(10, 8, 1))
    {
        transfer = std::make_unique<SettingsTransfer>(
            SettingsTransfer::Environment{*defaults, publishing, &uploads, externals, kdf}, std::move(panels));
    }

    // The SHA-1 of every file an import may change, and the keychain: equal when nothing changed.
    QStringList snapshot(const TestKeychain &keychain)
    {
        // Values still held in memory have to reach the disk first, or the digest below would
        // describe an older state of the defaults.
        defaults->save();
        QStringList out;
        for (const QString &path : {defaults->filePath(), publishing.servicesFilePath(), uploadList->servicesFilePath(),
                                    QDir(support).filePath(QMRExternalSourceItemManager::kFileName)})
            out << Files::sha1Hex(path).value_or(QStringLiteral("<none>"));
        // Secrets are listed with their values, so an added, removed or overwritten keychain entry
        // makes the lists differ.
        for (auto it = keychain.entries.cbegin(); it != keychain.entries.cend(); ++it)
            out << it.key() + '=' + it.value();
        return out;
    }

    // Members are constructed in this order and destroyed in reverse: uploads needs uploadList to
    // exist already, and transfer stands last so that it goes before the stores it was given.
    QString support;
    std::unique_ptr<UserDefaults> defaults;
    QMRPublishingServiceManager publishing;
    std::shared_ptr<QMRImagesUploadServiceManager> uploadList;
    ImagesUploadServicesProvider uploads;
    QMRExternalSourceItemManager externals;
    std::unique_ptr<SettingsTransfer> transfer;
};

// The URL is derived from the name, so services with different names also differ in their address.
// For Medium the tests use serviceValue as the account under which the keychain holds the token.
QMRPublishingServiceItemPtr service(quint64 type, const QString &name, const QString &serviceValue = {})
{
    auto item = std::make_shared<QMRPublishingServiceItem>();
    item->setServiceType(type);
    item->setName(name);
    item->setServiceValue(serviceValue);
    item->setUrl("https://blog.example/" + name);
    return item;
}

// A custom upload form; its secret is the value of its header row.
QMRImagesUploadServiceItemPtr customUpload(const QString &name, const QString &responsePath, const QString &secret)
{
    auto item = std::make_shared<QMRImagesUploadServiceItem>();
    item->setServiceType(QMRImagesUploadServiceItem::Custom);
    item->setName(name);
    item->setApiURL("https://up.example/api");
    item->setFileDataName("file");
    item->setResponseURLPath(responsePath);
    // A header row is a name followed by its value, which is why the import test reads the secret
    // back with headerData().value(0).value(1).
    item->setHeaderData({{"Authorization", secret}});
    return item;
}

// An object-store bucket; its secret is its serviceValue.
QMRImagesUploadServiceItemPtr bucket(const QString &name, const QString &secret)
{
    auto item = std::make_shared<QMRImagesUploadServiceItem>();
    item->setServiceType(QMRImagesUploadServiceItem::Qiniu);
    item->setName(name);
    // The access key is no secret in these tests; only serviceValue is searched for in the written
    // files.
    item->setServiceKey("access-key");
    item->setServiceValue(secret);
    return item;
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test a temporary folder, an empty keychain and the helpers that fill a profile or
// craft a sealed file. Profiles belong to the tests themselves, which place them in subfolders of
// dir.
class SettingsTransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The record classes are registered before a test encodes or imports anything, since the
        // archives hold records of these classes.
        QMRPublishingServiceItem::registerArchiveClass();
        QMRImagesUploadServiceItem::registerArchiveClass();
        QMRExternalSourceItem::registerArchiveClass();
        // The backend is shared by the whole process, so a new one per test keeps the secrets and
        // failure switches of one test out of the next.
        keychain = std::make_shared<TestKeychain>();
        Keychain::setBackend(keychain);
        // Both folders must really exist, because an import skips an external folder it cannot
        // find. fill() uses notes; drafts stays free for tests that need an existing folder no
        // profile lists yet.
        QDir().mkpath(dir.filePath("folders/notes"));
        QDir().mkpath(dir.filePath("folders/drafts"));
    }

    // A machine with settings, services and their secrets, and an external folder.
    void fill(Profile &profile)
    {
        UserDefaults &d = *profile.defaults;
        d.setString("editorV4ThemeName", "Solarized");
        d.setString("editorV4DarkThemeName", "Night");
        d.setMap("editorFontInfo", {{"name", "DejaVu Sans Mono"}, {"size", 17}});
        d.setInt("editorLineSpacing", 6);
        d.setBool("isEnableMath", true);
        d.setInt("editorAreaViewState", 2);
        // The flags value is 1 << 20 = 1048576; the cast makes the variant hold a 64-bit integer.
        d.setMap("libraryQuickNote", {{"keyCode", 45}, {"modifierFlags", qint64(1) << 20}, {"characters", "n"},
                                      {"charactersIgnoringModifiers", "n"}});
        d.setBytes("bookmarkForMainLibraryV4SaveURL", "/somewhere/library"); // not carried
        // Kept in a member so that a test can look the token up by its account after the import.
        medium = Uuid::randomString();
        profile.publishing.setServices({service(QMRPublishingServiceItem::Medium, "Medium", medium),
                                        service(QMRPublishingServiceItem::Ghost, "Ghost", Uuid::randomString()),
                                        service(QMRPublishingServiceItem::Evernote, "Evernote")});
        Keychain::setPassword(kPublishing, medium, "medium-token-4711");
        // Ghost has no secret in the keychain: it travels without one.
        profile.uploadList->setServices({customUpload("Up", "data.url", "custom-secret-0815"),
                                         customUpload("Up", "data.link", "custom-secret-0816"),
                                         bucket("Bucket", "bucket-secret-1234")});
        // A failed assertion here returns from fill() only; the calling test goes on, without the
        // external folder added below.
        ASSERT_TRUE(profile.uploadList->saveServices());
        profile.externals.addItem(std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(dir.filePath("folders/notes"))));
        profile.externals.saveItems();
    }

    QString file(const QString &name = "all.veltoSettingData") const { return dir.filePath(name); }

    // A file sealed like an export, with the given root.
    void writeSealed(const QString &path, const QVariant &root)
    {
        // Password, magic and cost are those of a real export, so an import gets past the seal and
        // has to judge the root itself. That is how tests reach the content checks, which flipping
        // bytes in an export cannot do.
        const auto plain = SecureArchive::encode(root);
        ASSERT_TRUE(plain);
        const auto sealed = PassphraseSealedFile::seal(*plain, kPassword, SettingsTransfer::kMagic,
                                                       PassphraseSealedFile::Kdf::scrypt(10, 8, 1));
        ASSERT_TRUE(sealed);
        ASSERT_TRUE(PassphraseSealedFile::writeFile(path, *sealed));
    }

    // Removed with everything in it when the fixture is destroyed.
    QTemporaryDir dir;
    std::shared_ptr<TestKeychain> keychain;
    // Account of the Medium token from the latest fill(); filling a second profile replaces it.
    QString medium;
};

} // namespace

// Exports a filled profile and looks at the result from three sides: the rights and raw bytes of
// the file, the service lists on disk, and the dictionary the transfer builds, since the sealed
// content cannot be read directly.
TEST_F(SettingsTransferTest, ExportCarriesListedSettingsFoldersAndSecretsSealedForTheOwnerOnly)
{
    Profile source(dir.filePath("source"));
    fill(source);
    const auto exported = source.transfer->exportAllSettingToFile(file(), kPassword);
    ASSERT_TRUE(exported.ok()) << exported.error.toStdString();
    // Three publishing services and three upload services come from fill(), which makes 6.
    EXPECT_EQ(exported.services, 6);
    // The mask keeps the owner, group and other bits and drops the 0x0700 group, with which Qt
    // reports the rights of the current user. What remains must be owner read and write, 0x4000 |
    // 0x2000.
    EXPECT_EQ(QFile::permissions(file()) & QFileDevice::Permissions(0x7077),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = readAll(file());
    EXPECT_TRUE(bytes.startsWith("VELTOSET"));
    // No secret in clear, neither in the file nor in the lists an export leaves behind.
    for (const QByteArray &secret :
         {QByteArray("medium-token-4711"), QByteArray("custom-secret-0815"), QByteArray("bucket-secret-1234")}) {
        EXPECT_FALSE(bytes.contains(secret));
        EXPECT_FALSE(readAll(source.publishing.servicesFilePath()).contains(secret));
        EXPECT_FALSE(readAll(source.uploadList->servicesFilePath()).contains(secret));
    }
    const QVariantMap dic = source.transfer->fetchPreferencesAndLibraryURLsDicData();
    const QVariantMap setting = dic.value("setting").toMap();
    EXPECT_EQ(setting.value("editorV4ThemeName").toString(), "Solarized");
    EXPECT_FALSE(setting.contains("bookmarkForMainLibraryV4SaveURL"));
    EXPECT_FALSE(setting.contains("editorThemeName")); // not held by the defaults: not written
    // Paths travel as UTF-8 bytes, not as strings, so the expected list is converted as well.
    EXPECT_EQ(dic.value("external").toList(), QVariantList{dir.filePath("folders/notes").toUtf8()});
    // Adding or removing a listed key fails this count, and moving keys around index 69 fails the
    // next check, so the list cannot change unnoticed.
    EXPECT_EQ(SettingsTransfer::fetchAllPreferencesKeys().size(), 75);
    EXPECT_EQ(SettingsTransfer::fetchAllPreferencesKeys().at(69), "libraryQuickNote");
}

TEST_F(SettingsTransferTest, ImportOnAnotherMachineAddsServicesSecretsFoldersAndPendingSettings)
{
    Profile source(dir.filePath("source"));
    fill(source);
    ASSERT_TRUE(source.transfer->exportAllSettingToFile(file(), kPassword).ok());
    // The other machine's keychain knows none of the secrets.
    keychain = std::make_shared<TestKeychain>();
    // Without the swap, the lookups below would find the secrets that fill() stored, even if the
    // import wrote none.
    Keychain::setBackend(keychain);

    Profile target(dir.filePath("target"));
    const auto result = target.transfer->importAllSettingFromFile(file(), kPassword);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();

    QStringList names;
    for (const auto &item : target.publishing.services())
        names << item->name();
    EXPECT_EQ(names, QStringList({"Medium", "Ghost"})); // Evernote never travels
    // The account travels unchanged with the service, so the token is found under the same
    // identifier as on the first machine.
    EXPECT_EQ(Keychain::password(kPublishing, medium).secret, "medium-token-4711");
    EXPECT_TRUE(target.publishing.services().at(1)->exString2().isEmpty());
    // Both custom services (they differ in the response path) and the bucket, secrets back in
    // the keychain, none left in extData nor in the list file.
    const auto uploads = target.uploadList->services();
    ASSERT_EQ(uploads.size(), 3);
    for (const auto &item : uploads)
        EXPECT_FALSE(item->extData().contains(QMRVLSharedHelper::kSecretKeyInExtData));
    // The objects in memory carry their secrets again, while the list file checked below must not
    // contain them.
    EXPECT_EQ(uploads.at(0)->headerData().value(0).value(1), "custom-secret-0815");
    EXPECT_EQ(uploads.at(1)->headerData().value(0).value(1), "custom-secret-0816");
    EXPECT_EQ(uploads.at(2)->serviceValue(), "bucket-secret-1234");
    EXPECT_EQ(Keychain::password(kUpload, uploads.at(2)->keychainAccount()).secret, "bucket-secret-1234");
    EXPECT_FALSE(readAll(target.uploadList->servicesFilePath()).contains("bucket-secret-1234"));
    ASSERT_EQ(target.externals.items().size(), 1);
    EXPECT_EQ(target.externals.items().first()->realURL().toLocalFile(), dir.filePath("folders/notes"));

    // The settings wait for the quit; then they are in the store as written.
    EXPECT_FALSE(target.defaults->contains("editorV4ThemeName"));
    // The exported value is 2. Writing 0 first and applying afterwards shows that the pending
    // value wins, which holds only if applying comes after the last ordinary save.
    target.defaults->setInt("editorAreaViewState", 0); // the quit's full save writing window state
    target.transfer->applyPendingSettings();
    // A second object opened on the same path sees only what reached the disk, so the checks do
    // not pass on values held in memory alone.
    UserDefaults reread(target.defaults->filePath());
    EXPECT_EQ(reread.stringValue("editorV4ThemeName"), "Solarized");
    EXPECT_EQ(reread.mapValue("editorFontInfo").value("size").toInt(), 17);
    EXPECT_EQ(reread.intValue("editorAreaViewState"), 2);
    EXPECT_EQ(reread.mapValue("libraryQuickNote").value("keyCode").toInt(), 45);
    EXPECT_FALSE(reread.contains("bookmarkForMainLibraryV4SaveURL"));
    const QString alert = SettingsTransfer::preferencesImportSuccessAlert(result);
    EXPECT_TRUE(alert.startsWith("Preferences import is successfully! Velto will quit, please restart Velto again."));
    // Medium and Ghost plus the three upload services make 5; Evernote is not among them.
    EXPECT_TRUE(alert.contains("5 services")) << alert.toStdString();
}

// Exports a profile and imports the file into the same profile, so each entry meets its own twin.
// Duplicates must be recognised in the service lists and the external folders, and the keychain
// must end up with the same entries and values.
TEST_F(SettingsTransferTest, ImportOnTheSameMachineAddsNothingTwiceAndKeepsTheKeychain)
{
    Profile profile(dir.filePath("source"));
    fill(profile);
    auto script = service(QMRPublishingServiceItem::RunScript, "Deploy");
    script->setExString1("#!/bin/sh\necho hi\n");
    profile.publishing.addServiceItem(script);
    ASSERT_TRUE(profile.transfer->exportAllSettingToFile(file(), kPassword).ok());
    const auto keychainBefore = keychain->entries;
    // The panels are replaced only now, after the export; the profile and its lists stay the same.
    SettingsTransfer::Panels agreeing;
    // The import asks this callback about a run-script service. Agreeing lets the script in, which
    // is the one addition counted below.
    agreeing.confirmRunScript = [](const QMRPublishingServiceItem &) { return true; };
    profile.remake(agreeing);
    const auto result = profile.transfer->importAllSettingFromFile(file(), kPassword);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // Only the run-script service comes again (it has no identity to compare).
    EXPECT_EQ(result.services.added, 1);
    // Three from fill(), the original Deploy and its imported copy make 5.
    EXPECT_EQ(profile.publishing.services().size(), 5);
    EXPECT_EQ(profile.uploadList->services().size(), 3);
    EXPECT_EQ(profile.externals.items().size(), 1);
    auto keychainAfter = keychain->entries;
    EXPECT_EQ(keychainAfter, keychainBefore);
}

// Runs altered, shortened, extended and unrelated files against a filled profile. After each, the
// error text must match, nothing may be pending, and files and keychain must be as before.
TEST_F(SettingsTransferTest, ForeignDamagedOrWronglySealedFilesChangeNothing)
{
    Profile source(dir.filePath("source"));
    fill(source);
    ASSERT_TRUE(source.transfer->exportAllSettingToFile(file(), kPassword).ok());
    const QByteArray good = readAll(file());
    const int n = int(good.size());
    // XOR with 0x80 turns the top bit over, so the byte is sure to change. The work is done on a
    // copy, which leaves the good bytes intact for the next case.
    auto flipped = [&](int index) {
        QByteArray bytes = good;
        bytes[index] = char(bytes.at(index) ^ 0x80);
        return bytes;
    };
    // Byte 10 holds the exponent of N. The light cost stores 10 there, so flipping it gives 138,
    // and this copy asks for 40. Both are expected to fail as foreign files, not as wrong
    // passwords.
    QByteArray aboveCap = good;
    aboveCap[10] = char(40); // N = 2^40
    // These bytes lack the header a sealed settings file starts with, so the file is expected to
    // count as foreign even though its content is an encoded list.
    const auto oldStyle = velto::platform::AesCipher::encryptEcb(*SecureArchive::encode(QVariantList{QVariantMap{}}),
                                                                 "0123456789abcdef");
    const QString foreign = SettingsTransfer::notASettingsFileText();
    const QString refused = SettingsTransfer::wrongPasswordText();
    EXPECT_TRUE(foreign.endsWith("Nothing was changed."));
    // The offsets follow the file layout: magic at 0 to 7, version at 8, cost parameters from 10,
    // salt at 19, nonce at 35, ciphertext from 47 and a 16-byte tag at the end, which makes n - 17
    // the last ciphertext byte. A bad header is reported as a foreign file. Behind the header,
    // altered bytes and a wrong password both just fail authentication and cannot be told apart,
    // so they share one message.
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QString password;
        QString message;
    } cases[] = {
        {"wrong password", good, "correct horse battery!", refused},
        {"magic", flipped(2), kPassword, foreign},
        {"version", flipped(8), kPassword, foreign},
        {"parameters", flipped(10), kPassword, foreign},
        {"salt", flipped(19), kPassword, refused},
        {"nonce", flipped(35), kPassword, refused},
        {"first ciphertext byte", flipped(47), kPassword, refused},
        {"last ciphertext byte", flipped(n - 17), kPassword, refused},
        {"tag", flipped(n - 1), kPassword, refused},
        {"cut to 0", good.first(0), kPassword, foreign},
        {"cut to 8", good.first(8), kPassword, foreign},
        {"cut to n-1", good.first(n - 1), kPassword, refused},
        {"a byte appended", good + 'x', kPassword, refused},
        {"a renamed text file", "# Notes\n\nNot settings at all.\n", kPassword, foreign},
        {"sealed the earlier way", *oldStyle, kPassword, foreign},
        {"parameters above the cap", aboveCap, kPassword, foreign},
    };

    Profile target(dir.filePath("target"));
    // The target is filled too, so the comparison covers existing services and secrets that an
    // import could damage, not just empty lists.
    fill(target);
    // Taken once and compared after each case, so a small change in one case would also show in
    // those that follow.
    const QStringList before = target.snapshot(*keychain);
    for (const Case &c : cases) {
        const QString path = file("case.veltoSettingData");
        ASSERT_TRUE(Files::writeAtomically(path, c.bytes));
        const auto result = target.transfer->importAllSettingFromFile(path, c.password);
        EXPECT_EQ(result.error, c.message) << c.what;
        EXPECT_FALSE(target.transfer->hasPendingSettings()) << c.what;
        EXPECT_EQ(target.snapshot(*keychain), before) << c.what;
    }
}

// The files here open with the right password but hold wrong content. A wrong structure must
// refuse the whole file, while a single bad value costs only that entry and is counted in skipped.
TEST_F(SettingsTransferTest, SealedButWrongInsideRefusesTheWholeFileOrSkipsOnlyTheBadEntry)
{
    Profile target(dir.filePath("target"));
    fill(target);
    const QStringList before = target.snapshot(*keychain);

    // Refused whole: a root that is no list, a record of a class the file may not hold.
    writeSealed(file(), QVariantMap{{"setting", QVariantMap{{"editorLineSpacing", 9}}}});
    EXPECT_EQ(target.transfer->importAllSettingFromFile(file(), kPassword).error, SettingsTransfer::notASettingsFileText());
    auto stranger = std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(dir.filePath("folders/drafts")));
    // The first element is valid on its own. That it does not become pending shows that the whole
    // list is checked before any part of it is taken over.
    writeSealed(file(), QVariantList{QVariantMap{{"setting", QVariantMap{{"editorLineSpacing", 9}}}},
                                     velto::platform::archivedRecordValue(stranger)});
    EXPECT_EQ(target.transfer->importAllSettingFromFile(file(), kPassword).error, SettingsTransfer::notASettingsFileText());
    EXPECT_FALSE(target.transfer->hasPendingSettings());
    EXPECT_EQ(target.snapshot(*keychain), before);

    // Skipped alone: each bad entry; the good ones apply.
    QDir().mkpath(dir.filePath("site-full/old"));
    QDir().mkpath(dir.filePath("site-empty"));
    // One settings dictionary with the outcome expected from it. The pending map is compared as a
    // whole, so a key that slipped through fails the row as surely as a missing one.
    struct Entry
    {
        const char *what;
        QVariantMap dic;
        QVariantMap expectedPending;
        int externals;
        // Counts single values, not groups: of the three settings in the first row two have the
        // wrong type, so 2 are skipped and one is pending. In the last row the missing folder and
        // the relative path are skipped, and only drafts is added.
        int skipped;
    } entries[] = {
        {"a listed key of the wrong kind",
         {{"setting", QVariantMap{{"editorV4ThemeName", 5}, {"isEnableMath", "yes"}, {"editorLineSpacing", 9}}}},
         {{"editorLineSpacing", 9}}, 0, 2},
        {"a shortcut of the wrong shape",
         {{"setting", QVariantMap{{"libraryQuickSearch", QVariantMap{{"keyCode", "k"}}}, {"editorLineSpacing", 9}}}},
         {{"editorLineSpacing", 9}}, 0, 1},
        {"an unknown key",
         {{"setting", QVariantMap{{"isLibraryStoreIniCloud", true}, {"editorLineSpacing", 9}}}},
         {{"editorLineSpacing", 9}}, 0, 1},
        {"siteURL at a non-empty folder",
         {{"setting", QVariantMap{{"editorLineSpacing", 9}}}, {"siteURL", dir.filePath("site-full").toUtf8()}},
         {{"editorLineSpacing", 9}}, 0, 1},
        {"siteURL at an empty folder",
         {{"siteURL", dir.filePath("site-empty").toUtf8()}},
         {{"bookmarkForMainLibraryBuildSiteURL", dir.filePath("site-empty").toUtf8()}}, 0, 0},
        {"a missing external folder",
         {{"external", QVariantList{dir.filePath("folders/gone").toUtf8(), QByteArray("relative/path"),
                                    dir.filePath("folders/drafts").toUtf8()}}},
         {}, 1, 2},
    };
    for (const Entry &e : entries) {
        // A new profile in a randomly named folder for each row keeps pending settings and
        // external folders of earlier rows out of the counts.
        Profile profile(dir.filePath(QStringLiteral("entry-%1").arg(Uuid::randomString())));
        writeSealed(file(), QVariantList{e.dic});
        const auto result = profile.transfer->importAllSettingFromFile(file(), kPassword);
        ASSERT_TRUE(result.ok()) << e.what << result.error.toStdString();
        EXPECT_EQ(profile.transfer->pendingSettings(), e.expectedPending) << e.what;
        EXPECT_EQ(result.externals, e.externals) << e.what;
        EXPECT_EQ(int(profile.externals.items().size()), e.externals) << e.what;
        EXPECT_EQ(int(result.skipped.size()), e.skipped) << e.what << result.skipped.join("; ").toStdString();
    }
}

// Covers the two directions in which the keychain can refuse: a denied read must stop the export
// before a file is left behind, and a denied write must stop the import before lists, folders or
// pending settings change.
TEST_F(SettingsTransferTest, KeychainFailuresLeaveNoFileAndImportNothing)
{
    Profile source(dir.filePath("source"));
    fill(source);
    // A denied read is not the same as an absent entry: Ghost has no secret and is still exported,
    // but here the export has to fail.
    keychain->failReads = true;
    const auto exported = source.transfer->exportAllSettingToFile(file(), kPassword);
    EXPECT_FALSE(exported.ok());
    EXPECT_FALSE(QFile::exists(file()));

    keychain->failReads = false;
    ASSERT_TRUE(source.transfer->exportAllSettingToFile(file(), kPassword).ok());
    Profile target(dir.filePath("target"));
    // Source and target share this keychain, so the dump already holds the source's secrets. The
    // check is that nothing is added to them, not that the keychain is empty.
    const QStringList before = target.snapshot(*keychain);
    keychain->failWrites = true;
    const auto imported = target.transfer->importAllSettingFromFile(file(), kPassword);
    EXPECT_TRUE(imported.error.contains("keychain")) << imported.error.toStdString();
    EXPECT_TRUE(imported.error.endsWith("Nothing was changed."));
    EXPECT_EQ(target.snapshot(*keychain), before);
    // The snapshot reads files only, so the list in memory is checked separately.
    EXPECT_TRUE(target.publishing.services().isEmpty());
    EXPECT_FALSE(target.transfer->hasPendingSettings());
}

// Goes through the menu actions with a real password dialog, typed into by the test, while file
// choice and messages are replaced by callbacks. The actions finish later than they return, so
// results are awaited with the event loop running.
TEST_F(SettingsTransferTest, PasswordDialogAndMenuActionsWriteAndReadTheFileOffTheMainThread)
{
    Profile source(dir.filePath("source"));
    fill(source);
    struct Typing
    {
        QString first, second;
        bool cancel = false;
    };
    // The callbacks capture this by reference, so assigning a new value changes what the next
    // dialog is given.
    Typing typing;
    QString shownError, shownSuccess;
    // Rises by one when work begins and falls by one when it ends; 0 means that each start had its
    // end.
    int busy = 0;
    SettingsTransfer::Panels panels;
    panels.chooseExportFile = [&] { return dir.filePath("menu"); }; // the suffix is added
    panels.chooseImportFile = [&] { return dir.filePath("menu.veltoSettingData"); };
    // Shows the dialog without exec() and sends it key events, which are handled at once. Input
    // the dialog rejects leaves its result short of Accepted, and that is passed on as nullopt,
    // just like a cancel.
    panels.askPassword = [&](bool forExport) -> std::optional<QString> {
        SettingsPasswordDialog dialog(forExport ? SettingsPasswordDialog::Export : SettingsPasswordDialog::Import);
        dialog.show();
        QTest::keyClicks(dialog.passwordField(), typing.first);
        // The second field is typed into only when the dialog has one, so the import cases below
        // can leave the second text unset.
        if (dialog.confirmField())
            QTest::keyClicks(dialog.confirmField(), typing.second);
        if (typing.cancel)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::keyClick(dialog.passwordField(), Qt::Key_Return);
        if (dialog.result() != QDialog::Accepted)
            return std::nullopt;
        EXPECT_TRUE(dialog.passwordField()->text().isEmpty()); // not kept in the fields
        return dialog.password();
    };
    panels.showError = [&](const QString &message) { shownError = message; };
    panels.showImportSuccess = [&](const QString &message) { shownSuccess = message; };
    panels.setBusy = [&](bool on) { busy += on ? 1 : -1; };
    source.remake(panels);
    const QString written = dir.filePath("menu.veltoSettingData");

    // Two texts that differ, a pair that is too short, and a valid pair ended with Escape, so in
    // the third case only the cancel can prevent the export.
    for (const Typing &refused : {Typing{"long enough 1", "long enough 2"}, Typing{"short", "short"},
                                  Typing{"long enough", "long enough", true}}) {
        typing = refused;
        source.transfer->exportAllSettingAction();
        // Gives an export started by mistake some time to write its file before its absence is
        // checked.
        QTest::qWait(50);
        EXPECT_FALSE(QFile::exists(written)) << refused.first.toStdString();
    }
    typing = {kPassword, kPassword};
    source.transfer->exportAllSettingAction();
    // The file can appear before the action has finished, so the wait is also for busy to return
    // to 0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(written) && busy == 0; }, 20000));
    EXPECT_TRUE(shownError.isEmpty()) << shownError.toStdString();

    typing = {"not the password", {}};
    source.transfer->importAllSettingAction();
    // No error had been shown up to this point, so the first text to arrive belongs to this
    // attempt.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownError.isEmpty(); }, 20000));
    EXPECT_EQ(shownError, SettingsTransfer::wrongPasswordText());
    typing = {kPassword, {}};
    source.transfer->importAllSettingAction();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownSuccess.isEmpty(); }, 20000));
    EXPECT_TRUE(source.transfer->hasPendingSettings());
    EXPECT_EQ(busy, 0);
}
