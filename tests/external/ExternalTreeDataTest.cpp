// The external folder tree: scanning folders, merging rescans, the top level and the item model.
#include "editor/document/DocumentHooks.h"
#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/ExternalTreeModel.h"
#include "external/QMRExternalRecentDocumentManager.h"
#include "external/QMRExternalSettingData.h"
#include "external/QMRExternalSourceItemManager.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

using Ptr = QMRExternalCategoryItem::Ptr;

// Tests work on real files below one temporary folder, from a single node up to the whole
// ExternalFolders object with its item model. With no watchers running, a change on disk reaches
// the tree only when a test asks for a reload or posts a notification.
class ExternalTreeDataTest : public ::testing::Test
{
protected:
    // Creates missing parents, so one call can lay out a nested path. Asking for a folder that
    // already exists changes nothing, which lets addSource be used on a folder filled earlier.
    QString make(const QString &relative, bool isFolder = false)
    {
        const QString path = m_dir.filePath(relative);
        if (isFolder) {
            QDir().mkpath(path);
        } else {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
        return path;
    }
    static QStringList names(const QList<Ptr> &nodes)
    {
        QStringList list;
        for (const Ptr &node : nodes)
            list << node->name;
        return list;
    }
    // The caller and the manager share the returned item. A test that wants the source gone must
    // remove it from the manager and also reset its own pointer.
    QMRExternalSourceItemPtr addSource(ExternalFolders &folders, const QString &relative)
    {
        auto item = std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(make(relative, true)));
        folders.externalSourceItemManager().addItem(item);
        return item;
    }
    std::unique_ptr<ExternalFolders> makeFolders()
    {
        // A factory that makes no watchers: these tests do not watch.
        return std::make_unique<ExternalFolders>(m_dir.filePath(QStringLiteral("support")),
                                                 velto::platform::TimerDriver::mainLoop(),
                                                 [] { return std::unique_ptr<PathWatcher>(); }, m_center);
    }

    QTemporaryDir m_dir;
    velto::platform::NotificationCenter m_center;
};

TEST_F(ExternalTreeDataTest, AScanListsEntriesInTextOrderWithTheirKinds)
{
    make("S/b.md");
    make("S/A.md");
    make("S/.DS_Store");
    make("S/.VeltoMetaData/setting.json");
    make("S/images", true);
    make("S/.git", true);
    make("S/Notes.textbundle/text.md");
    make("S/empty", true);
    const auto node = std::make_shared<QMRExternalCategoryItem>(m_dir.filePath("S"));
    const QList<Ptr> children = node->children();
    // Upper case sorts before lower case, so A.md precedes b.md. The hidden .git stays in the
    // list, while .DS_Store and the settings folder are left out.
    EXPECT_EQ(names(children), (QStringList{".git", "A.md", "Notes.textbundle", "b.md", "empty", "images"}));
    for (const Ptr &child : children) {
        // Notes.textbundle is a folder on disk but is treated as a document, so it gets the file
        // values 50 and 999999.
        const bool isFolder = child->name == ".git" || child->name == "empty" || child->name == "images";
        EXPECT_EQ(child->catType, isFolder ? 13 : 50) << child->name.toStdString();
        EXPECT_EQ(child->sortNumber(), isFolder ? 1 : 999999) << child->name.toStdString();
        // Folders report no dates, so code that sorts by date must handle an empty value.
        EXPECT_EQ(child->creationDate().has_value(), !isFolder);
        EXPECT_EQ(child->modificationDate().has_value(), !isFolder);
        EXPECT_EQ(child->parentItem(), node);
    }
    const Ptr bundle = children.at(2);
    EXPECT_TRUE(bundle->isLeaf()); // never entered
    // An empty folder is a leaf too, so being a leaf does not mean that a node is a file.
    EXPECT_TRUE(children.at(4)->isLeaf());
    EXPECT_TRUE(children.at(0)->isLeaf()); // .git is empty
}

TEST_F(ExternalTreeDataTest, CloudPlaceholdersBecomeNodesAndDocumentsAreListedForDownload)
{
    make("S/.Chapter.md.icloud");
    make("S/.photo.png.icloud");
    QMRExternalCategoryItem node(m_dir.filePath("S"));
    EXPECT_EQ(names(node.children()), (QStringList{".Chapter.md.icloud", ".photo.png.icloud"}));
    // Both placeholders become nodes, but only the document is listed for download, not the
    // picture. Its address is that of the real file: .Chapter.md.icloud loses the leading dot and
    // the suffix and becomes Chapter.md.
    ASSERT_EQ(node.iCloudNeedSyncURLs().size(), 1);
    EXPECT_EQ(node.iCloudNeedSyncURLs().first().toLocalFile(), m_dir.filePath("S/Chapter.md"));
}

