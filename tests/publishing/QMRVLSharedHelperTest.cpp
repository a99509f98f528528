/*
 * Runs publishing services and image-upload services through a passphrase-sealed file: out of one
 * pair of lists, into another, and checks what arrives, what is skipped and why. A manager keeps
 * its list in a folder, so the tests give source and target separate folders under one temporary
 * directory. Secrets sit in the keychain under a service and an account, and that backend is set
 * for the whole process, so replacing it after the export plays the part of a second machine. The
 * import result sorts records into added, present, refused, failed and invalid, and the tests
 * check these against the resulting lists and keychain.
 */
#include "FakeImageUploadServicesSupport.h"
#include "ServiceListSupport.h"

#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/transfer/QMRVLSharedHelper.h"

#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/PassphraseSealedFile.h"
#include "platform/SecureArchive.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velto::platform::ArchivableRecordPtr;
using velto::platform::Keychain;
using velto::platform::KeychainResult;
using velto::platform::MemoryKeychain;
using velto::platform::Uuid;
using velto::test::FakeImageUploadServices;

using velto::test::serviceNames;

namespace {

// Publishing secrets and image-upload secrets are kept under different keychain services, so a
// lookup has to name the right one as well as the account.
const QString kPublishing = QMRPublishingServiceItem::kKeychainService;
const QString kUpload = QMRVLSharedHelper::kImagesUploadKeychainService;
const QString kPassphrase = QStringLiteral("move my services");

// A keychain that refuses to store under the accounts it is told.
class RefusingKeychain : public MemoryKeychain
{
public:
    // Compared by account alone, whatever the keychain service, so one set can hold a publishing
    // account and an upload account together. While it is empty, the class stores like a plain
    // MemoryKeychain.
    QSet<QString> refusedAccounts;

    KeychainResult writePassword(const QString &service, const QString &account, const QString &password) override
    {
        // The check comes before the base class is called, so a refused secret is not stored at
        // all and a later read finds nothing.
        if (refusedAccounts.contains(account))
            return KeychainResult::failure(KeychainResult::Error::AccessDenied, "locked");
        return MemoryKeychain::writePassword(service, account, password);
    }
};

// Builds a publishing record. The serviceValue doubles as the keychain account of the secret, and
// records without one leave it empty. The https address matters: the import turns away records
// whose URL has a scheme such as javascript or file, so a helper without it could make unrelated
// tests fail.
QMRPublishingServiceItemPtr service(quint64 type, const QString &name, const QString &serviceValue = {},
                                    const QString &serviceKey = {})
{
    auto item = std::make_shared<QMRPublishingServiceItem>();
    item->setServiceType(type);
    item->setName(name);
    item->setServiceValue(serviceValue);
    item->setServiceKey(serviceKey);
    item->setUrl("https://blog.example/" + name);
    return item;
}

// Turns a failed read into a visible marker, so one string comparison can tell a missing secret
// from a stored one, even an empty one.
QString secretOf(const QString &keychainService, const QString &account)
{
    const KeychainResult read = Keychain::password(keychainService, account);
    return read.ok() ? read.secret : QStringLiteral("<none>");
}

class TransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The backend is static, so secrets written by an earlier test would still be readable
        // here without a fresh keychain.
        keychain = std::make_shared<RefusingKeychain>();
        Keychain::setBackend(keychain);
    }

    QString filePath(const QString &name = "services.veltoPublishData") const { return QDir(dir.path()).filePath(name); }
    QUrl fileUrl(const QString &name = "services.veltoPublishData") const { return QUrl::fromLocalFile(filePath(name)); }

    // A machine with one service of each kind that matters and their secrets.
    void fillSource(QMRPublishingServiceManager &publish, FakeImageUploadServices &upload)
    {
        // The accounts are random, so they are kept in the fixture for the lookups after the
        // import. The lists end up with five publishing and two upload services, three of them
        // with a secret. Those secrets go to whichever backend is current, so call this, and
        // export, before switching keychains.
        medium = Uuid::randomString();
        ghost = Uuid::randomString();
        imgur = Uuid::randomString();
        // The script has a serviceKey but no serviceValue, which is why an import cannot recognise
        // it as already there.
        auto script = service(QMRPublishingServiceItem::RunScript, "Deploy", {}, Uuid::randomString());
        script->setExString1("#!/bin/sh\nrsync -a \"$1\" host:\n");
        publish.setServices({service(QMRPublishingServiceItem::Medium, "Medium", medium),
                             service(QMRPublishingServiceItem::Ghost, "Ghost", ghost),
                             service(QMRPublishingServiceItem::Evernote, "Evernote"),
                             service(QMRPublishingServiceItem::WizNote, "Wiz", {}, "post@wiz.example"), script});
        // Written straight to the keychain, not into the records, so the export has to fetch the
        // secrets itself for them to reach the file.
        Keychain::setPassword(kPublishing, medium, "medium-token");
        Keychain::setPassword(kPublishing, ghost, "ghost-key");
        // Imgur has a key and a secret, while Custom has an empty key and is described by its API
        // fields. The "keep" entry is there to show that unrelated extData survives the trip.
        upload.list = {FakeImageUploadServices::item(201, "Imgur", imgur),
                       FakeImageUploadServices::item(202, "Custom", "", {{"apiURL", "https://up.example/api"},
                                                                          {"fileDataName", "file"},
                                                                          {"responseURLPath", "data.url"},
                                                                          {"extData", QVariantMap{{"keep", 1}}}})};
        Keychain::setPassword(kUpload, imgur, "imgur-token");
    }

    QTemporaryDir dir;
    std::shared_ptr<RefusingKeychain> keychain;
    QString medium, ghost, imgur;
};

} // namespace

