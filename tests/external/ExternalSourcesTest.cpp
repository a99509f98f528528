// External source folders, their settings file and the recent external documents.
#include "external/QMRExternalRecentDocumentManager.h"
#include "external/QMRExternalSettingData.h"
#include "external/QMRExternalSourceItemManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using velto::platform::Notification;
using velto::platform::NotificationCenter;

// Creates the parent folders first, so a test can write into a settings folder that does not exist
// yet. ASSERT_TRUE returns from this helper only: a failed open marks the test as failed, but the
// caller carries on with its next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives each test its own temporary folder and its own notification center, so neither saved lists
// nor observers carry over between tests. Managers are locals of the test bodies and so are
// destroyed before the center and the folder they were built with.
class ExternalSourcesTest : public ::testing::Test
{
protected:
    QString folder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // Makes a new object on each call, even for a name used before. Tests that need the very item
    // a manager holds must keep the pointer or take it from items().
    QMRExternalSourceItemPtr source(const QString &name)
    {
        return std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(folder(name)));
    }
    QString support() const { return m_dir.filePath(QStringLiteral("support")); }
    // Reduces items to the last part of their real path and keeps their order, so one comparison
    // checks both content and order.
    static QStringList names(const QList<QMRExternalSourceItemPtr> &items)
    {
        QStringList list;
        for (const auto &item : items)
            list << QFileInfo(item->realPath()).fileName();
        return list;
    }

    QTemporaryDir m_dir;
    NotificationCenter m_center;
};

TEST_F(ExternalSourcesTest, AddClampsTheIndexAndAnnouncesTheIndexUsed)
{
    QMRExternalSourceItemManager manager(support(), m_center);
    QList<QVariantMap> posts;
    auto token = m_center.addObserver(kQMRExternalSourceItemManagerItemsDidChanged, &manager,
                                      [&](const Notification &n) { posts << n.userInfo; });
    const auto a = source(QStringLiteral("A"));
    manager.addItem(a);
    // Index 9 lies past the end of a list holding only A, so B lands at 1. C then goes in at 0 and
    // pushes both back, which gives C, A, B.
    manager.addItem(source(QStringLiteral("B")), 9);
    manager.addItem(source(QStringLiteral("C")), 0);
    EXPECT_EQ(names(manager.items()), (QStringList{"C", "A", "B"}));
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[1].value("type").toString(), "add");
    // posts[1] belongs to B: observers get the index really used, 1, and not the 9 that was asked
    // for.
    EXPECT_EQ(posts[1].value("atIndex").toULongLong(), 1u);
    EXPECT_EQ(posts[1].value("items").toStringList(), QStringList{folder("B")});
    EXPECT_TRUE(manager.isHaveUnsaveChange());

    manager.removeItem(a);
    ASSERT_EQ(posts.size(), 4);
    EXPECT_EQ(posts[3].value("type").toString(), "remove");
    EXPECT_EQ(posts[3].value("items").toStringList(), QStringList{folder("A")});
    // A removal names the folder but carries no index, so observers must find the entry by its
    // path.
    EXPECT_FALSE(posts[3].contains("atIndex"));
    // The callback writes to the local posts by reference, so it must not outlive this test.
    m_center.removeObserver(token);
}

TEST_F(ExternalSourcesTest, MoveLowersTheTargetPastItselfAndSaves)
{
    // Both numbers refer to the list before the move: from picks the item, to is the gap it is
    // dropped into.
    struct Case
    {
        int from;
        quint64 to;
        QStringList expected;
    };
    // The start is A, B, C, D. Moving B to 3 first takes it out, which shifts the later entries
    // down by one, so 3 becomes 2 and the result is A, C, B, D. Target 99 is cut to the end. D
    // moving to 0 goes backwards, so its target is not lowered.
    const QList<Case> cases = {
        {1, 3, {"A", "C", "B", "D"}},
        {1, 99, {"A", "C", "D", "B"}},
        {3, 0, {"D", "A", "B", "C"}},
    };
    for (const Case &c : cases) {
        // A new folder for each case keeps the manager from loading the list that the previous
        // case saved.
        QTemporaryDir data;
        QMRExternalSourceItemManager manager(data.path(), m_center);
        for (const char *name : {"A", "B", "C", "D"})
            manager.addItem(source(QString::fromLatin1(name)));
        // Clears the unsaved flag left by the four adds. That the flag is still clear after
        // moveItem, and that a second manager reads the new order, shows that the move saved by
        // itself.
        manager.saveItems();
        manager.moveItem(manager.items().at(c.from), c.to);
        EXPECT_EQ(names(manager.items()), c.expected) << c.from << " -> " << c.to;
        EXPECT_FALSE(manager.isHaveUnsaveChange());
        QMRExternalSourceItemManager reread(data.path(), m_center);
        EXPECT_EQ(names(reread.items()), c.expected);
    }
}