TEST_F(ExternalTreeDataTest, ARescanKeepsSurvivingNodesAndAppendsNewOnes)
{
    make("S/a.md");
    make("S/b.md");
    make("S/sub/c.md");
    QMRExternalCategoryItem node(m_dir.filePath("S"));
    const QList<Ptr> before = node.children();
    ASSERT_EQ(before.size(), 3);
    const Ptr sub = before.at(2);
    // Loads the children of sub before the rescan, so the last check can tell whether that state
    // is kept.
    ASSERT_EQ(sub->children().size(), 1);
    QFile::remove(m_dir.filePath("S/a.md"));
    // In a fresh scan this name would sort first. After a rescan it comes last, because surviving
    // nodes keep their order and new ones are appended.
    make("S/0-new.md");
    node.reloadChildren();
    EXPECT_EQ(names(node.children()), (QStringList{"b.md", "sub", "0-new.md"}));
    // Compares pointers: the surviving node is the same object and not a new one with an equal
    // name.
    EXPECT_EQ(node.children().at(0), before.at(1));
    EXPECT_EQ(node.children().at(1), sub);
    EXPECT_TRUE(sub->isChildrenLoaded());
}

TEST_F(ExternalTreeDataTest, TheTopListHasTheFoldersGroupAndLateSourcesGetHigherSortNumbers)
{
    auto folders = makeFolders();
    addSource(*folders, "one");
    addSource(*folders, "two");
    int ran = 0;
    folders->fetchExternalTreeDataWithCompletion([&] { ++ran; });
    // The completion has already run when the call returns, so the tree can be read straight away.
    EXPECT_EQ(ran, 1);
    ASSERT_EQ(folders->externalTreeData().size(), 1);
    const Ptr group = folders->externalTreeData().first();
    EXPECT_EQ(group->name, "FOLDERS");
    // This path is a label and not a place on disk, so it must not be passed to file calls.
    EXPECT_EQ(group->fullPath(), "Folders");
    EXPECT_EQ(group->catType, 1);
    EXPECT_EQ(group->folderType(), 1);
    ASSERT_EQ(group->children().size(), 2);
    EXPECT_EQ(group->children().at(1)->sortNumber(), 1);
    EXPECT_EQ(group->children().at(1)->folderType(), 2);
    EXPECT_EQ(group->children().at(1)->catType, 12);

    auto third = addSource(*folders, "three");
    QMRExternalSettingData &settings = third->settingData();
    settings.setName(QStringLiteral("Blog"));
    folders->updateExternalTreeDataTopItems();
    // The second call shows that updating is repeatable: the late source still has only one node.
    folders->updateExternalTreeDataTopItems();
    ASSERT_EQ(group->children().size(), 3);
    // The late source gets a number above the 1 of the last folder from the first fetch, so it
    // sorts behind the folders already there.
    EXPECT_EQ(group->children().at(2)->sortNumber(), 6);
    EXPECT_EQ(group->children().at(2)->displayName(), "Blog");
    EXPECT_EQ(folders->topNodeForSource(*third), group->children().at(2));

    // A removed source's node keeps the last name it showed.
    const Ptr node = group->children().at(2);
    folders->externalSourceItemManager().removeItem(third);
    // Gives up the last pointer the test holds. The node does not keep its source alive, so from
    // here on it has to answer from the name it remembered.
    third.reset();
    EXPECT_FALSE(node->hasRootSource());
    EXPECT_EQ(node->displayName(), "Blog");
}

TEST_F(ExternalTreeDataTest, TheCloudGroupListsFoldersByNameWithNumbersByValue)
{
    auto folders = makeFolders();
    make("cloud/Archive 10", true);
    make("cloud/archive 9", true);
    make("cloud/velto_documents_library", true);
    make("cloud/.hidden", true);
    make("cloud/file.md");
    const Ptr group = folders->buildICloudGroup(m_dir.filePath("cloud"));
    EXPECT_EQ(group->fullPath(), "iCloud Drive");
    EXPECT_EQ(group->folderType(), 4);
    // Of the five entries, the hidden folder, the plain file and the app's own library folder are
    // left out.
    ASSERT_EQ(group->children().size(), 2);
    // Compared as plain text, Archive 10 would come first. Here case is ignored and the digits
    // count as numbers, so 9 precedes 10.
    EXPECT_EQ(group->children().at(0)->name, "archive 9");
    EXPECT_EQ(group->children().at(0)->sortNumber(), 0);
    EXPECT_EQ(group->children().at(1)->name, "Archive 10");
    EXPECT_EQ(group->children().at(1)->sortNumber(), 1);
    EXPECT_EQ(group->children().at(1)->folderType(), 5);
    EXPECT_EQ(folders->externalICloudSourceItems().size(), 2);
    EXPECT_TRUE(ExternalFolders::isHideTheICloudFolderInExternalWidthURL(
        QUrl::fromLocalFile(m_dir.filePath("cloud/velto_documents_library"))));

    // With a container set, the group comes first in the top list.
    folders->setICloudDocumentsURL(QUrl::fromLocalFile(m_dir.filePath("cloud")));
    folders->fetchExternalTreeDataWithCompletion({});
    // No external source was added in this test, so the FOLDERS group is present even when it is
    // empty.
    ASSERT_EQ(folders->externalTreeData().size(), 2);
    EXPECT_EQ(folders->externalTreeData().at(0)->fullPath(), "iCloud Drive");
}