TEST_F(TransferTest, SecretsTravelInTheSealedFileAndComeBackIntoTheKeychain)
{
    QMRPublishingServiceManager source(dir.filePath("source"));
    FakeImageUploadServices sourceUploads;
    fillSource(source, sourceUploads);
    const auto exported =
        QMRVLSharedHelper::shared().exportServicesWithSaveURL(fileUrl(), source, &sourceUploads, kPassphrase);
    ASSERT_TRUE(exported.ok()) << exported.error.toStdString();
    // Five publishing services and two upload services make 7, so Evernote is written to the file
    // even though the import will not add it.
    EXPECT_EQ(exported.exported, 7);

    // The stored records never held a secret, and the file shows none in the clear.
    for (const auto &item : source.services())
        EXPECT_TRUE(item->exString2().isEmpty());
    // For an upload record, the travelling secret has its place inside extData under this exact
    // key, as exString2 has for a publishing record. Both must stay out of the live lists during
    // an export.
    for (const auto &item : sourceUploads.list)
        EXPECT_FALSE(item->archiveFields().value("extData").toMap().contains("savedSecrectKeyVal"));
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray sealed = file.readAll();
    EXPECT_TRUE(sealed.startsWith("VELTOPUB"));
    // "Medium" is a service name and not a secret. Its absence shows that whole records are
    // sealed, not just the tokens.
    for (const char *secret : {"medium-token", "ghost-key", "imgur-token", "Medium"})
        EXPECT_FALSE(sealed.contains(secret)) << secret;

    // Another machine: an empty keychain and empty lists.
    Keychain::setBackend(std::make_shared<MemoryKeychain>());
    QMRPublishingServiceManager target(dir.filePath("target"));
    FakeImageUploadServices targetUploads;
    QStringList shownScripts;
    // The callback is asked about run-script records and its answer decides whether they are
    // added. Collecting exString1 proves that it is shown the full script text before that.
    const auto imported = QMRVLSharedHelper::shared().importServicesWithURL(
        fileUrl(), target, &targetUploads, kPassphrase, [&](const QMRPublishingServiceItem &item) {
            shownScripts << item.exString1();
            return true;
        });
    ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
    // Of the 7 records, Evernote is counted as present, leaving four publishing and two upload
    // services: 4 + 2 = 6.
    EXPECT_EQ(imported.added, 6);
    EXPECT_EQ(imported.present, 1); // Evernote never travels
    EXPECT_EQ(serviceNames(target.services()), QStringList({"Medium", "Ghost", "Wiz", "Deploy"}));
    EXPECT_EQ(shownScripts, QStringList({"#!/bin/sh\nrsync -a \"$1\" host:\n"}));
    EXPECT_EQ(secretOf(kPublishing, medium), "medium-token");
    EXPECT_EQ(secretOf(kPublishing, ghost), "ghost-key");
    EXPECT_EQ(secretOf(kUpload, imgur), "imgur-token");
    // The secret travels in exString2 and must be cleared once it is in the keychain, or it would
    // be saved with the list.
    for (const auto &item : target.services())
        EXPECT_TRUE(item->exString2().isEmpty());
    ASSERT_EQ(targetUploads.list.size(), 2);
    // Imgur had no extData of its own, so the secret added for the journey was its sole entry and
    // removing it leaves an empty map. Custom keeps its own entry.
    EXPECT_EQ(targetUploads.list[0]->archiveFields().value("extData").toMap(), QVariantMap());
    EXPECT_EQ(targetUploads.list[1]->archiveFields().value("extData").toMap(), QVariantMap({{"keep", 1}}));
    // A second manager on the same folder has to read the list from disk, so this shows that the
    // import saved it and did not merely change memory.
    EXPECT_EQ(serviceNames(QMRPublishingServiceManager(dir.filePath("target")).services()), serviceNames(target.services()));
}

