// The folder tree's commands over a real pane and real folders: menus, opening, new documents,
// Trash and source removal, drops.
#include "ExternalTreeFixtureSupport.h"
#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/ExternalTreePane.h"
#include "external/QMRExternalSourceItemManager.h"
#include "external/tree/QMRExternalTreeViewController.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/UserDefaults.h"
#include "window/QMREditorWrapViewController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

namespace {

using velto::platform::Notification;

// Runs the commands directly on the controller and checks three results: the nodes in the tree,
// the files on disk, and the notifications the fixture collects in m_posted. What would reach
// windows or open documents goes through hooks, which a test replaces with recorders.
class ExternalTreeCommandsTest : public ExternalTreeFixture
{
protected:
    // The pane has to exist and hold its tree data before the controller is built on it.
    void makeViews() override
    {
        m_pane = std::make_unique<ExternalTreePane>(*m_folders, m_center);
        m_pane->loadTreeData({});
        m_tree = std::make_unique<QMRExternalTreeViewController>(*m_pane, *m_folders, *m_prfs, m_center);
        // A fixed date makes the name of an unnamed new document predictable: 2024-05-01.md.
        m_tree->hooks().today = [] { return QDate(2024, 5, 1); };
    }
};

TEST_F(ExternalTreeCommandsTest, MenusByNodeKind)
{
    const Ptr sub = child(top(), QStringLiteral("sub"));
    const Ptr file = child(top(), QStringLiteral("a.md"));
    ASSERT_TRUE(sub && file);
    struct Case
    {
        const char *label;
        Ptr node;
        QString first;
        QString deleteTitle;
    };
    // A top folder is only taken off the list, so its delete entry is worded differently from that
    // of a sub-folder or file, which goes to the Trash. The first entry depends on whether the
    // node is a folder.
    const QList<Case> cases = {
        {"top folder", top(), QStringLiteral("Edit"), QStringLiteral("Remove the External Folder")},
        {"sub-folder", sub, QStringLiteral("Edit"), QStringLiteral("Move to Trash")},
        {"file", file, QStringLiteral("Rename"), QStringLiteral("Move to Trash")},
    };
    for (const Case &c : cases) {
        const QStringList titles = m_tree->menuTitlesForNode(c.node);
        EXPECT_EQ(titles.first(), c.first) << c.label;
        EXPECT_TRUE(titles.contains(c.deleteTitle)) << c.label;
        EXPECT_EQ(titles.last(), QStringLiteral("Show in File Manager")) << c.label;
    }
    // The group stands for no folder on disk, so adding a folder is all it offers.
    EXPECT_EQ(m_tree->menuTitlesForNode(group()), QStringList{QStringLiteral("Add External Folder...")});

    QMenu menu;
    m_tree->buildMenu(menu, file);
    QList<qint64> tags;
    QString checked;
    // Only the sort entries carry data, so this check skips the commands and separators.
    for (QAction *action : menu.actions())
        if (action->data().isValid()) {
            tags << action->data().toLongLong();
            if (action->isChecked())
                checked = action->text();
        }
    // The tags do not follow the order of the rows: 4 comes before 3. Code that handles a choice
    // must use the tag and not the row position.
    EXPECT_EQ(tags, (QList<qint64>{1, 2, 4, 3, 5, 6}));
    EXPECT_EQ(checked, QStringLiteral("Create Date DESC")); // type 0 checks the first
    const int count = int(menu.actions().size());
    m_tree->buildMenu(menu, {}); // below the rows: the last menu stays
    EXPECT_EQ(menu.actions().size(), count);
    // Triggering the entry writes the sort type to the preferences at once, with no further call
    // on the tree.
    for (QAction *action : menu.actions())
        if (action->text() == QLatin1String("File Name ASC"))
            action->trigger();
    EXPECT_EQ(m_prfs->externalModeSortType(), 3);
}

TEST_F(ExternalTreeCommandsTest, OpeningPostsTheFilesOfTheSelection)
{
    const Ptr sub = child(top(), QStringLiteral("sub"));
    const Ptr file = child(top(), QStringLiteral("a.md"));
    // A folder contributes no file, yet the notification still goes out with an empty list, so
    // receivers must cope with having nothing to open.
    m_tree->openInNewTab({sub});
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted.first().name, kQMRExternalTreeViewControllerDoubleClickedFileNotification);
    // The pane is the sender, which lets a receiver tell which tree was used.
    EXPECT_EQ(m_posted.first().sender, m_pane.get());
    EXPECT_TRUE(m_posted.first().userInfo.value(QStringLiteral("items")).toList().isEmpty());
    QList<QUrl> windows;
    m_tree->hooks().openInNewWindow = [&](const QUrl &url) { windows << url; };
    // Here the hook runs once per file and folders are skipped, so this mixed selection opens a
    // single window.
    m_tree->openInNewWindow({sub, file});
    EXPECT_EQ(windows, QList<QUrl>{QUrl::fromLocalFile(file->fullPath())});
}

