// The folder tree's sorted view and its edit popovers (folder settings and rename).
#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/QMRExternalSettingData.h"
#include "external/QMRExternalSourceItemManager.h"
#include "external/tree/ExternalTreeSortProxyModel.h"
#include "external/tree/QMRExternalTopCatFloderViewController.h"
#include "external/tree/QMRExternalTopCatViewController.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <utime.h>

namespace {

using Ptr = QMRExternalCategoryItem::Ptr;
using velto::platform::Notification;

// Every test works on real files under m_dir, and anything posted goes through the private
// m_center. The folders object gets a factory that returns a null PathWatcher, so changes on disk
// reach the tree only when a test asks for them.
class ExternalTreeEditTest : public ::testing::Test
{
protected:
    // Writes a one-byte file, making its parent folders first, and returns the absolute path. An
    // mtime of 0 leaves the file with the current time.
    QString make(const QString &relative, time_t mtime = 0)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        // The time is set after close(), because writing the byte would otherwise move the
        // modification time on again. Both the access and the modification time get the same
        // value.
        if (mtime) {
            utimbuf times{mtime, mtime};
            ::utime(QFile::encodeName(path).constData(), &times);
        }
        return path;
    }
    std::unique_ptr<ExternalFolders> makeFolders()
    {
        return std::make_unique<ExternalFolders>(m_dir.filePath(QStringLiteral("support")),
                                                 velto::platform::TimerDriver::mainLoop(),
                                                 [] { return std::unique_ptr<PathWatcher>(); }, m_center);
    }
    // Records each notification as its name, a space and its "path" value. One posted without a
    // path therefore ends in a bare space, which the rename test expects. The returned list is
    // empty and callers ignore it.
    QStringList observe(const QString &name)
    {
        m_tokens.push_back(m_center.addObserver(name, nullptr, [this, name](const Notification &n) {
            m_posted << name + u' ' + n.userInfo.value(QStringLiteral("path")).toString();
        }));
        return {};
    }

    QTemporaryDir m_dir;
    velto::platform::NotificationCenter m_center;
    std::vector<velto::platform::NotificationCenter::Token> m_tokens;
    QStringList m_posted;
};

TEST_F(ExternalTreeEditTest, SortTypesOrderEveryLevel)
{
    // The times are chosen so that name order and time order differ: by name a, B2, b10, by time
    // from the newest b10 (3000), a (2000), B2 (1000). A sort by the wrong key cannot pass by
    // chance.
    make(QStringLiteral("src/b10.md"), 3000);
    make(QStringLiteral("src/B2.md"), 1000);
    make(QStringLiteral("src/a.md"), 2000);
    // The folder has the last name in ascending order, yet every expected list starts with it.
    // That shows folders staying ahead of files whichever way the files are sorted.
    QDir().mkpath(m_dir.filePath(QStringLiteral("src/zsub")));
    auto folders = makeFolders();
    folders->externalSourceItemManager().addItem(
        std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("src")))));
    folders->fetchExternalTreeDataWithCompletion({});
    ExternalTreeModel &model = folders->treeModel();
    // Row 0 at the root is the group, and its first child is the source folder "src".
    const QModelIndex sourceTop = model.index(0, 0, model.index(0, 0));
    ASSERT_TRUE(sourceTop.isValid());
    // Children are loaded on demand, so without this fetch the proxy would have no rows to sort.
    if (model.canFetchMore(sourceTop))
        model.fetchMore(sourceTop);
    ExternalTreeSortProxyModel proxy;
    proxy.setSourceModel(&model);
    // Looks up the top's proxy index again on each call, so that no index is kept across a change
    // of sort type.
    const auto rows = [&] {
        const QModelIndex top = proxy.mapFromSource(model.index(0, 0, model.index(0, 0)));
        QStringList names;
        for (int row = 0; row < proxy.rowCount(top); ++row)
            names << proxy.index(row, 0, top).data().toString();
        return names;
    };
    struct Case
    {
        quint64 type;
        QStringList expected;
    };
    // For type 3, a plain character comparison would give B2, a, b10. Ignoring case puts a first,
    // and comparing 2 with 10 as numbers puts B2 before b10. Type 4 is the exact reverse for the
    // files. Types 5 and 6 follow the modification times, newest first and oldest first.
    const QList<Case> cases = {
        {3, {"zsub", "a.md", "B2.md", "b10.md"}}, // digit runs by value, any case
        {4, {"zsub", "b10.md", "B2.md", "a.md"}},
        {5, {"zsub", "b10.md", "a.md", "B2.md"}},
        {6, {"zsub", "B2.md", "a.md", "b10.md"}},
    };
    for (const Case &c : cases) {
        proxy.setSortType(c.type);
        EXPECT_EQ(rows(), c.expected) << c.type;
    }
    // Type 0 and unknown types sort like type 1.
    proxy.setSortType(1);
    // The full order for type 1 is not spelled out: the menu names it "Create Date DESC", and
    // utime() cannot set a creation time. Only the match with types 0 and 7 and the leading folder
    // are checked.
    const QStringList newest = rows();
    for (const quint64 type : {quint64(0), quint64(7)}) {
        proxy.setSortType(type);
        EXPECT_EQ(rows(), newest) << type;
    }
    EXPECT_EQ(newest.first(), QStringLiteral("zsub"));
}

