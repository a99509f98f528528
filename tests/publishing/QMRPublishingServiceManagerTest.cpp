/*
 * Checks how the service list is loaded, changed, saved and announced. Each test builds a manager
 * on a temporary folder, changes its list, and often opens a second manager on the same folder to
 * see what reached the disk. The fixture notes the sender of every change notification, so a test
 * can tell how many were posted and by whom. Three outcomes are kept apart: saved, failed to save,
 * and no folder to save to.
 */
#include "ServiceListSupport.h"

#include "publishing/services/QMRPublishingServiceManager.h"

#include "platform/ArchiveRegistry.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/SecureArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velto::platform::Files;
using velto::platform::NotificationCenter;
using velto::platform::SecureArchive;

using velto::test::serviceNames;

namespace {

// Each call makes a new object, so two calls with the same arguments give records that are equal
// in content but not in identity.
QMRPublishingServiceItemPtr service(const QString &name, const QString &serviceValue = {})
{
    auto item = std::make_shared<QMRPublishingServiceItem>();
    item->setServiceType(QMRPublishingServiceItem::Medium);
    item->setName(name);
    item->setServiceValue(serviceValue);
    return item;
}

// A record class the service list does not allow.
class ForeignRecord : public velto::platform::ArchivableRecord
{
public:
    QString archiveClassName() const override { return "ForeignRecord"; }
    QVariantMap archiveFields() const override { return {{"x", 1}}; }
    // Can stay empty, because the tests only need this record to be encoded, never read back.
    void restoreArchiveFields(const QVariantMap &) override {}
};

class ServiceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Passes nullptr instead of a manager, since the managers are created later, inside the
        // tests.
        token = NotificationCenter::defaultCenter().addObserver(
            QMRPublishingServiceManager::kQMRPublishingServiceManagerServicesDidChanged, nullptr,
            [this](const velto::platform::Notification &notification) { senders.append(notification.sender); });
    }
    // The callback captures the fixture, while the notification center outlives it. Left
    // registered, it would append to a destroyed list on the next post.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    NotificationCenter::Token token = 0;
    // Holds plain addresses, which are only compared and counted, so they need not outlive their
    // managers.
    QList<const void *> senders;
};

} // namespace

TEST_F(ServiceManagerTest, NoFileGivesAnEmptyListReadOnlyOnce)
{
    QMRPublishingServiceManager manager(dir.path());
    // Must come before the other manager writes: it makes sure this list has been read while the
    // folder is still empty.
    EXPECT_TRUE(manager.services().isEmpty());
    // A file appearing later is not read: the list was read once.
    QMRPublishingServiceManager other(dir.path());
    other.addServiceItem(service("A"));
    EXPECT_TRUE(manager.services().isEmpty());
    // A missing file is a normal start, not a load error.
    EXPECT_TRUE(manager.loadError().isEmpty());
}

