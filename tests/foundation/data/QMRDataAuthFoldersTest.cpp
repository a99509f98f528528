/*
 * Checks which locations QMRData accepts as lying in a folder the user authorised, and what it
 * keeps of those folders on disk. The tests authorise a folder through one QMRData and often ask
 * another, which stands for the next launch. The two share nothing but the archive files in the
 * support folder, so an answer from the second shows what was stored. The folder roots are static,
 * so they are set before the first QMRData is made and cleared after each test.
 */
#include "foundation/data/QMRAuthFolderItem.h"
#include "foundation/data/QMRData.h"
#include "foundation/platform/QMRKeyedArchiver.h"

#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;

// Locations that do not exist yet are not writable themselves, so the check must find them in
// an authorised folder (tests may run as root, for whom every existing folder is writable).
class QMRDataAuthFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QMRData::setFolderRoots({path("support"), path("caches"), path("docs"), path("res")});
        QDir().mkpath(path("x/Notes/sub"));
        QDir().mkpath(path("x/Notes2"));
        // Registered on the default centre before any folder is added, so m_notifications counts
        // from zero in each test.
        m_observer = ScopedObserver(NotificationCenter::defaultCenter(),
                                    NotificationCenter::defaultCenter().addObserver(
                                        kQMRAuthFolderDidChangedNotification, nullptr,
                                        [this](const velto::platform::Notification &) { ++m_notifications; }));
    }
    void TearDown() override { QMRData::setFolderRoots({}); }

    QString path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Reads the archive directly instead of asking a QMRData, so it shows what is really on disk.
    // A file that cannot be read gives an empty list.
    QStringList storedFolders(const QString &fileName = "authFoldersDataFile.sdata") const
    {
        QStringList folders;
        const auto root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path("support/" + fileName),
                                                                        QMRAuthFolderItem::secureCodingClassArr());
        for (const QVariant &value : root.value_or(QVariant()).toList())
            folders.append(velto::platform::archivedRecord<QMRAuthFolderItem>(value)->orgURL().toLocalFile());
        return folders;
    }

    QTemporaryDir m_dir;
    ScopedObserver m_observer;
    int m_notifications = 0;
};

// "x/Notes2" begins with the text "x/Notes" but is another folder, so a plain prefix comparison
// would wrongly accept it. The ".." has to be resolved first too: x/Notes/../Notes2 is x/Notes2.
TEST_F(QMRDataAuthFoldersTest, ContainmentComparesWholePathComponents)
{
    QMRData data;
    ASSERT_TRUE(data.authAddAuthFoldersWithURL(url("x/Notes")));
    EXPECT_TRUE(data.authCheckURLIsInAuthFolders(url("x/Notes/new.png")));
    EXPECT_TRUE(data.authCheckURLIsInAuthFolders(url("x/Notes/sub/deeper/new.png")));
    EXPECT_FALSE(data.authCheckURLIsInAuthFolders(url("x/Notes2/new.png")));
    EXPECT_FALSE(data.authCheckURLIsInAuthFolders(url("x/Notes/../Notes2/new.png")));
    EXPECT_FALSE(data.authCheckURLIsInAuthFolders(url("y/new.png")));
    EXPECT_FALSE(data.authCheckURLIsInAuthFolders(QUrl()));
    EXPECT_TRUE(data.allAuthFolders().first()->isStartAccessingSecurityScoped());
}

TEST_F(QMRDataAuthFoldersTest, AddingTheSameFolderTwiceAnswersNoAndPostsOnce)
{
    QMRData data;
    EXPECT_TRUE(data.authAddAuthFoldersWithURL(url("x/Notes")));
    // The trailing slash must not make this a different folder. The answer is no, and there is
    // neither a second entry nor a second notification.
    EXPECT_FALSE(data.authAddAuthFoldersWithURL(url("x/Notes/")));
    EXPECT_EQ(m_notifications, 1);
    EXPECT_EQ(storedFolders(), QStringList{path("x/Notes")});

    // A folder that does not exist has no bookmark; no URL is no folder.
    EXPECT_FALSE(data.authAddAuthFoldersWithURL(url("x/missing")));
    EXPECT_FALSE(data.authAddAuthFoldersWithURL(QUrl()));
    EXPECT_EQ(m_notifications, 1);
}

TEST_F(QMRDataAuthFoldersTest, FoldersOfAnEarlierLaunchAreReadFromTheFile)
{
    // This QMRData is gone at the end of the statement, so the next one can know the folder only
    // from the file.
    QMRData().authAddAuthFoldersWithURL(url("x/Notes"));

    QMRData nextLaunch;
    EXPECT_TRUE(nextLaunch.authCheckURLIsInAuthFolders(url("x/Notes/sub/new.md")));
    ASSERT_EQ(nextLaunch.allAuthFolders().size(), 1);
    EXPECT_EQ(nextLaunch.allAuthFolders().first()->orgURL(), url("x/Notes"));
}