TEST_F(ExternalTreeCommandsTest, NewDocumentOnAFileGoesToItsFolderAndOpens)
{
    const Ptr file = child(top(), QStringLiteral("a.md"));
    // The node is a file, so the document goes into the folder that holds it. The empty name makes
    // the tree use the date.
    const auto result = m_tree->newDocument(file, QString(), false);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.path, m_dir.filePath(QStringLiteral("src/2024-05-01.md")));
    // The node is there without a reload by the test, so the command updates the tree itself.
    EXPECT_TRUE(child(top(), QStringLiteral("2024-05-01.md")));
    EXPECT_TRUE(postedNames().contains(kQMRExternalTreeViewControllerDoubleClickedFileNotification));
    EXPECT_FALSE(m_tree->newDocument(group(), QString(), false).ok());
    // Unlike a new document, a new folder is refused on a file and does not fall back to the
    // parent folder.
    EXPECT_FALSE(m_tree->newFolder(file, QStringLiteral("x")).ok());
    ASSERT_TRUE(m_tree->newFolder(top(), QStringLiteral("made")).ok());
    EXPECT_TRUE(child(top(), QStringLiteral("made")));
}

TEST_F(ExternalTreeCommandsTest, TrashSavesFirstClosesFileTabsAndRepointsFolders)
{
    const Ptr sub = child(top(), QStringLiteral("sub"));
    const Ptr file = child(top(), QStringLiteral("a.md"));
    QStringList saved;
    QStringList repointed;
    // Returning true lets the deletion go on; a false further down stops it.
    m_tree->hooks().saveDocumentsBelow = [&](const QString &path) {
        saved << path;
        return true;
    };
    m_tree->hooks().repointDocuments = [&](const QString &from, const QString &to) { repointed << from << to; };
    // The returned list holds what could not be deleted, so empty means that both went.
    EXPECT_TRUE(m_tree->deleteNodes({file, sub}).isEmpty());
    EXPECT_EQ(saved, (QStringList{file->fullPath(), sub->fullPath()}));
    EXPECT_FALSE(QFile::exists(file->fullPath()));
    EXPECT_FALSE(child(top(), QStringLiteral("a.md")));
    // The two entries are one pair of old and new path. Only the folder is repointed, while
    // documents of a deleted file are told through the notification searched for below.
    ASSERT_EQ(repointed.size(), 2);
    EXPECT_TRUE(QFile::exists(repointed.at(1) + QStringLiteral("/b.md")));
    bool closed = false;
    // Other notifications may have been posted as well, so this looks for one with both the right
    // name and the right path.
    for (const auto &n : m_posted)
        closed = closed || (n.name == kQMRDocumentFileDidDeleteNotification
                            && n.userInfo.value(QStringLiteral("path")).toString() == file->fullPath());
    EXPECT_TRUE(closed);

    // A failed save stops the Trash; an item gone behind the tree's back keeps its node.
    make(QStringLiteral("src/c.md"));
    // The file was made directly on disk, so the tree has no node for it until its folder is read
    // again.
    m_folders->treeModel().reloadNode(*top());
    const Ptr c = child(top(), QStringLiteral("c.md"));
    m_tree->hooks().saveDocumentsBelow = [](const QString &) { return false; };
    EXPECT_EQ(m_tree->deleteNodes({c}).size(), 1);
    EXPECT_TRUE(QFile::exists(c->fullPath()));
    // Without the hook no save can refuse, so the next failure comes from the missing file alone.
    m_tree->hooks().saveDocumentsBelow = {};
    QFile::remove(c->fullPath());
    EXPECT_EQ(m_tree->deleteNodes({c}).size(), 1);
    EXPECT_TRUE(child(top(), QStringLiteral("c.md")));

    // A top folder is only removed from the list.
    const QString folder = top()->fullPath();
    // The path was copied beforehand, because top() no longer finds this node after the removal.
    m_tree->deleteNodes({top()});
    EXPECT_TRUE(m_folders->externalSourceItemManager().items().isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ExternalTreeCommandsTest, DropsAddFoldersAndReorderTopFolders)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("one")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("two")));
    // Drops the posts from the setup, so the count below belongs to this one drop.
    m_posted.clear();
    // Only one and two are added: src is already a source and a.md is no folder. The whole drop is
    // announced once, not once per folder.
    EXPECT_EQ(m_tree->dropFilePaths({m_dir.filePath(QStringLiteral("one")), m_dir.filePath(QStringLiteral("src")),
                                     m_dir.filePath(QStringLiteral("src/a.md")), m_dir.filePath(QStringLiteral("two"))}),
              2);
    EXPECT_EQ(postedNames().count(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification), 1);
    ASSERT_EQ(group()->children().size(), 3);
    const Ptr first = top();
    const Ptr sub = child(first, QStringLiteral("sub"));
    EXPECT_FALSE(m_tree->dropReorder({first}, first, 0));   // onto a top folder
    EXPECT_FALSE(m_tree->dropReorder({sub}, group(), 1));   // a sub-folder
    EXPECT_FALSE(m_tree->dropReorder({first, group()->children().at(1)}, group(), 1)); // two nodes
    // The target is a gap counted while src is still in place. From row 0 to gap 2, taking src out
    // lowers the target to 1, which is where it ends up.
    EXPECT_TRUE(m_tree->dropReorder({first}, group(), 2));
    EXPECT_EQ(QFileInfo(m_folders->externalSourceItemManager().items().at(1)->realPath()).fileName(),
              QStringLiteral("src"));
    // The index -1 means the drop hit the group's row itself and not a gap between its children.
    EXPECT_TRUE(m_tree->dropReorder({first}, group(), -1)); // onto FOLDERS: first
    EXPECT_EQ(QFileInfo(m_folders->externalSourceItemManager().items().at(0)->realPath()).fileName(),
              QStringLiteral("src"));
}

} // namespace