TEST_F(TransferTest, DuplicateRulesCompareWithTheListsAsTheyWereBeforeTheImport)
{
    QMRPublishingServiceManager publish(dir.filePath("lists"));
    FakeImageUploadServices uploads;
    fillSource(publish, uploads);
    ASSERT_TRUE(QMRVLSharedHelper::shared().exportServicesWithSaveURL(fileUrl(), publish, &uploads, kPassphrase).ok());

    // Importing what was just exported adds only the run-script service, which has no serviceValue.
    const auto again = QMRVLSharedHelper::shared().importServicesWithURL(
        fileUrl(), publish, &uploads, kPassphrase, [](const QMRPublishingServiceItem &) { return true; });
    // The other six are found again: Medium, Ghost and Imgur by account, Evernote by its type, Wiz
    // by name and address, and Custom by its API fields although its key is empty. 1 added + 6
    // present = 7 records.
    EXPECT_EQ(again.added, 1);
    EXPECT_EQ(again.present, 6);
    EXPECT_EQ(serviceNames(publish.services()).count("Deploy"), 2);
    EXPECT_EQ(uploads.list.size(), 2);

    // The rule table, record by record.
    const QString shared = Uuid::randomString();
    const QList<QMRPublishingServiceItemPtr> list{
        service(QMRPublishingServiceItem::Medium, "M", shared),
        service(QMRPublishingServiceItem::WizNote, "Wiz", {}, "post@wiz.example"),
        service(QMRPublishingServiceItem::RunScript, "Script")};
    // An equal serviceValue is enough for a match. Evernote and Yinxiang count as present even
    // though the list holds neither. WizNote goes by name and serviceKey together, so "Wiz 2" with
    // the same address is new. Two empty serviceValues are no match, so the script is new although
    // its type and name are equal.
    struct Case
    {
        const char *what;
        QMRPublishingServiceItemPtr candidate;
        bool present;
    } cases[] = {
        {"same serviceValue, other type and name", service(QMRPublishingServiceItem::Ghost, "G", shared), true},
        {"other serviceValue", service(QMRPublishingServiceItem::Medium, "M", Uuid::randomString()), false},
        {"Evernote", service(QMRPublishingServiceItem::Evernote, "E"), true},
        {"Yinxiang", service(QMRPublishingServiceItem::Yinxiang, "Y"), true},
        {"WizNote, same name and address", service(QMRPublishingServiceItem::WizNote, "Wiz", {}, "post@wiz.example"), true},
        {"WizNote, other name", service(QMRPublishingServiceItem::WizNote, "Wiz 2", {}, "post@wiz.example"), false},
        {"absent serviceValue equals nothing", service(QMRPublishingServiceItem::RunScript, "Script"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QMRVLSharedHelper::isHavePublishServiceItem(*c.candidate, list), c.present) << c.what;

    const QList<ArchivableRecordPtr> uploadList{
        FakeImageUploadServices::item(202, "C", {}, {{"apiURL", "https://a"}, {"fileDataName", "f"}, {"responseURLPath", "p"}}),
        FakeImageUploadServices::item(203, "Q", "key-1")};
    // For type 202 the API fields decide: the candidate's key "x" differs from the empty one in
    // the list, yet it is a duplicate.
    EXPECT_TRUE(QMRVLSharedHelper::isHaveImagesUploadItem(
        uploadList, FakeImageUploadServices::item(202, "C", "x", {{"apiURL", "https://a"}, {"fileDataName", "f"}, {"responseURLPath", "p"}})));
    // One differing field, here apiURL, is enough to make it a new service.
    EXPECT_FALSE(QMRVLSharedHelper::isHaveImagesUploadItem(
        uploadList, FakeImageUploadServices::item(202, "C", "x", {{"apiURL", "https://b"}, {"fileDataName", "f"}, {"responseURLPath", "p"}})));
    // Other types go by key, so "key-1" matches although type and name differ.
    EXPECT_TRUE(QMRVLSharedHelper::isHaveImagesUploadItem(uploadList, FakeImageUploadServices::item(205, "Other", "key-1")));
    // Without a key nothing matches, even though type 203 and the name "Q" are both in the list.
    EXPECT_FALSE(QMRVLSharedHelper::isHaveImagesUploadItem(uploadList, FakeImageUploadServices::item(203, "Q", {})));
}

// Both records are compared with the target list as it was before the import, which is empty.
// Comparing with the growing list would drop "Copy", because it shares its account with "First".
TEST_F(TransferTest, TwoCopiesInOneFileAreBothAdded)
{
    QMRPublishingServiceManager source(dir.filePath("source"));
    const QString account = Uuid::randomString();
    source.setServices({service(QMRPublishingServiceItem::Medium, "First", account),
                        service(QMRPublishingServiceItem::Medium, "Copy", account)});
    // A null upload list is accepted by export and import alike when only publishing services are
    // to be moved. The accounts have no secret in the keychain either, and that does not stop the
    // export.
    ASSERT_TRUE(QMRVLSharedHelper::shared().exportServicesWithSaveURL(fileUrl(), source, nullptr, kPassphrase).ok());
    QMRPublishingServiceManager target(dir.filePath("target"));
    const auto imported =
        QMRVLSharedHelper::shared().importServicesWithURL(fileUrl(), target, nullptr, kPassphrase, nullptr);
    EXPECT_EQ(imported.added, 2);
    EXPECT_EQ(serviceNames(target.services()), QStringList({"First", "Copy"}));
}

TEST_F(TransferTest, ARefusedScriptAndARefusedSecretStayOutAndAreNamed)
{
    QMRPublishingServiceManager source(dir.filePath("source"));
    FakeImageUploadServices uploads;
    fillSource(source, uploads);
    ASSERT_TRUE(QMRVLSharedHelper::shared().exportServicesWithSaveURL(fileUrl(), source, &uploads, kPassphrase).ok());

    // The new keychain starts empty, so the secrets written by fillSource are gone and must come
    // from the file. Ghost is refused under the publishing service and Imgur under the upload
    // service, which covers both kinds of record.
    keychain = std::make_shared<RefusingKeychain>();
    keychain->refusedAccounts = {ghost, imgur};
    Keychain::setBackend(keychain);
    QMRPublishingServiceManager target(dir.filePath("target"));
    FakeImageUploadServices targetUploads;
    const auto imported = QMRVLSharedHelper::shared().importServicesWithURL(
        fileUrl(), target, &targetUploads, kPassphrase, [](const QMRPublishingServiceItem &) { return false; });
    ASSERT_TRUE(imported.ok());
    // "refused" names what the callback turned down, "failed" names what the keychain would not
    // store. A service whose secret cannot be stored is left out altogether and not added without
    // its token.
    EXPECT_EQ(imported.refused, QStringList({"Deploy"}));
    EXPECT_EQ(imported.failed, QStringList({"Ghost", "Imgur"}));
    EXPECT_EQ(serviceNames(target.services()), QStringList({"Medium", "Wiz"}));
    // Custom is the one that stays, since it has no secret to store.
    EXPECT_EQ(targetUploads.list.size(), 1);
    EXPECT_EQ(secretOf(kPublishing, ghost), "<none>");
}

TEST_F(TransferTest, AFileThatCannotBeOpenedChangesNothing)
{
    QMRPublishingServiceManager source(dir.filePath("source"));
    FakeImageUploadServices uploads;
    fillSource(source, uploads);
    ASSERT_TRUE(QMRVLSharedHelper::shared().exportServicesWithSaveURL(fileUrl(), source, &uploads, kPassphrase).ok());
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray sealed = file.readAll();

    // Swapped after the export, so the secrets are in the file but no longer in the keychain.
    // Otherwise the lookup of the Medium token in the loop would find the one fillSource stored.
    Keychain::setBackend(std::make_shared<MemoryKeychain>());
    QByteArray flipped = sealed;
    // XOR with a non-zero mask always changes the byte. Writing through the index detaches the
    // copy, so the intact bytes in sealed remain usable for the other rows.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    // The rows fail at different stages: the first has the right bytes but a passphrase one letter
    // short, the next three have damaged or foreign bytes, the fifth is a valid archive that was
    // never sealed, and the last opens with the right passphrase but holds no archive.
    struct Case
    {
        const char *what;
        QByteArray content;
        QString passphrase;
    } cases[] = {
        {"wrong passphrase", sealed, "move my service"},
        {"flipped byte", flipped, kPassphrase},
        {"cut file", sealed.first(sealed.size() / 2), kPassphrase},
        {"random bytes", QByteArray(300, 'r'), kPassphrase},
        {"a plain archive", *velto::platform::SecureArchive::encode(QVariantList{}), kPassphrase},
        {"sealed, but no list", *velto::platform::PassphraseSealedFile::seal("not an archive", kPassphrase), kPassphrase},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(velto::platform::Files::writeAtomically(filePath("bad.veltoPublishData"), c.content));
        // The rows share this folder. That works because no row may write a services file, and a
        // row that did would show up in the checks below.
        QMRPublishingServiceManager target(dir.filePath("target"));
        FakeImageUploadServices targetUploads;
        const auto imported = QMRVLSharedHelper::shared().importServicesWithURL(
            fileUrl("bad.veltoPublishData"), target, &targetUploads, c.passphrase,
            [](const QMRPublishingServiceItem &) { return true; });
        EXPECT_FALSE(imported.ok()) << c.what;
        EXPECT_EQ(imported.added, 0) << c.what;
        EXPECT_TRUE(target.services().isEmpty()) << c.what;
        EXPECT_TRUE(targetUploads.list.isEmpty()) << c.what;
        // Empty lists alone would not prove that nothing happened: an import could still have
        // saved them unchanged. The save counter and the absent services file rule that out.
        EXPECT_EQ(targetUploads.saves, 0) << c.what;
        EXPECT_FALSE(QFile::exists(target.servicesFilePath())) << c.what;
        EXPECT_EQ(secretOf(kPublishing, medium), "<none>") << c.what;
    }
    // A path without a file is an error too, not an import of zero records.
    const auto missing = QMRVLSharedHelper::shared().importServicesWithURL(fileUrl("none"), source, &uploads,
                                                                          kPassphrase, nullptr);
    EXPECT_FALSE(missing.ok());
}

TEST_F(TransferTest, RecordsWithUnacceptableValuesAreSkippedAndCounted)
{
    // Builds an archived WordPress record from the three fields that the bad rows vary one at a
    // time, so a rejected row has a single cause.
    auto record = [](const QString &serviceValue, const QString &url, const QString &name) {
        auto item = service(QMRPublishingServiceItem::WordPress, name, serviceValue);
        item->setUrl(url);
        return velto::platform::archivedRecordValue(item);
    };
    // The account, name and address are acceptable here, so the type number is the one thing left
    // to reject.
    auto unknownType = service(14, "Fourteen", Uuid::randomString());
    auto secretWithoutAccount = service(QMRPublishingServiceItem::Medium, "NoAccount");
    // A secret in the travelling field without a serviceValue has no keychain account to go to, so
    // the record is invalid.
    secretWithoutAccount->setExString2("token");
    // Eleven entries, and only the first is acceptable. The \x07 escape ends at the N, which is no
    // hex digit, so the name holds one control character. The upload rows fail on an unknown type,
    // on a secret whose account is no UUID, and on an ftp address.
    const QVariantList root{
        record(Uuid::randomString(), "https://fine.example", "Fine"),
        record("../../etc/passwd", "https://x.example", "BadAccount"),
        record(Uuid::randomString(), "javascript:alert(1)", "BadUrl"),
        record(Uuid::randomString(), "file:///etc/passwd", "FileUrl"),
        record(Uuid::randomString(), "https://x.example", "Bell\x07Name"),
        velto::platform::archivedRecordValue(unknownType),
        velto::platform::archivedRecordValue(secretWithoutAccount),
        QVariant("a plain text in the list"),
        velto::platform::archivedRecordValue(FakeImageUploadServices::item(230, "UnknownUpload", "v")),
        velto::platform::archivedRecordValue(FakeImageUploadServices::item(
            201, "SecretBadAccount", "not-a-uuid", {{"extData", QVariantMap{{"savedSecrectKeyVal", "t"}}}})),
        velto::platform::archivedRecordValue(
            FakeImageUploadServices::item(202, "BadApi", "", {{"apiURL", "ftp://up.example"}})),
    };
    FakeImageUploadServices uploads;
    // The file is put together by hand, encoded first and then sealed, which is the order the
    // import has to undo.
    const auto plain = velto::platform::SecureArchive::encode(root);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(velto::platform::Files::writeAtomically(
        filePath(), *velto::platform::PassphraseSealedFile::seal(*plain, kPassphrase)));
    QMRPublishingServiceManager target(dir.filePath("target"));
    const auto imported =
        QMRVLSharedHelper::shared().importServicesWithURL(fileUrl(), target, &uploads, kPassphrase, nullptr);
    // Bad records do not fail the import as a whole. They are counted, and the good one is still
    // added.
    ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
    EXPECT_EQ(imported.added, 1);
    EXPECT_EQ(imported.invalid, 10);
    EXPECT_EQ(serviceNames(target.services()), QStringList({"Fine"}));
    EXPECT_TRUE(uploads.list.isEmpty());
}

TEST_F(TransferTest, ExportNeedsAPassphraseAndAWritablePlace)
{
    QMRPublishingServiceManager source(dir.filePath("source"));
    source.setServices({service(QMRPublishingServiceItem::Medium, "M", Uuid::randomString())});
    // An empty passphrase is refused outright, and the check at the end shows that no file was
    // left at the default path.
    EXPECT_FALSE(QMRVLSharedHelper::shared().exportServicesWithSaveURL(fileUrl(), source, nullptr, "").ok());
    // The folders in this path do not exist and the export reports failure instead of creating
    // them.
    EXPECT_FALSE(QMRVLSharedHelper::shared()
                     .exportServicesWithSaveURL(QUrl::fromLocalFile(dir.filePath("missing/folder/x.veltoPublishData")),
                                                source, nullptr, kPassphrase)
                     .ok());
    EXPECT_FALSE(QFile::exists(filePath()));
}