TEST_F(QMRDataAuthFoldersTest, FolderThatDoesNotResolveKeepsItsGrant)
{
    // The new.md asked about below is never created, so the answer has to come from the list of
    // folders and not from the location being writable.
    QMRData().authAddAuthFoldersWithURL(url("x/Notes"));
    // The drive holding the folder is not mounted in the next launch.
    ASSERT_TRUE(QDir().rename(path("x/Notes"), path("x/away")));
    {
        QMRData launch;
        EXPECT_FALSE(launch.authCheckURLIsInAuthFolders(url("x/Notes/new.md")));
        // Adding a folder writes the list again. The entry that could not be resolved must be
        // written along with the new one, or the user's grant would be lost.
        EXPECT_TRUE(launch.authAddAuthFoldersWithURL(url("x/Notes2")));
    }
    EXPECT_EQ(storedFolders(), (QStringList{path("x/Notes"), path("x/Notes2")}));

    ASSERT_TRUE(QDir().rename(path("x/away"), path("x/Notes")));
    // With the folder back in place the stored entry works again, without being authorised anew.
    EXPECT_TRUE(QMRData().authCheckURLIsInAuthFolders(url("x/Notes/new.md")));
}

TEST_F(QMRDataAuthFoldersTest, GlobalFoldersAreReadButNeverWritten)
{
    // The global file is put together by hand here, as QMRData reads it but does not write it.
    // Notes2 has to exist at this point, because a missing folder gives no bookmark.
    auto item = std::make_shared<QMRAuthFolderItem>();
    item->setBookmarkData(*QMRAuthFolderItem::bookmarkDataWithURL(url("x/Notes2")));
    item->setOrgURL(url("x/Notes2"));
    QMRKeyedArchiver::qmr_archiveRootObject(QVariantList{velto::platform::archivedRecordValue(item)},
                                            QMRData::applicationSupportDirURL().toLocalFile()
                                                + "globalAuthFoldersDataFile.sdata");

    QMRData data;
    EXPECT_TRUE(data.authCheckURLIsInAuthFolders(url("x/Notes2/new.md")));
    EXPECT_TRUE(data.authAddAuthFoldersWithURL(url("x/Notes")));
    // Adding Notes must neither change the global file nor copy its entry into the other one.
    EXPECT_EQ(storedFolders("globalAuthFoldersDataFile.sdata"), QStringList{path("x/Notes2")});
    EXPECT_EQ(storedFolders(), QStringList{path("x/Notes")});
}

TEST_F(QMRDataAuthFoldersTest, WritableLocationAnswersWithoutReadingTheFiles)
{
    QMRData().authAddAuthFoldersWithURL(url("x/Notes"));
    QMRData data;
    // Notes2 exists and is writable, so the answer is yes although it was never authorised. The
    // lists staying empty, with Notes stored on disk, shows that the files were not read.
    EXPECT_TRUE(data.authCheckURLIsInAuthFolders(url("x/Notes2")));
    EXPECT_TRUE(data.allAuthFolders().isEmpty());
    EXPECT_TRUE(data.globalAuthFolders().isEmpty());
}

TEST_F(QMRDataAuthFoldersTest, EmptyListIsReadAgainAtEveryCheck)
{
    QMRData data;
    // Finds no folders, and that empty result must not be kept: the same object has to read the
    // file again at the next check. Otherwise a folder authorised through another QMRData would
    // stay unknown to it.
    EXPECT_FALSE(data.authCheckURLIsInAuthFolders(url("x/Notes/new.md")));
    // Another part of the application authorised the folder meanwhile.
    QMRData().authAddAuthFoldersWithURL(url("x/Notes"));
    EXPECT_TRUE(data.authCheckURLIsInAuthFolders(url("x/Notes/new.md")));
}

// The path need not exist, since nothing here resolves the bookmark. The description is checked
// only at its start and end, and the keys are compared in order.
TEST(QMRAuthFolderItem, CopyAndDescriptionCarryThePersistedValues)
{
    QMRAuthFolderItem item;
    item.setBookmarkData("/x/Notes");
    item.setOrgURL(QUrl::fromLocalFile("/x/Notes"));
    const auto copy = item.copy();
    EXPECT_EQ(copy->bookmarkData(), item.bookmarkData());
    EXPECT_EQ(copy->orgURL(), item.orgURL());
    EXPECT_FALSE(copy->isStartAccessingSecurityScoped());
    EXPECT_TRUE(item.description().startsWith("obj:"));
    EXPECT_TRUE(item.description().endsWith(" orgURL:file:///x/Notes"));
    EXPECT_EQ(QMRAuthFolderItem::mutableKeys(), (QStringList{"bookmarkData", "orgURL"}));
}

} // namespace
