// The folder tree's file work on real folders: new documents and folders, rename, Trash, source
// folders and the order of the top folders.
#include "external/ExternalFolders.h"
#include "external/QMRExternalSourceItemManager.h"
#include "external/tree/ExternalTreeFileOperations.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Ops = ExternalTreeFileOperations;
using Ptr = QMRExternalCategoryItem::Ptr;

// Each test calls the file operations on real folders below m_dir and then checks both the
// returned result and the disk. The data home is redirected as well, so trashed files land inside
// the temporary directory and not in the user's own Trash.
class ExternalTreeFileOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment belongs to the whole process, so the old value is kept for TearDown() to
        // put back before other tests run.
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data-home")).toLocal8Bit());
    }
    void TearDown() override
    {
        // qgetenv() returns an empty array both for an unset variable and for an empty one. Both
        // cases end up unset here.
        if (m_savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_savedDataHome);
    }
    QString make(const QString &relative, bool isFolder = false)
    {
        const QString path = m_dir.filePath(relative);
        if (isFolder) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).path());
            // The file object leaves its scope before the return, and its destructor writes out
            // the byte and closes it, so callers find a complete file.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
        return path;
    }
    std::unique_ptr<ExternalFolders> makeFolders()
    {
        return std::make_unique<ExternalFolders>(m_dir.filePath(QStringLiteral("support")),
                                                 velto::platform::TimerDriver::mainLoop(),
                                                 [] { return std::unique_ptr<PathWatcher>(); }, m_center);
    }
    // Lists the source folders in their stored order by last path component only, because the
    // temporary directory has a different name on each run.
    static QStringList sourcePaths(ExternalFolders &folders)
    {
        QStringList list;
        for (const auto &item : folders.externalSourceItemManager().items())
            list << QFileInfo(item->realPath()).fileName();
        return list;
    }

    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
    velto::platform::NotificationCenter m_center;
};

TEST_F(ExternalTreeFileOperationsTest, NewDocumentNames)
{
    const QString folder = make(QStringLiteral("docs"), true);
    // The date is passed in rather than read from the clock, which makes the default names
    // predictable.
    const QDate today(2024, 5, 1);
    struct Case
    {
        QString typed;
        bool bundle;
        QString expected;
    };
    // The cases share one folder and run in order, so the second empty name meets the first one's
    // file and gets "-1". ".txt" is kept as an extension, while ".final" and the upper-case ".MD"
    // are not taken as one and get ".md" added. A bundle adds ".textbundle" unless the name
    // already ends in it.
    const QList<Case> cases = {
        {QString(), false, QStringLiteral("2024-05-01.md")},
        {QString(), false, QStringLiteral("2024-05-01-1.md")},
        {QStringLiteral("notes.txt"), false, QStringLiteral("notes.txt")},
        {QStringLiteral("notes.final"), false, QStringLiteral("notes.final.md")},
        {QStringLiteral("notes.MD"), false, QStringLiteral("notes.MD.md")},
        {QStringLiteral("notes.md"), true, QStringLiteral("notes.md.textbundle")},
        {QStringLiteral("book.textbundle"), true, QStringLiteral("book.textbundle")},
    };
    for (const Case &c : cases) {
        const auto result = Ops::createNewDocument(folder, c.typed, QStringLiteral(".md"), c.bundle, today);
        ASSERT_TRUE(result.ok()) << c.typed.toStdString() << result.error.toStdString();
        EXPECT_EQ(QFileInfo(result.path).fileName(), c.expected);
    }
    // A new document is not empty: it starts with a heading mark and a space.
    QFile first(folder + QStringLiteral("/2024-05-01.md"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "# ");
    // A bundle is a folder that holds the text and an info.json beside it, so both must exist
    // after creation.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.md.textbundle/text.md")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.md.textbundle/info.json")));

    // A document name has to be a single path component. Separators and ".." are refused outright
    // rather than cleaned up.
    for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("../up")}) {
        const auto result = Ops::createNewDocument(folder, bad, QStringLiteral(".md"), false, today);
        EXPECT_FALSE(result.ok()) << bad.toStdString();
    }
    // With ".md" added, "../up" would have landed here, one level above the chosen folder.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("up.md"))));
    // A taken name is never overwritten: the next free number is used.
    make(QStringLiteral("docs/taken.md"));
    // The default extension is empty here and the result still ends in ".md". The number goes
    // before the extension, giving "taken-1.md".
    const auto next = Ops::createNewDocument(folder, QStringLiteral("taken"), QString(), false, today);
    EXPECT_EQ(QFileInfo(next.path).fileName(), QStringLiteral("taken-1.md"));
    QFile kept(folder + QStringLiteral("/taken.md"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "x");
    // A vanished folder is an error.
    EXPECT_FALSE(Ops::createNewDocument(m_dir.filePath(QStringLiteral("gone")), {}, {}, false, today).ok());
}