// Items are matched by object and not by path: a second object for folder A counts as unknown.
TEST_F(ExternalSourcesTest, MovingAnUnknownItemChangesAndSavesNothing)
{
    QMRExternalSourceItemManager manager(support(), m_center);
    manager.addItem(source(QStringLiteral("A")));
    manager.addItem(source(QStringLiteral("B")));
    manager.saveItems();
    const QString file = QDir(support()).filePath(QMRExternalSourceItemManager::kFileName);
    // With the file gone, a save during the move would show up as the file coming back.
    QFile::remove(file);
    manager.moveItem(source(QStringLiteral("A")), 0); // the same folder, another object
    EXPECT_EQ(names(manager.items()), (QStringList{"A", "B"}));
    EXPECT_FALSE(QFile::exists(file));
}

// Each block has its own manager, so the blocks share nothing but the saved file and the folders
// on disk. This proves that the entry for the missing folder is carried through the file.
TEST_F(ExternalSourcesTest, AMissingSourceSurvivesAnUnrelatedSaveAndComesBack)
{
    {
        QMRExternalSourceItemManager manager(support(), m_center);
        manager.addItem(source(QStringLiteral("A")));
        manager.addItem(source(QStringLiteral("Disk")));
        manager.addItem(source(QStringLiteral("B")));
        manager.saveItems();
    }
    const QString disk = folder(QStringLiteral("Disk"));
    // The rename makes the folder vanish while its entry stays in the saved list, as when a disk
    // is not mounted.
    ASSERT_TRUE(QDir().rename(disk, m_dir.filePath(QStringLiteral("Away"))));
    {
        QMRExternalSourceItemManager manager(support(), m_center);
        EXPECT_EQ(names(manager.items()), (QStringList{"A", "B"}));
        EXPECT_EQ(manager.missingItems().size(), 1);
        // Index 1 is B here, because missing entries are kept apart from items() and take up no
        // position in it.
        manager.removeItem(manager.items().at(1));
        manager.saveItems();
    }
    ASSERT_TRUE(QDir().rename(m_dir.filePath(QStringLiteral("Away")), disk));
    {
        QMRExternalSourceItemManager manager(support(), m_center);
        // Disk was not visible when the list was saved without B, yet its entry was written back
        // and shows again once the folder exists.
        EXPECT_EQ(names(manager.items()), (QStringList{"A", "Disk"}));
        EXPECT_TRUE(manager.missingItems().isEmpty());
    }
    // Re-adding a missing folder replaces the entry kept for it.
    ASSERT_TRUE(QDir().rename(disk, m_dir.filePath(QStringLiteral("Away"))));
    {
        QMRExternalSourceItemManager manager(support(), m_center);
        ASSERT_EQ(manager.missingItems().size(), 1);
        // The folder returns after the manager has already filed it as missing, so the entry kept
        // for it and the newly added item now mean the same folder.
        ASSERT_TRUE(QDir().rename(m_dir.filePath(QStringLiteral("Away")), disk));
        manager.addItem(source(QStringLiteral("Disk")));
        manager.saveItems();
        EXPECT_TRUE(manager.missingItems().isEmpty());
    }
    QMRExternalSourceItemManager manager(support(), m_center);
    // If the kept entry had stayed next to the added one, Disk would be read twice here.
    EXPECT_EQ(names(manager.items()), (QStringList{"A", "Disk"}));
}

TEST_F(ExternalSourcesTest, AnUnreadableListIsEmpty)
{
    // Bytes that cannot be decoded give an empty list, and the manager can still be constructed.
    writeFile(QDir(support()).filePath(QMRExternalSourceItemManager::kFileName), "not an archive");
    QMRExternalSourceItemManager manager(support(), m_center);
    EXPECT_TRUE(manager.items().isEmpty());
    // An empty data folder path also ends in an empty list.
    QMRExternalSourceItemManager noFolder(QString(), m_center);
    EXPECT_TRUE(noFolder.items().isEmpty());
}

// ---- folder settings ----

class ExternalSettingTest : public ExternalSourcesTest
{
protected:
    // Creates the source folder but not the settings file, so a test decides what is found there:
    // text, a pipe, or nothing at all.
    QString settingFile(const QString &folderName)
    {
        return QMRExternalSettingData::settingFileURLForFolder(QUrl::fromLocalFile(folder(folderName))).toLocalFile();
    }
};