TEST_F(ServiceManagerTest, EqualRecordsAreBothKeptInOrderAndSurviveReading)
{
    QMRPublishingServiceManager manager(dir.path());
    auto first = service("Same", "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    auto second = service("Same", "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    EXPECT_TRUE(manager.addServiceItem(first));
    EXPECT_TRUE(manager.addServiceItem(second));
    EXPECT_TRUE(manager.addServiceItem(service("Last")));
    EXPECT_EQ(senders, QList<const void *>({&manager, &manager, &manager}));
    ASSERT_EQ(manager.services().size(), 3);
    // Compares shared pointers, so the manager must hold the very object it was given, not an
    // equal copy.
    EXPECT_EQ(manager.services()[0], first);
    EXPECT_EQ(manager.services()[1], second);

    QMRPublishingServiceManager reader(dir.path());
    EXPECT_EQ(serviceNames(reader.services()), QStringList({"Same", "Same", "Last"}));

    // Removal is by identity: the second of the equal records goes.
    manager.removeServiceItem(second);
    EXPECT_EQ(manager.services().size(), 2);
    EXPECT_EQ(manager.services()[0], first);
}

TEST_F(ServiceManagerTest, RemovingAnAbsentRecordStillSavesAndNotifies)
{
    QMRPublishingServiceManager manager(dir.path());
    manager.addServiceItem(service("A"));
    // With the file gone and the senders cleared, whatever appears afterwards can come only from
    // the removal below.
    QFile::remove(manager.servicesFilePath());
    senders.clear();
    // Has the same name as the stored record but is another object, so nothing leaves the list and
    // its size stays 1.
    EXPECT_TRUE(manager.removeServiceItem(service("A")));
    EXPECT_EQ(senders.size(), 1);
    EXPECT_TRUE(QFile::exists(manager.servicesFilePath()));
    EXPECT_EQ(manager.services().size(), 1);
}

TEST_F(ServiceManagerTest, TheEarlierVersionsFileIsReadUntilTheNextSave)
{
    const QVariantList root{velto::platform::archivedRecordValue(service("Old"))};
    ASSERT_TRUE(SecureArchive::writeToFile(root, path("publishingService.data")));
    QMRPublishingServiceManager manager(dir.path());
    EXPECT_EQ(serviceNames(manager.services()), QStringList({"Old"}));
    // The save must write the whole list, not just the new entry, or "Old" would be missing for
    // the next reader.
    manager.addServiceItem(service("New"));
    EXPECT_TRUE(QFile::exists(path("publishingService.sdata")));
    QMRPublishingServiceManager reader(dir.path());
    EXPECT_EQ(serviceNames(reader.services()), QStringList({"Old", "New"}));
}

TEST_F(ServiceManagerTest, WithoutADataFolderTheListStaysInMemoryAndNothingIsPosted)
{
    // The braces matter: with parentheses this line would declare a function instead of an object.
    QMRPublishingServiceManager manager{QString()};
    // Having no folder counts as success here, unlike a folder that cannot be written.
    EXPECT_TRUE(manager.addServiceItem(service("A")));
    EXPECT_EQ(serviceNames(manager.services()), QStringList({"A"}));
    manager.setServices({});
    EXPECT_TRUE(manager.services().isEmpty());
    EXPECT_TRUE(senders.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(ServiceManagerTest, AnUnreadableListIsKeptAsideNotOverwritten)
{
    // Registering makes the class known to the archive code, so its refusal rests on what the
    // service list permits.
    velto::platform::ArchiveRegistry::shared().registerClass<ForeignRecord>("ForeignRecord");
    const QByteArray corrupt = "VELTOARC\0\0\0\1garbage";
    const auto foreign =
        SecureArchive::encode(QVariantList{velto::platform::archivedRecordValue(std::make_shared<ForeignRecord>())});
    ASSERT_TRUE(foreign);
    for (const QByteArray &content : {corrupt, *foreign}) {
        // A new folder for each content keeps the file set aside in one round from affecting the
        // next.
        QTemporaryDir folder;
        const QString file = QDir(folder.path()).filePath("publishingService.sdata");
        ASSERT_TRUE(Files::writeAtomically(file, content));
        QMRPublishingServiceManager manager(folder.path());
        EXPECT_TRUE(manager.services().isEmpty());
        EXPECT_FALSE(manager.loadError().isEmpty());
        manager.addServiceItem(service("After"));

        QFile aside(file + ".unreadable");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // The bytes set aside must equal the original exactly, so nothing is lost when the new
        // list is saved.
        EXPECT_EQ(aside.readAll(), content);
        EXPECT_EQ(serviceNames(QMRPublishingServiceManager(folder.path()).services()), QStringList({"After"}));
    }
}

TEST_F(ServiceManagerTest, AFailedWriteIsReportedAndStillAnnounced)
{
    // The data folder's path is taken by a file: nothing can be written below it.
    ASSERT_TRUE(Files::writeAtomically(path("blocked"), "x"));
    QMRPublishingServiceManager manager(path("blocked"));
    EXPECT_FALSE(manager.addServiceItem(service("A")));
    EXPECT_EQ(serviceNames(manager.services()), QStringList({"A"}));
    // The change did happen in memory, so observers are told once even though the return value
    // reports the failed save.
    EXPECT_EQ(senders.size(), 1);
}