TEST_F(ExternalTreeFileOperationsTest, NewFolderNamesNestAndRefuseBadComponents)
{
    const QString folder = make(QStringLiteral("docs"), true);
    // An empty name falls back to "New Folder", and a second one is numbered in the same way as
    // documents are.
    EXPECT_EQ(QFileInfo(Ops::createNewFolder(folder, {}).path).fileName(), QStringLiteral("New Folder"));
    EXPECT_EQ(QFileInfo(Ops::createNewFolder(folder, {}).path).fileName(), QStringLiteral("New Folder-1"));
    // Unlike a document name, a folder name may contain slashes, and the folders in between are
    // created too.
    const auto nested = Ops::createNewFolder(folder, QStringLiteral("a/b"));
    ASSERT_TRUE(nested.ok());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/a/b")).isDir());
    // Every component has to be a real name. An absolute path, an empty component as in "a//b",
    // and "." or ".." anywhere make the whole request fail.
    for (const QString &bad : {QStringLiteral("/abs"), QStringLiteral("a/../b"), QStringLiteral("a//b"),
                               QStringLiteral("."), QStringLiteral("..")})
        EXPECT_FALSE(Ops::createNewFolder(folder, bad).ok()) << bad.toStdString();
}

TEST_F(ExternalTreeFileOperationsTest, RenameRefusesTakenNamesAndMovesThroughOpenDocuments)
{
    const QString file = make(QStringLiteral("docs/one.md"));
    make(QStringLiteral("docs/two.md"));
    auto node = std::make_shared<QMRExternalCategoryItem>(file);
    node->catType = QMRBaseTreeItem::CatTypeExternalFile;
    node->setName(QStringLiteral("one.md"));

    // Each rename reports through keep, and last holds the latest result. It is checked straight
    // after the calls made without a mover, so those have to report before they return.
    Ops::PathResult last{QStringLiteral("unset"), {}};
    const auto keep = [&](const Ops::PathResult &result) { last = result; };
    Ops::renameNode(node, QStringLiteral("two.md"), {}, keep);
    EXPECT_FALSE(last.ok());
    EXPECT_TRUE(QFile::exists(file));
    // An empty or unchanged name is no error but a success with an empty path, which is how a
    // caller can tell that nothing was renamed.
    for (const QString &same : {QString(), QStringLiteral("one.md")}) {
        Ops::renameNode(node, same, {}, keep);
        EXPECT_TRUE(last.ok() && last.path.isEmpty());
    }
    // The new name may not lead out of the node's folder, as with new documents.
    Ops::renameNode(node, QStringLiteral("../out.md"), {}, keep);
    EXPECT_FALSE(last.ok());

    // An open document moves its own file; the node follows once the move is done.
    QStringList moves;
    // The mover only stores the work instead of doing it, so the test can look at the node between
    // the request and the end of the move.
    std::function<void(const QString &)> pending;
    const Ops::DocumentMover mover = [&](const QString &from, const QString &to, auto completion) {
        moves << from << to;
        // Everything is captured by value, since this runs after the mover has returned. The comma
        // keeps the order: the file is renamed first, then the completion reports success with an
        // empty error.
        pending = [completion, from, to](const QString &) { QFile::rename(from, to), completion({}); };
        return true;
    };
    Ops::renameNode(node, QStringLiteral("three.md"), mover, keep);
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(node->fullPath(), file); // not yet moved
    pending({});
    EXPECT_EQ(node->fullPath(), m_dir.filePath(QStringLiteral("docs/three.md")));
    EXPECT_EQ(node->name, QStringLiteral("three.md"));
    // The reported path is the new one, and the node's path and name already agree with it.
    EXPECT_EQ(last.path, node->fullPath());

    // A folder moves on disk.
    const QString sub = make(QStringLiteral("docs/sub"), true);
    auto folderNode = std::make_shared<QMRExternalCategoryItem>(sub);
    folderNode->catType = QMRBaseTreeItem::CatTypeSub;
    folderNode->setName(QStringLiteral("sub"));
    // The mover is handed over here too but not used for a folder. The list still has two entries,
    // the from and to of the one file move.
    Ops::renameNode(folderNode, QStringLiteral("renamed"), mover, keep);
    EXPECT_TRUE(last.ok());
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("docs/renamed"))).isDir());
    EXPECT_EQ(moves.size(), 2); // folders are not moved through documents
}

