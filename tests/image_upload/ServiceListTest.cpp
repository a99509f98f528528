// The service records and their list file, with secrets in an in-memory keychain.

#include "image_upload/ImagesUploadServicesProvider.h"
#include "image_upload/records/QMRImagesUploadServiceManager.h"

#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using velto::platform::Keychain;
using velto::platform::KeychainResult;
using Item = QMRImagesUploadServiceItem;

namespace {

// A keyring that reads but refuses every write.
class RefusingKeychain : public velto::platform::MemoryKeychain
{
public:
    // Just the write is replaced. Reads still go to the inherited memory store, which starts
    // empty.
    KeychainResult writePassword(const QString &, const QString &, const QString &) override
    {
        return KeychainResult::failure(KeychainResult::Error::AccessDenied, QStringLiteral("locked"));
    }
};

// Whether the bytes hold the text as UTF-8 or as UTF-16 in either byte order.
bool holdsText(const QByteArray &bytes, const QString &text)
{
    // The archive's text encoding is left open, so both UTF-16 byte orders are built by hand: "A"
    // gives 41 00 in little and 00 41 in big.
    QByteArray little, big;
    for (QChar c : text) {
        little += char(c.unicode() & 0xff);
        little += char(c.unicode() >> 8);
        big += char(c.unicode() >> 8);
        big += char(c.unicode() & 0xff);
    }
    return bytes.contains(text.toUtf8()) || bytes.contains(little) || bytes.contains(big);
}

// Gives each test a fresh memory keychain, its own temporary folder and a record of who posted the
// change notice. A second manager on the same folder stands in for a restart of the program.
class ServiceList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The backend is global, so it is replaced before a test creates a manager; otherwise
        // secrets of the previous test would still be found.
        Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
        ASSERT_TRUE(dir.isValid());
        token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            QMRImagesUploadServiceManager::kQMRImagesUploadServiceManagerServicesDidChanged, nullptr,
            [this](const velto::platform::Notification &notification) { senders.append(notification.sender); });
    }
    // The observer captures this fixture while the center is shared, so it must be removed before
    // the fixture is destroyed.
    void TearDown() override { velto::platform::NotificationCenter::defaultCenter().removeObserver(token); }

    // A missing file also gives empty bytes, and those hold no text at all, so a "no secret" check
    // needs a separate check that the file has content.
    QByteArray fileBytes() const
    {
        QFile file(QDir(dir.path()).filePath(QMRImagesUploadServiceManager::kServicesFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Builds a record whose secret sits where its type keeps it. Most types use the service value;
    // a custom service has it in a header row and, with "-form" appended, in a form row.
    static QMRImagesUploadServiceItemPtr record(quint64 type, const QString &name, const QString &secret)
    {
        auto item = std::make_shared<Item>();
        item->setServiceType(type);
        item->setName(name);
        item->setServiceKey(QStringLiteral("key-id"));
        item->setServiceValue(secret);
        if (type == Item::Custom) {
            item->setHeaderData({{QStringLiteral("X-Api-Key"), secret}});
            item->setFormData({{QStringLiteral("token"), secret + QStringLiteral("-form")}});
            item->setServiceValue(QString());
        }
        return item;
    }

    QTemporaryDir dir;
    velto::platform::NotificationCenter::Token token = 0;
    // Plain addresses, compared for identity; the size of the list is the number of notices so
    // far.
    QList<const void *> senders;
};

} // namespace

// The add itself saves: a second manager finds both the name and the secret without a call to
// saveServices().
TEST_F(ServiceList, AddCreatesTheFileAndPostsOnce)
{
    QMRImagesUploadServiceManager manager(dir.path());
    EXPECT_TRUE(manager.services().isEmpty());
    EXPECT_TRUE(manager.addServiceItem(record(Item::AmazonS3, "s3", "SECRET-S3")).ok());
    // Compares the whole list, so a second notice or one from another sender would fail.
    EXPECT_EQ(senders, QList<const void *>{&manager});
    QMRImagesUploadServiceManager reread(dir.path());
    ASSERT_EQ(reread.services().size(), 1);
    EXPECT_EQ(reread.services().first()->name(), QStringLiteral("s3"));
    EXPECT_EQ(reread.services().first()->serviceValue(), QStringLiteral("SECRET-S3"));
}

// With an empty folder path the list works in memory alone. The add reports success, but it writes
// no secret to the keychain and posts no notice.
TEST_F(ServiceList, NoDataFolderMeansNoFileAndNoNotice)
{
    QMRImagesUploadServiceManager manager{QString()};
    EXPECT_TRUE(manager.addServiceItem(record(Item::Qiniu, "q", "SECRET")).ok());
    // Fetching with no file behind the list must leave the added record in place.
    manager.fetchServices();
    EXPECT_EQ(manager.services().size(), 1);
    EXPECT_TRUE(senders.isEmpty());
    EXPECT_FALSE(Keychain::password(Item::kKeychainService, manager.services().first()->keychainAccount()).ok());
}

// Removing compares the objects, not their contents, and takes the keychain item away together
// with the record.
TEST_F(ServiceList, RemovalIsByIdentityAndDropsTheSecret)
{
    QMRImagesUploadServiceManager manager(dir.path());
    auto item = record(Item::TencentCOS, "cos", "SECRET-COS");
    manager.addServiceItem(item);
    const QString account = item->keychainAccount();
    ASSERT_TRUE(Keychain::password(Item::kKeychainService, account).ok());

    // The copy has equal fields but is another object, so the list keeps its record. The notice is
    // posted all the same, which makes two with the one from the add.
    manager.removeServiceItem(item->copy());
    EXPECT_EQ(manager.services().size(), 1);
    EXPECT_EQ(senders.size(), 2);
    manager.removeServiceItem(item);
    EXPECT_TRUE(manager.services().isEmpty());
    EXPECT_EQ(senders.size(), 3);
    // The error is checked as well, since a failed read for another reason would also give no
    // password.
    EXPECT_EQ(Keychain::password(Item::kKeychainService, account).error, KeychainResult::Error::NotFound);
}

// Adds one record for each type number from Custom to AzureBlob, searches the file for their
// secrets and then reads them back through a second manager.
TEST_F(ServiceList, FileHoldsNoSecretAndSecretsComeBack)
{
    QMRImagesUploadServiceManager manager(dir.path());
    QStringList secrets;
    // Secrets are appended in the same order as the records, so secrets.at(i) belongs to entry i
    // of the list read back.
    for (quint64 type = Item::Custom; type <= Item::AzureBlob; ++type) {
        const QString secret = QStringLiteral("SECRET-%1-VALUE").arg(type);
        secrets.append(secret);
        manager.addServiceItem(record(type, QStringLiteral("svc"), secret));
    }
    // Two services of one type and name keep their own secrets.
    manager.addServiceItem(record(Item::AmazonS3, QStringLiteral("svc"), QStringLiteral("SECRET-OTHER-S3")));
    secrets.append(QStringLiteral("SECRET-OTHER-S3"));

    const QByteArray bytes = fileBytes();
    // Without this check an absent file would pass the search below.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(holdsText(bytes, QStringLiteral("X-Api-Key"))); // the row names stay
    for (const QString &secret : secrets) {
        // The form secret begins with the plain one, so this search covers both rows of the custom
        // service.
        EXPECT_FALSE(holdsText(bytes, secret)) << secret.toStdString();
    }

    QMRImagesUploadServiceManager reread(dir.path());
    const auto list = reread.services();
    ASSERT_EQ(list.size(), secrets.size());
    // Custom comes first in the list, and the last element of a row is its value.
    EXPECT_EQ(list.first()->headerData().first().last(), secrets.first());
    EXPECT_EQ(list.first()->formData().first().last(), secrets.first() + QStringLiteral("-form"));
    // Starts at 1 because entry 0 is the custom service, whose service value was cleared.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_EQ(list.at(i)->serviceValue(), secrets.at(i));
}

// Follows one secret from the list file into the keychain: a refusing keyring must not lose it,
// and a working one must take it out of the file.
TEST_F(ServiceList, LegacySecretMovesOnTheNextSave)
{
    // An older list file that still holds the secret, and no keychain account.
    auto legacy = record(Item::AliyunOSS, "oss", "LEGACY-SECRET");
    const QString path = QDir(dir.path()).filePath(QStringLiteral("imagesUploadService.data"));
    // Written straight through the archive and not by a manager, so the secret stays in the file
    // and the keychain knows nothing of it.
    ASSERT_TRUE(velto::platform::SecureArchive::writeToFile(QVariantList{velto::platform::archivedRecordValue(legacy)}, path).ok());

    // A failing keyring leaves the secret where it was.
    Keychain::setBackend(std::make_shared<RefusingKeychain>());
    {
        QMRImagesUploadServiceManager manager(dir.path());
        ASSERT_EQ(manager.services().size(), 1);
        EXPECT_EQ(manager.services().first()->serviceValue(), QStringLiteral("LEGACY-SECRET"));
        // The save reports failure and names the service concerned, yet the notice is still posted
        // and the file keeps the secret.
        const auto saved = manager.saveServices();
        EXPECT_FALSE(saved.ok());
        EXPECT_TRUE(saved.error().contains(QStringLiteral("oss")));
        EXPECT_EQ(senders.size(), 1);
        EXPECT_TRUE(holdsText(fileBytes(), "LEGACY-SECRET"));
        // A new manager shows that the secret can still be read after the failed save, not just
        // that its bytes are there.
        QMRImagesUploadServiceManager again(dir.path());
        EXPECT_EQ(again.services().first()->serviceValue(), QStringLiteral("LEGACY-SECRET"));
    }
    // The memory store starts empty, so the value read next must come from the file.
    Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
    QMRImagesUploadServiceManager manager(dir.path());
    EXPECT_EQ(manager.services().first()->serviceValue(), QStringLiteral("LEGACY-SECRET"));
    EXPECT_TRUE(manager.saveServices().ok());
    EXPECT_FALSE(holdsText(fileBytes(), "LEGACY-SECRET"));
    // The file no longer holds the secret at this point, so this manager has to get it from the
    // keychain.
    QMRImagesUploadServiceManager reread(dir.path());
    EXPECT_EQ(reread.services().first()->serviceValue(), QStringLiteral("LEGACY-SECRET"));
}

// The counterpart to the legacy case: a secret that was not in the file before is not written
// there when the keyring refuses it. The record keeps it in memory, and the notice is still posted
// once.
TEST_F(ServiceList, RefusedNewSecretStaysInMemoryOnly)
{
    Keychain::setBackend(std::make_shared<RefusingKeychain>());
    QMRImagesUploadServiceManager manager(dir.path());
    auto item = record(Item::AzureBlob, "az", "NEW-SECRET");
    const auto saved = manager.addServiceItem(item);
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(item->serviceValue(), QStringLiteral("NEW-SECRET"));
    EXPECT_FALSE(holdsText(fileBytes(), "NEW-SECRET"));
    EXPECT_EQ(senders.size(), 1);
}

// Changing a copy, its extra values included, must leave the original alone; the rest pins the
// record's keys and the hash.
TEST_F(ServiceList, RecordsAreValuesAndHashes)
{
    auto item = record(Item::Qiniu, "q", "s");
    item->setExtValue(Item::kImgSaveKey, QStringLiteral("{filename}"));
    auto copy = item->copy();
    copy->setName(QStringLiteral("other"));
    copy->setExtValue(Item::kImgSaveKey, QStringLiteral("changed"));
    EXPECT_EQ(item->name(), QStringLiteral("q"));
    EXPECT_EQ(item->extString(Item::kImgSaveKey), QStringLiteral("{filename}"));
    // Pins the number of keys, so adding or dropping one must be done here too.
    EXPECT_EQ(Item::mutableKeys().size(), 11);
    EXPECT_EQ(item->itemKey(), QStringLiteral("q-"));

    // OAuth services hash by their profile URL, the others by name.
    auto google1 = record(Item::GooglePhotos, "one", "uuid-1");
    // Name and service value differ from the first record on purpose, so the equal hashes below
    // can come from the shared profile URL.
    auto google2 = record(Item::GooglePhotos, "two", "uuid-2");
    google1->setApiURL(QStringLiteral("https://profile/1"));
    google2->setApiURL(QStringLiteral("https://profile/1"));
    EXPECT_EQ(QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*google1),
              QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*google2));
    // The same type with two names must give two hashes.
    EXPECT_NE(QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*record(Item::AmazonS3, "a", "")),
              QMRImagesUploadServiceManager::imagesUploadServiceHashWithServiceItem(*record(Item::AmazonS3, "b", "")));
}