// Once the text is a JSON object, absent numbers become 0 and do not fall back to the defaults
// used for unreadable text, such as folder type 10. The absent extension reads as an empty string,
// and only its checked form turns that into .md.
TEST_F(ExternalSettingTest, AnObjectWithOnlyANameReadsEveryMissingNumberAsZero)
{
    const QString file = settingFile(QStringLiteral("S"));
    writeFile(file, R"({"name": "Blog"})");
    QMRExternalSettingData settings(QUrl::fromLocalFile(file));
    EXPECT_EQ(settings.name(), "Blog");
    EXPECT_EQ(settings.mediaFloder(), "media");
    EXPECT_EQ(settings.fileExtension(), "");
    EXPECT_EQ(settings.checkedFileExtension(), ".md");
    EXPECT_EQ(settings.newlinesToBR(), 0u);
    EXPECT_EQ(settings.folderType(), 0u);
    EXPECT_EQ(settings.orderBy(), 0u);
    EXPECT_EQ(settings.externalFolderURL().toLocalFile(), folder(QStringLiteral("S")));

    // Loads 11 first so that the 0 expected after the null is a real change and not the value left
    // from the start.
    writeFile(file, R"({"name": "Blog", "folderType": 11})");
    settings.fetchNewlerData();
    writeFile(file, R"({"name": "Blog", "folderType": null})");
    settings.fetchNewlerData();
    EXPECT_EQ(settings.folderType(), 0u);
    writeFile(file, R"({"name": "Blog", "folderType": 11, "newlinesToBR": 2, "fileExtension": ".txt"})");
    settings.fetchNewlerData();
    EXPECT_EQ(settings.folderType(), 11u);
    EXPECT_EQ(settings.newlinesToBR(), 2u);
    EXPECT_EQ(settings.checkedFileExtension(), ".txt");
}

TEST_F(ExternalSettingTest, TextThatIsNoJSONObjectKeepsEveryDefault)
{
    // The second text is valid JSON but an array, so parsing alone is not enough: the top level
    // has to be an object.
    for (const QByteArray &text : {QByteArray("this is not json"), QByteArray("[1, 2]")}) {
        const QString file = settingFile(QStringLiteral("Project.notes"));
        writeFile(file, text);
        QMRExternalSettingData settings(QUrl::fromLocalFile(file));
        // The default name is the folder's name without its suffix, so Project.notes gives
        // Project.
        EXPECT_EQ(settings.name(), "Project");
        EXPECT_EQ(settings.folderType(), 10u);
        EXPECT_EQ(settings.fileExtension(), ".md");
        EXPECT_EQ(settings.mediaFloder(), "media");
    }
}

// Opening a pipe for reading can wait for a writer that never comes, and /dev/zero never reaches
// an end. The kind of file therefore has to be checked before its content is read.
TEST_F(ExternalSettingTest, APipeOrDeviceInPlaceOfTheFileKeepsEveryDefaultAtOnce)
{
    for (const bool fifo : {true, false}) {
        const QString file = settingFile(QStringLiteral("Project.notes"));
        QDir().mkpath(QFileInfo(file).path());
        // Clears what the previous pass left, since neither mkfifo nor a link can be created over
        // an existing path.
        QFile::remove(file);
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file));
        QElapsedTimer timer;
        timer.start();
        // The constructor itself reads the file, so it is the call being timed.
        QMRExternalSettingData settings(QUrl::fromLocalFile(file));
        EXPECT_LT(timer.elapsed(), 1000) << fifo;
        EXPECT_EQ(settings.name(), "Project") << fifo;
        EXPECT_EQ(settings.folderType(), 10u) << fifo;
        EXPECT_EQ(settings.fileExtension(), ".md") << fifo;
        EXPECT_EQ(settings.mediaFloder(), "media") << fifo;
    }
}

TEST_F(ExternalSettingTest, SaveWritesEveryMemberAndReadsBackTheSame)
{
    const QString file = settingFile(QStringLiteral("S"));
    QMRExternalSettingData settings(QUrl::fromLocalFile(file));
    settings.setMediaFloder(QStringLiteral("assets/{year}"));
    settings.setNewlinesToBR(1);
    settings.setOrderBy(3);
    settings.setAutoUploadInsertedImage(true);
    settings.setAutoUploadInsertedImageKey(QStringLiteral("k1"));
    ASSERT_TRUE(settings.saveData());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.contains("\n    \"")); // indented
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // The name and folder type were not set above. Finding them in the file shows that saving
    // writes defaults too, which matters because an absent number would be read back as 0.
    EXPECT_EQ(object.value("name").toString(), "S");
    EXPECT_EQ(object.value("folderType").toInt(), 10);
    EXPECT_EQ(object.value("autoUploadInsertedImageKey").toString(), "k1");
    // A second object has to take its values from the file, so the checks below do not merely see
    // what the setters left in memory.
    QMRExternalSettingData reread(QUrl::fromLocalFile(file));
    EXPECT_EQ(reread.mediaFloder(), "assets/{year}");
    EXPECT_EQ(reread.newlinesToBR(), 1u);
    EXPECT_EQ(reread.orderBy(), 3u);
    EXPECT_TRUE(reread.autoUploadInsertedImage());
    EXPECT_EQ(reread.documentSettings()->folderType, 10);
}