TEST_F(ExternalTreeFileOperationsTest, TrashAnswersWhereTheItemWentOrWhy)
{
    const QString file = make(QStringLiteral("docs/gone.md"));
    const auto result = Ops::moveItemToTrash(file);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(QFile::exists(file));
    // On success the result holds the item's place in the Trash, not the path it came from.
    EXPECT_TRUE(QFile::exists(result.path));
    EXPECT_FALSE(Ops::moveItemToTrash(file).ok()); // already gone: an error, nothing deleted
}

TEST_F(ExternalTreeFileOperationsTest, SourceFoldersAreAddedOnceAndReordered)
{
    auto folders = makeFolders();
    // The tree is loaded while there are no sources yet, so the four nodes counted further down
    // must have been put in by addSourceFolders() itself.
    folders->fetchExternalTreeDataWithCompletion({});
    const QString a = make(QStringLiteral("a"), true);
    const QString b = make(QStringLiteral("b"), true);
    const QString file = make(QStringLiteral("f.md"));
    ASSERT_TRUE(QFile::link(a, m_dir.filePath(QStringLiteral("link-a"))));
    // The return value counts the folders really added: of the three paths, the plain file is
    // skipped.
    EXPECT_EQ(Ops::addSourceFolders(*folders, {a, b, file}), 2);
    // Neither a trailing slash nor a symbolic link makes a new source, because both lead to the
    // folder "a" that is already listed.
    EXPECT_EQ(Ops::addSourceFolders(*folders, {a + u'/', m_dir.filePath(QStringLiteral("link-a"))}), 0);
    const QString c = make(QStringLiteral("c"), true);
    const QString d = make(QStringLiteral("d"), true);
    EXPECT_EQ(Ops::addSourceFolders(*folders, {c, d}), 2);
    EXPECT_EQ(sourcePaths(*folders), (QStringList{"a", "b", "c", "d"}));

    const Ptr group = folders->externalTreeData().first();
    ASSERT_EQ(group->children().size(), 4);
    // Sorts a copy of the children by sortNumber(), so the check rests on the stored numbers and
    // not on the position of the nodes in children().
    const auto order = [&] {
        QList<Ptr> nodes = group->children();
        std::stable_sort(nodes.begin(), nodes.end(), [](const Ptr &x, const Ptr &y) { return x->sortNumber() < y->sortNumber(); });
        QStringList names;
        for (const Ptr &node : nodes)
            names << QFileInfo(node->fullPath()).fileName();
        return names;
    };
    // Finds a top folder by the last component of its path and gives a null pointer if there is
    // none.
    const auto nodeNamed = [&](const QString &name) {
        for (const Ptr &node : group->children())
            if (QFileInfo(node->fullPath()).fileName() == name)
                return node;
        return Ptr();
    };
    // The target row is a gap counted before the node is taken out. With a, b, c, d, row 2 is the
    // gap before c, so "a" ends up at index 1.
    ASSERT_TRUE(Ops::moveExternalTopCat(*folders, *group, nodeNamed("a"), 2));
    EXPECT_EQ(order(), (QStringList{"b", "a", "c", "d"}));
    EXPECT_EQ(sourcePaths(*folders), (QStringList{"b", "a", "c", "d"}));
    // Row 4 equals the number of folders and means the end of the list. "b" leaves index 0 and
    // lands at index 3.
    ASSERT_TRUE(Ops::moveExternalTopCat(*folders, *group, nodeNamed("b"), 4));
    EXPECT_EQ(order(), (QStringList{"a", "c", "d", "b"}));
    // Moving up needs no correction for the removed node: row 0 is the final index.
    ASSERT_TRUE(Ops::moveExternalTopCat(*folders, *group, nodeNamed("d"), 0));
    EXPECT_EQ(order(), (QStringList{"d", "a", "c", "b"}));
    EXPECT_EQ(sourcePaths(*folders), (QStringList{"d", "a", "c", "b"}));

    // The order is saved.
    auto reread = makeFolders();
    // A second object over the same "support" directory has only the saved list to go by, so a
    // matching order shows that the moves were written to disk.
    EXPECT_EQ(sourcePaths(*reread), (QStringList{"d", "a", "c", "b"}));
}

} // namespace