TEST_F(ExternalTreeDataTest, TheDocumentLayerFindsTopFoldersAndRecordsRecentDocuments)
{
    auto folders = makeFolders();
    DocumentHooks hooks;
    folders->installDocumentHooks(hooks);
    auto source = addSource(*folders, "S");
    source->settingData().setFolderType(11);
    // The hook reads top folders from the tree and not from the source manager, so a source added
    // before the first fetch is not seen yet.
    EXPECT_TRUE(hooks.externalSourceFolders().isEmpty()); // the tree is not built yet
    folders->fetchExternalTreeDataWithCompletion({});
    const QList<ExternalSourceFolder> found = hooks.externalSourceFolders();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().fullPath, m_dir.filePath("S"));
    // The setter takes the value as given. The document layer gets the checked form, so a path
    // that leaves the folder arrives as media.
    source->settingData().setMediaFloder(QStringLiteral("../outside"));
    // Asks the hook again, because the settings should reflect the change made after the first
    // call.
    const auto settings = hooks.externalSourceFolders().first().settingData;
    EXPECT_EQ(settings->folderType, 11);
    EXPECT_EQ(settings->mediaFloder, "media");
    hooks.addExternalRecentDocument(m_dir.filePath("S/a.md"));
    EXPECT_EQ(folders->externalRecentDocumentManager().items(), QStringList{m_dir.filePath("S/a.md")});
}

TEST_F(ExternalTreeDataTest, TheModelStaysConsistentOverFetchesAndRescansInTwoViews)
{
    auto folders = makeFolders();
    make("S/a.md");
    make("S/notes/n1.md");
    make("S/notes/deep/d.md");
    addSource(*folders, "S");
    folders->fetchExternalTreeDataWithCompletion({});
    ExternalTreeModel &model = folders->treeModel();
    // Checks the model on each change it signals and aborts on the first inconsistency, so the
    // steps below test more than the expectations they spell out.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Two views with different rows expanded share the model, so a change must suit both: notes is
    // open in the first only.
    QTreeView first;
    QTreeView second;
    first.setModel(&model);
    second.setModel(&model);
    // Plain indexes are not updated when rows move. The group and source stay at row 0 and can be
    // used throughout, but notes has to be looked up again after the rescan.
    const QModelIndex group = model.index(0, 0);
    first.expand(group);
    const QModelIndex source = model.index(0, 0, group);
    ASSERT_TRUE(source.isValid());
    first.expand(source);
    ASSERT_EQ(model.rowCount(source), 2);
    const QModelIndex notes = model.index(1, 0, source);
    EXPECT_EQ(model.data(notes).toString(), "notes");
    first.expand(notes);
    second.expand(group);
    second.expand(source);
    EXPECT_EQ(model.rowCount(notes), 2);

    // Changes on disk, reported for S and S/notes.
    QFile::remove(m_dir.filePath("S/a.md"));
    make("S/b.md");
    make("S/notes/n2.md");
    // Both a folder and its own sub-folder are reported, along with a path that is not in the tree
    // and has to be ignored.
    m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                  {{"changePaths", QStringList{m_dir.filePath("S"), m_dir.filePath("S/notes"), "/nowhere"}}});
    ASSERT_EQ(model.rowCount(source), 2);
    // With a.md gone, notes moves from row 1 to row 0, and the new b.md is appended behind it.
    EXPECT_EQ(model.data(model.index(0, 0, source)).toString(), "notes");
    EXPECT_EQ(model.data(model.index(1, 0, source)).toString(), "b.md");
    const QModelIndex notesAfter = model.index(0, 0, source);
    // The folder is still expanded although its row changed, because the rescan kept its node.
    EXPECT_TRUE(first.isExpanded(notesAfter));
    EXPECT_TRUE(second.isExpanded(source));
    // The three rows are deep, n1.md and n2.md.
    EXPECT_EQ(model.rowCount(notesAfter), 3);
    EXPECT_EQ(model.indexForPath(m_dir.filePath("S/notes/n2.md")).data().toString(), "n2.md");

    // A renamed item's folder is read again.
    make("S/renamed.md");
    // A single path names the item itself, so its parent folder is the one to read again. S then
    // holds notes, b.md and renamed.md.
    m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                  {{"path", m_dir.filePath("S/renamed.md")}});
    EXPECT_EQ(model.rowCount(source), 3);

    // A folder whose rows were never shown is rescanned without row signals.
    make("S/notes/deep/e.md");
    // No view expanded deep, so its new file must not be announced as inserted rows. Nothing is
    // compared here: the tester would abort if the model's signals did not fit.
    model.reloadPaths({m_dir.filePath("S/notes/deep")});
    folders->updateExternalTreeDataTopItems();
}

} // namespace