TEST_F(ExternalSettingTest, APlainFileInTheWayGoesToTheTrash)
{
    QTemporaryDir dataHome;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    // Sends the trash into a temporary folder, so the test neither fills the user's real one nor
    // depends on what it holds.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    const QString file = settingFile(QStringLiteral("S"));
    // This is the folder that should contain the settings file. Writing a plain file under that
    // name means the folder cannot be created until the file is moved away.
    const QString metaData = QFileInfo(file).path();
    writeFile(metaData, "a user's file");
    QMRExternalSettingData settings(QUrl::fromLocalFile(file));
    EXPECT_TRUE(settings.saveData());
    EXPECT_TRUE(QFileInfo(metaData).isDir());
    EXPECT_TRUE(QFileInfo::exists(file));
    const QString trashed = dataHome.filePath(QStringLiteral("Trash/files/.VeltoMetaData"));
    QFile kept(trashed);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "a user's file");
    qputenv("XDG_DATA_HOME", oldHome);
}

TEST_F(ExternalSettingTest, CheckedFormsKeepPathsInsideTheFolder)
{
    // One input with the result expected from each of the two checks, first as a media folder and
    // then as a file extension.
    struct Case
    {
        QString value;
        QString media;
        QString extension;
    };
    // The first seven values fall back to media or .md: they leave the folder, are absolute,
    // contain a . or .. step, hold a null character, or are empty. The last three pass unchanged.
    // Steps are compared whole, so ..md is accepted although it starts with two dots.
    const QList<Case> cases = {
        {"../x", "media", ".md"},
        {"/abs", "media", ".md"},
        {".md/../a", "media", ".md"},
        {"a/./b", "media", ".md"},
        {QStringLiteral("a") + QChar() + "b", "media", ".md"},
        {"", "media", ".md"},
        {".", "media", ".md"},
        {"images/{year}", "images/{year}", ".md"},
        {".markdown", ".markdown", ".markdown"},
        {"..md", "..md", "..md"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QMRExternalSettingData::checkedMediaFloder(c.value), c.media) << c.value.toStdString();
        EXPECT_EQ(QMRExternalSettingData::checkedFileExtension(c.value), c.extension) << c.value.toStdString();
    }
}

// ---- recent external documents ----

TEST_F(ExternalSourcesTest, RecentDocumentsMoveToTheEndAndKeepTheLast150)
{
    QMRExternalRecentDocumentManager manager(support(), m_center);
    int posts = 0;
    auto token = m_center.addObserver(kQMRExternalRecentDocumentManagerItemsDidChanged, &manager,
                                      [&](const Notification &) { ++posts; });
    manager.addItem(QStringLiteral("/x/A.md"));
    manager.addItem(QStringLiteral("/x/B.md"));
    manager.addItem(QStringLiteral("/x/A.md"));
    // Adding A again moves its entry to the end instead of listing it twice, so the newest
    // document is last.
    EXPECT_EQ(manager.items(), (QStringList{"/x/B.md", "/x/A.md"}));
    manager.addItem(QStringLiteral("/X/a.md"));
    EXPECT_EQ(manager.items().size(), 3); // exact texts
    // Four adds give four posts: the repeated A is announced as well.
    EXPECT_EQ(posts, 4);
    m_center.removeObserver(token);

    QMRExternalRecentDocumentManager many(m_dir.filePath(QStringLiteral("many")), m_center);
    // Adds documents 0 to 150, one more than the limit, so the oldest, /d/0.md, drops out and
    // /d/1.md becomes the first.
    for (int i = 0; i < 151; ++i)
        many.addItem(QStringLiteral("/d/%1.md").arg(i));
    EXPECT_EQ(many.items().size(), 150);
    EXPECT_EQ(many.items().first(), "/d/1.md");
    many.saveItems();
    EXPECT_FALSE(many.isHaveUnsaveChange());
    QMRExternalRecentDocumentManager reread(m_dir.filePath(QStringLiteral("many")), m_center);
    EXPECT_EQ(reread.items().size(), 150);
    EXPECT_EQ(reread.items().last(), "/d/150.md");
}

} // namespace