TEST_F(ExternalTreeEditTest, SortMenuTableAndSettingsPopover)
{
    // The menu's order is not the numeric order of its tags, since 4 stands before 3. A sort type
    // must therefore be found through the title and never from the row number.
    const QStringList titles = QMRExternalTopCatViewController::orderListItemsOrderedArray();
    QList<qint64> tags;
    for (const QString &title : titles)
        tags << QMRExternalTopCatViewController::theIntegerByValue(title, QMRExternalTopCatViewController::orderListItemsDic());
    EXPECT_EQ(tags, (QList<qint64>{1, 2, 4, 3, 5, 6}));
    EXPECT_EQ(titles.first(), QStringLiteral("Create Date DESC"));

    QDir().mkpath(m_dir.filePath(QStringLiteral("blog")));
    auto source = std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("blog"))));
    auto node = std::make_shared<QMRExternalCategoryItem>(source);
    // This is a reference into the source item that the node wraps, so the edits made by the
    // popover show up here without reading the file again.
    QMRExternalSettingData &settings = source->settingData();
    settings.setName(QStringLiteral("Blog"));
    settings.setFileExtension(QStringLiteral(".org"));
    settings.setMediaFloder(QStringLiteral("img"));
    settings.setFolderType(11);
    ASSERT_TRUE(settings.saveData());
    const QString file = m_dir.filePath(QStringLiteral("blog/.VeltoMetaData/setting.json"));
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray original = before.readAll();
    before.close();
    // With the file gone, the comparison after closing can only succeed if the popover wrote the
    // settings itself, byte for byte as before.
    QFile::remove(file);

    observe(kQMRHighlighterMediaPathDidChangedNotification);
    QMRExternalTopCatViewController popover(m_center);
    popover.setCatData(node);
    EXPECT_EQ(popover.puFileExtension()->currentText(), QStringLiteral(".org"));
    popover.viewWillClose(); // untouched: written again, same values, nothing posted
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
    EXPECT_TRUE(m_posted.isEmpty());

    // The two empty fields are treated differently on closing: an empty name is dropped and "Blog"
    // stays, while an empty media folder is a valid value and is stored.
    popover.tbName()->clear();
    popover.tbMediaFloder()->clear();
    popover.viewWillClose();
    EXPECT_EQ(settings.name(), QStringLiteral("Blog"));
    EXPECT_EQ(settings.mediaFloder(), QString());
    EXPECT_EQ(settings.fileExtension(), QStringLiteral(".org")); // an unlisted extension is kept
    EXPECT_EQ(settings.folderType(), 11u);
    // The popover closed twice, but only the second close changed the media folder, so there is
    // one notification.
    EXPECT_EQ(m_posted.size(), 1);
}

TEST_F(ExternalTreeEditTest, RenamePopoverSelectsBaseNameAndRenamesOnClose)
{
    const QString file = make(QStringLiteral("docs/note.md"));
    make(QStringLiteral("docs/taken.md"));
    // The node is built by hand and belongs to no tree, so its type and name have to be set here.
    auto node = std::make_shared<QMRExternalCategoryItem>(file);
    node->catType = QMRBaseTreeItem::CatTypeExternalFile;
    node->setName(QStringLiteral("note.md"));
    observe(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification);
    observe(kQMRExternalTabsControlRearrageDataNotification);

    QMRExternalTopCatFloderViewController rename(m_center);
    QStringList moved;
    // Plays the part of the open documents: it moves the file itself, then reports success by
    // passing an empty error string to the completion before returning.
    rename.setDocumentMover([&](const QString &from, const QString &to, auto completion) {
        moved << from << to;
        QFile::rename(from, to);
        completion(QString());
        return true;
    });
    rename.setCatData(node);
    // The selection stops before ".md", so typing straight away replaces the base name and keeps
    // the extension.
    EXPECT_EQ(rename.tbName()->selectedText(), QStringLiteral("note"));

    // A name that another file already has is refused before the mover is asked: the error is set,
    // the file stays and nothing is posted.
    rename.tbName()->setText(QStringLiteral("taken.md"));
    rename.viewWillClose();
    EXPECT_FALSE(rename.lastError().isEmpty());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(moved.isEmpty() && m_posted.isEmpty());

    QTest::keyClicks(rename.tbName(), QString()); // field keeps focus handling
    // The refused attempt left the file in place, so the same node can be loaded again for a
    // second try.
    rename.setCatData(node);
    rename.tbName()->setText(QStringLiteral("renamed.md"));
    rename.viewWillClose();
    const QString target = m_dir.filePath(QStringLiteral("docs/renamed.md"));
    // One pair of paths means one move in total, and it starts from the original path, so the
    // refused attempt left the node's path as it was.
    EXPECT_EQ(moved, (QStringList{file, target}));
    EXPECT_EQ(node->fullPath(), target);
    // The order matters here: first the tree is told to rearrange, without a path, then the tabs
    // are told the new path.
    EXPECT_EQ(m_posted, (QStringList{kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification + u' ',
                                     kQMRExternalTabsControlRearrageDataNotification + u' ' + target}));
}

} // namespace