// A copy must not go on using the original's keychain account, or saving "SECOND" would replace
// "FIRST" for both records.
TEST_F(ServiceList, CopiesAddedToTheListGetTheirOwnKeychainItem)
{
    QMRImagesUploadServiceManager manager(dir.path());
    auto item = record(Item::AmazonS3, "s3", "FIRST");
    manager.addServiceItem(item);
    auto copy = item->copy();
    copy->setServiceValue(QStringLiteral("SECOND"));
    manager.addServiceItem(copy);
    EXPECT_NE(copy->keychainAccount(), item->keychainAccount());
    // Reading the list again shows that the two secrets are separate in the keychain, not just in
    // the objects in memory.
    QMRImagesUploadServiceManager reread(dir.path());
    EXPECT_EQ(reread.services().at(0)->serviceValue(), QStringLiteral("FIRST"));
    EXPECT_EQ(reread.services().at(1)->serviceValue(), QStringLiteral("SECOND"));
}

// Runs the provider over a real manager: adding, the title, the secret in both directions and the
// choice of an uploader.
TEST_F(ServiceList, ProviderServesThePublishingSide)
{
    auto manager = std::make_shared<QMRImagesUploadServiceManager>(dir.path());
    ImagesUploadServicesProvider provider(manager);
    auto item = record(Item::UPYun, "up", "UP-SECRET");
    EXPECT_TRUE(provider.addServiceItem(item).ok());
    EXPECT_EQ(provider.services().size(), 1);
    // The title is the type's name with the record's own name in brackets.
    EXPECT_EQ(provider.titleOfServiceItem(item), QStringLiteral("UPYun (up)"));
    EXPECT_EQ(provider.secretOfServiceItem(item), QStringLiteral("UP-SECRET"));
    // For this type the new secret goes into the record itself, as the next line shows.
    EXPECT_TRUE(provider.setSecretOfServiceItem(item, QStringLiteral("NEW")));
    EXPECT_EQ(item->serviceValue(), QStringLiteral("NEW"));
    EXPECT_TRUE(provider.uploaderForServiceItem(item));
    // No uploader is registered for type 199, so the result is null and callers must test for it.
    auto unserved = record(199, "x", "");
    EXPECT_FALSE(provider.uploaderForServiceItem(unserved));

    // For Imgur the service value is not the secret but the name of the keychain account that
    // holds it. Setting "TOKEN" therefore stores it under "imgur-account", even though this record
    // was not added to the list.
    auto imgur = record(Item::Imgur, "me", QStringLiteral("imgur-account"));
    EXPECT_TRUE(provider.setSecretOfServiceItem(imgur, QStringLiteral("TOKEN")));
    EXPECT_EQ(Keychain::password(Item::kKeychainService, QStringLiteral("imgur-account")).secret, QStringLiteral("TOKEN"));
}

