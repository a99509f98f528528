/*
 * Checks the media panel against real files: a document's media folder is listed in inode order,
 * files the text does not use are greyed, copy actions fill the pasteboard, and a delete moves the
 * file to the Trash. The fixture writes the files, points XDG_DATA_HOME at a temporary folder and
 * records notifications with their data. setupDataWithDocUUID has to run before rows are looked
 * up, since it fills the list. Deleting finishes asynchronously, so those tests wait for a visible
 * sign before they check files and posts.
 */
#include "InfoPanelTestSupport.h"
#include "common/TestSupport.h"
#include "editor/extras/EditorExtrasHooks.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "window/QMRDocumentMediaInfoViewController.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using velto::test::readFile;
using velto::test::writeFile;
using Media = QMRDocumentMediaInfoViewController;

namespace {

// A is also written out in m_text's links and in the expected paths, so a new value has to be
// changed there too.
constexpr qint64 A = 200000000001;
constexpr qint64 B = 200000000002;

// A library with document A's media folder ("photo one.png", "notes.pdf", "unused.png") and a
// Trash under a temporary XDG_DATA_HOME.
class MediaList : public velto::test::InfoPanelTest
{
protected:
    void SetUp() override
    {
        InfoPanelTest::SetUp();
        // qgetenv gives a null array for an unset variable and an empty one for an empty value;
        // TearDown uses isNull to tell the two apart when it restores the old state.
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
        for (const char *name : {"unused.png", "photo one.png", "notes.pdf"})
            ASSERT_TRUE(writeFile(media(A, name), QByteArray("data of ") + name));
        ASSERT_TRUE(writeFile(doc(A), m_text.toUtf8()));
        m_media = std::make_unique<Media>(m_prfs, m_center, &m_helper);
        m_media->resize(270, 400);
        // Each post adds one entry to both lists, so an index means the same post in each only
        // while tests clear the two together.
        for (const QString &name : {kQMRLibrarySyncItemAddNotification, kQMRMDTextViewDidChangedAttachmentNotification,
                                    kQMRLibraryInfoPanelHeightDidChangedNotification, kQMRLibraryMediaTableViewDidChangeNotification})
            m_observers.emplace_back(m_center, m_center.addObserver(name, nullptr, [this](const velto::platform::Notification &n) {
                                         m_posts.append(n.name);
                                         m_postInfos.append(n.userInfo);
                                         // Looked up during the post itself, because by the end of
                                         // the test the file would be gone whichever came first.
                                         if (n.name == kQMRLibrarySyncItemAddNotification)
                                             m_fileGoneAtSyncPost = !QFile::exists(media(A, "photo one.png"));
                                     }));
    }
    void TearDown() override
    {
        if (m_oldDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        InfoPanelTest::TearDown();
    }
    QString media(qint64 uuid, const QString &name) const
    {
        return m_library.path(QStringLiteral("docs/media/%1/%2").arg(uuid).arg(name));
    }
    // The order depends on inode numbers, so tests find rows by name. -1 means not listed and must
    // not be passed to at().
    int rowOf(const QString &name) const
    {
        for (int i = 0; i < m_media->mediaFileListsArray().size(); ++i)
            if (m_media->mediaFileListsArray().at(i).fileName == name)
                return i;
        return -1;
    }
    static quint64 inode(const QString &path)
    {
        // A failed stat gives 0, so two unreadable files compare as equal and the strict order
        // check fails.
        struct stat info;
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
    }

    QTemporaryDir m_dataHome;
    QByteArray m_oldDataHome;
    // The link is percent-encoded while the file on disk has a space, so matching the two needs
    // decoding. unused.png has no link here.
    QString m_text = QStringLiteral("![photo one](media/200000000001/photo%20one.png) [notes](media/200000000001/notes.pdf)\n");
    std::unique_ptr<Media> m_media;
    QStringList m_posts;
    QList<QVariantMap> m_postInfos;
    bool m_fileGoneAtSyncPost = false;
    // Declared last and so destroyed first, while the lists its callbacks write to still exist.
    std::vector<velto::platform::ScopedObserver> m_observers;
};

} // namespace

TEST_F(MediaList, ListsByFileNumberAndGreysUnusedFiles)
{
    // 30 is the height without rows; each file adds 70, so three give 240.
    EXPECT_DOUBLE_EQ(m_media->viewContentHeight(), 30);
    m_media->setupDataWithDocUUID(A, m_text);
    const auto &items = m_media->mediaFileListsArray();
    ASSERT_EQ(items.size(), 3);
    EXPECT_DOUBLE_EQ(m_media->viewContentHeight(), 30 + 70 * 3);
    EXPECT_EQ(m_posts, QStringList{kQMRLibraryInfoPanelHeightDidChangedNotification});
    for (int i = 1; i < items.size(); ++i)
        EXPECT_LT(inode(items[i - 1].realPath), inode(items[i].realPath));
    EXPECT_EQ(m_media->titleLabel()->text(), "Media & Attachment");

    // Files the text does not use are greyed and cannot be selected.
    QAbstractItemModel *model = m_media->tableView()->model();
    const int unused = rowOf("unused.png");
    EXPECT_FALSE(items[unused].isInDoc);
    EXPECT_FALSE(model->flags(model->index(unused, 0)) & Qt::ItemIsSelectable);
    const int photo = rowOf("photo one.png");
    EXPECT_TRUE(model->flags(model->index(photo, 0)) & Qt::ItemIsSelectable);

    // Selecting a used file asks its editor to show it.
    m_posts.clear();
    m_media->tableView()->selectionModel()->select(model->index(photo, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(m_posts, QStringList{kQMRLibraryMediaTableViewDidChangeNotification});
    // Only m_posts was cleared above, so the data is read with last() and not by index 0.
    EXPECT_EQ(m_postInfos.last().value("path").toString(), "media/200000000001/photo one.png");
    EXPECT_EQ(m_postInfos.last().value("docUUID").toLongLong(), A);

    // A document without a media folder lists nothing.
    m_media->setupDataWithDocUUID(B, QString());
    // B's folder is not created in this test, so the three rows go and the height falls from 240
    // to 30.
    EXPECT_DOUBLE_EQ(m_media->viewContentHeight(), 30);
}

TEST_F(MediaList, CopyTexts)
{
    // A plain and an encoded name give the same decoded path; the Markdown form encodes it again
    // and takes its text from the name without the extension.
    EXPECT_EQ(Media::mediaPathText(A, "photo one.png"), "media/200000000001/photo one.png");
    EXPECT_EQ(Media::mediaPathText(A, "photo%20one.png"), "media/200000000001/photo one.png");
    EXPECT_EQ(Media::mediaMarkdownText(A, "photo one.png", true), "![photo one](media/200000000001/photo%20one.png)");
    EXPECT_EQ(Media::mediaMarkdownText(A, "notes.pdf", false), "[notes](media/200000000001/notes.pdf)");

    m_media->setupDataWithDocUUID(A, m_text);
    m_media->mediaPathMarkdownCopy(m_media->mediaFileListsArray().at(rowOf("photo one.png")));
    EXPECT_EQ(qmr::pasteboard::qmr_readString().value_or(QString()), "![photo one](media/200000000001/photo%20one.png)");
    m_media->mediaPathCopy(m_media->mediaFileListsArray().at(rowOf("notes.pdf")));
    EXPECT_EQ(qmr::pasteboard::qmr_readString().value_or(QString()), "media/200000000001/notes.pdf");
}

// The file goes to the Trash; another document that used it keeps its own copy; the sync deletion
// comes only after the move.
TEST_F(MediaList, DeleteMovesToTheTrashThenPosts)
{
    m_prfs.setIsLibraryStoreIniCloud(true);
    m_helper.setMainLibraryURL(QUrl::fromLocalFile(m_library.folder()));
    addArticleRow(A);
    addArticleRow(B);
    // B links into A's folder, so deleting the file would break B unless it gets a copy.
    ASSERT_TRUE(writeFile(doc(B), "uses ![p](media/200000000001/photo%20one.png)\n"));
    m_media->setupDataWithDocUUID(A, m_text);
    // A copy, because the row disappears from the list and realPath is still needed afterwards.
    const QMRLibraryMediaItem item = m_media->mediaFileListsArray().at(rowOf("photo one.png"));
    m_posts.clear();
    m_postInfos.clear();

    m_media->mediaPathDelete(item);
    // The delete ends some time after the call returns; the shorter list is the sign to go on.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_media->mediaFileListsArray().size() == 2; }));
    EXPECT_FALSE(QFile::exists(item.realPath));
    const QString trash = m_dataHome.filePath("Trash");
    // This is the XDG Trash layout: files/ holds the data and info/ a .trashinfo record of the
    // same name.
    EXPECT_EQ(readFile(trash + "/files/photo one.png"), "data of photo one.png");
    EXPECT_TRUE(QFile::exists(trash + "/info/photo one.png.trashinfo"));
    // B was given its own copy before the file went.
    EXPECT_EQ(readFile(media(B, "photo one.png")), "data of photo one.png");

    EXPECT_EQ(m_posts, (QStringList{kQMRLibrarySyncItemAddNotification, kQMRMDTextViewDidChangedAttachmentNotification,
                                    kQMRLibraryInfoPanelHeightDidChangedNotification}));
    EXPECT_TRUE(m_fileGoneAtSyncPost);
    const QVariantMap sync = m_postInfos[0];
    EXPECT_EQ(sync.value("type").toString(), "media");
    EXPECT_EQ(sync.value("op").toString(), "del");
    EXPECT_EQ(sync.value("data").toMap().value("aid").toLongLong(), A);
    EXPECT_EQ(sync.value("data").toMap().value("url").toUrl(), QUrl::fromLocalFile(item.realPath));
    EXPECT_EQ(m_postInfos[1].value("docURL").toUrl().toLocalFile(), QDir(m_library.folder()).filePath("docs/200000000001.md"));
    EXPECT_EQ(m_postInfos[1].value("delURL").toUrl(), QUrl::fromLocalFile(item.realPath));
    EXPECT_DOUBLE_EQ(m_media->viewContentHeight(), 30 + 70 * 2);
}

// A move that fails keeps the row and the file, shows an error naming the file and posts nothing.
TEST_F(MediaList, AFailedMoveChangesNothing)
{
    m_prfs.setIsLibraryStoreIniCloud(true);
    m_media->setupDataWithDocUUID(A, m_text);
    const QMRLibraryMediaItem item = m_media->mediaFileListsArray().at(rowOf("notes.pdf"));
    QStringList alerts;
    // This function fails without touching the file, so the test needs no disk that is really
    // read-only.
    m_media->setTrashFunction([](const QString &) { return velto::platform::Outcome::failure("read-only volume"); });
    m_media->setAlertFunction([&](const QString &message) { alerts << message; });
    m_posts.clear();

    m_media->mediaPathDelete(item);
    // The alert shows that the attempt is over; checked earlier, unchanged rows would prove
    // nothing.
    ASSERT_TRUE(velto::test::waitFor([&] { return !alerts.isEmpty(); }));
    EXPECT_TRUE(alerts[0].contains("notes.pdf")) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains("read-only volume"));
    EXPECT_EQ(m_media->mediaFileListsArray().size(), 3);
    EXPECT_TRUE(QFile::exists(item.realPath));
    EXPECT_TRUE(m_posts.isEmpty());
}