// Two Imgur records name the same keychain account, so the token may go when the second is removed
// and not before.
TEST_F(ServiceList, ProviderRemovalDropsASignInTokenOnlyWhenNoOtherRecordUsesIt)
{
    auto manager = std::make_shared<QMRImagesUploadServiceManager>(dir.path());
    ImagesUploadServicesProvider provider(manager);
    // An import can list two records of one account.
    auto first = record(Item::Imgur, "me", QStringLiteral("imgur-account"));
    auto second = record(Item::Imgur, "me again", QStringLiteral("imgur-account"));
    auto s3 = record(Item::AmazonS3, "s3", "SECRET-S3");
    provider.addServiceItem(first);
    provider.addServiceItem(second);
    provider.addServiceItem(s3);
    // Puts the token in directly, as a finished sign-in would leave it; the records just carry the
    // account name.
    Keychain::setPassword(Item::kKeychainService, QStringLiteral("imgur-account"), QStringLiteral("TOKEN"));
    // Taken before the removal, so that the account can still be looked up afterwards.
    const QString s3Account = s3->keychainAccount();

    EXPECT_TRUE(provider.removeServiceItem(first).ok());
    EXPECT_EQ(provider.services().size(), 2);
    // The second record still points to "imgur-account", so its token must have survived the first
    // removal.
    EXPECT_EQ(provider.secretOfServiceItem(second), QStringLiteral("TOKEN"));
    EXPECT_TRUE(provider.removeServiceItem(second).ok());
    EXPECT_FALSE(Keychain::password(Item::kKeychainService, QStringLiteral("imgur-account")).ok());
    // A type with its own keychain item loses it, not an item named by its secret.
    EXPECT_TRUE(provider.removeServiceItem(s3).ok());
    EXPECT_TRUE(provider.services().isEmpty());
    EXPECT_FALSE(Keychain::password(Item::kKeychainService, s3Account).ok());
    // A new manager reads the file, which shows that the removals were saved and not just made in
    // memory.
    EXPECT_EQ(QMRImagesUploadServiceManager(dir.path()).services().size(), 0);
}
