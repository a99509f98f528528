// The folder tree's pane over real folders: drops through the view's model, the column width
// modes, the rearrange pass, reveal and following the current document, opening files through the
// file coordinator and the preview panel.
#include "ExternalTreeFixtureSupport.h"
#include "editor/document/QMRZNDocument.h"
#include "external/ExternalFolders.h"
#include "external/ExternalTreePane.h"
#include "external/ExternalWindowServices.h"
#include "external/QMRExternalSourceItemManager.h"
#include "external/tree/CloudFileCoordinator.h"
#include "external/tree/ExternalTreeOutlineView.h"
#include "external/tree/ExternalTreeRowDelegate.h"
#include "external/tree/ExternalTreeSortProxyModel.h"
#include "external/tree/FilePreviewPanel.h"
#include "external/tree/QMRExternalTreeViewController.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/QtPrinters.h"
#include "platform/UserDefaults.h"
#include "window/QMREditorWrapViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

namespace {

using velto::platform::Notification;

// Holds each coordinated read until the test answers it.
class HeldCoordinator : public CloudFileCoordinator
{
public:
    Ubiquity ubiquityOfItem(const QString &) const override { return Ubiquity::Ubiquitous; }
    // Keeps the callback instead of calling it, which leaves the read open so a test can look at
    // the busy state in between.
    void coordinateReadingItem(const QString &path, std::function<void(bool)> done) override
    {
        reads << path;
        pending.push_back(std::move(done));
    }
    // Answers the oldest read first and needs at least one pending. The callback is taken out of
    // the list before it runs, so a read started from inside it is queued behind the others
    // without disturbing this one.
    void answer(bool readable)
    {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(readable);
    }
    QStringList reads;
    std::vector<std::function<void(bool)>> pending;
};

class ExternalTreePaneTest : public ExternalTreeFixture
{
protected:
    // The controller takes a reference to the pane, so the pane comes first. top() is valid only
    // after loadTreeData(), hence the expanding comes last. The fixed size gives the width and
    // scroll tests a known start.
    void makeViews() override
    {
        m_pane = std::make_unique<ExternalTreePane>(*m_folders, m_center);
        m_pane->resize(240, 400);
        m_tree = std::make_unique<QMRExternalTreeViewController>(*m_pane, *m_folders, *m_prfs, m_center);
        m_pane->loadTreeData({});
        m_pane->expandNode(viewIndex(top()));
    }
    // Tests ask for the index each time they need it, because an index kept from before a refresh
    // or a re-sort may no longer fit the row.
    QModelIndex viewIndex(const Ptr &node) const { return m_pane->viewIndexForNode(node.get()); }
    QStringList selectedPaths() const
    {
        QStringList paths;
        for (const QModelIndex &index : m_pane->outline()->selectionModel()->selectedRows())
            paths << m_pane->nodeForViewIndex(index)->fullPath();
        return paths;
    }
    // Filters the recorded notifications by name and keeps their posting order.
    QList<Notification> posted(const QString &name) const
    {
        QList<Notification> found;
        for (const auto &n : m_posted)
            if (n.name == name)
                found << n;
        return found;
    }
    QStringList sourceNames() const
    {
        QStringList names;
        for (const auto &item : m_folders->externalSourceItemManager().items())
            names << QFileInfo(item->realPath()).fileName();
        return names;
    }
};

TEST_F(ExternalTreePaneTest, DroppedFoldersBecomeSourcesThroughTheViewsModel)
{
    ExternalTreeSortProxyModel *model = m_pane->proxy();
    QMimeData files;
    // A mixed drop: a new folder, a folder that is already a source, a plain file, a folder with a
    // trailing slash and a web address. Only "one" and "two" may come out as new sources.
    files.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("one"))), QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("src"))),
                   QUrl::fromLocalFile(make(QStringLiteral("loose.md"))), QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("two/"))),
                   QUrl(QStringLiteral("https://example.invalid/folder"))});
    // fromLocalFile() only builds a URL and does not look at the disk, so the folders need to
    // exist no earlier than the drop.
    QDir().mkpath(m_dir.filePath(QStringLiteral("one")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("two")));
    // File drops are taken wherever they land, even onto a file row.
    const QModelIndex fileRow = viewIndex(child(top(), QStringLiteral("a.md")));
    EXPECT_TRUE(model->canDropMimeData(&files, Qt::CopyAction, -1, 0, fileRow));
    m_posted.clear();
    EXPECT_TRUE(model->dropMimeData(&files, Qt::CopyAction, -1, 0, fileRow));
    EXPECT_EQ(sourceNames(), (QStringList{QStringLiteral("src"), QStringLiteral("one"), QStringLiteral("two")}));
    // The whole drop causes one rearrange notification, not one for each folder.
    EXPECT_EQ(posted(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification).size(), 1);
    EXPECT_EQ(model->rowCount(viewIndex(group())), 3);

    // Markdown files alone: taken, nothing changes.
    QMimeData markdown;
    markdown.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("src/a.md")))});
    m_posted.clear();
    EXPECT_TRUE(model->dropMimeData(&markdown, Qt::CopyAction, -1, 0, QModelIndex()));
    EXPECT_EQ(sourceNames().size(), 3);
    EXPECT_TRUE(m_posted.isEmpty());

    // What a drag out of the tree carries: the files' URLs and the tree's marker.
    const QModelIndex row = viewIndex(child(top(), QStringLiteral("a.md")));
    std::unique_ptr<QMimeData> out(model->mimeData({row}));
    EXPECT_EQ(out->urls(), QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("src/a.md")))});
    EXPECT_TRUE(out->hasFormat(kQMR_EXTERNAL_TREE_PASTEBOARD_TYPE));
    // Coming from another window's tree it is no reorder here and adds nothing.
    EXPECT_FALSE(model->canDropMimeData(out.get(), Qt::MoveAction, 0, 0, viewIndex(group())));
    // The FOLDERS row is a heading that cannot be selected, while the file rows below it can.
    EXPECT_FALSE(model->flags(viewIndex(group())) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model->flags(row) & Qt::ItemIsSelectable);
}

TEST_F(ExternalTreePaneTest, LocalReordersMoveOneTopFolderWithinFolders)
{
    for (const char *name : {"b", "c", "d"})
        addSource(QString::fromLatin1(name));
    // The sources were added behind the loaded tree's back, so their nodes have to be brought in
    // before any can be dragged.
    m_folders->updateExternalTreeDataTopItems();
    ASSERT_EQ(sourceNames(), (QStringList{"src", "b", "c", "d"}));
    ExternalTreeSortProxyModel *model = m_pane->proxy();
    ExternalTreeOutlineView *view = m_pane->outline();
    // Imitates one drag from start to end. As in a real drag, dropMimeData() is called only when
    // canDropMimeData() agreed, and the result is true only if both did.
    const auto drop = [&](const Ptr &node, const QModelIndex &target, int row, bool fromThisView = true) {
        std::unique_ptr<QMimeData> data(model->mimeData({viewIndex(node)}));
        // The marker in the mime data is not enough for a reorder: the view must also know the
        // dragged rows and that the drag began in it. Both are reset afterwards so that the next
        // drop starts without them.
        view->setDraggedIndexes({QPersistentModelIndex(viewIndex(node))});
        view->setDragFromThisView(fromThisView);
        const bool can = model->canDropMimeData(data.get(), Qt::MoveAction, row, 0, target);
        const bool done = can && model->dropMimeData(data.get(), Qt::MoveAction, row, 0, target);
        view->setDraggedIndexes({});
        view->setDragFromThisView(false);
        return done;
    };
    const auto topNamed = [&](const QString &name) { return child(group(), name); };
    struct Case
    {
        const char *label;
        QString moved;
        int row;
        QStringList order;
    };
    // Each case starts from the order the one before left. Row 2 is the gap before c, so "src"
    // goes to index 1; row 4 is the end. Row -1 means a drop on the FOLDERS row itself and puts
    // the folder first, which restores the starting order.
    const QList<Case> cases = {
        {"first to 2", "src", 2, {"b", "src", "c", "d"}},
        {"second to 4", "src", 4, {"b", "c", "d", "src"}},
        {"onto FOLDERS", "src", -1, {"src", "b", "c", "d"}},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(drop(topNamed(c.moved), viewIndex(group()), c.row)) << c.label;
        EXPECT_EQ(sourceNames(), c.order) << c.label;
        // The rows of the proxy are read as well, because the stored list and what the view shows
        // have to agree after each move.
        QStringList shown;
        const QModelIndex folders = viewIndex(group());
        for (int row = 0; row < model->rowCount(folders); ++row)
            shown << m_pane->nodeForViewIndex(model->index(row, 0, folders))->name;
        EXPECT_EQ(shown, c.order) << c.label;
    }
    // Saved: a fresh read of the list has the order.
    QMRExternalSourceItemManager reread(m_dir.filePath(QStringLiteral("support")), m_center);
    EXPECT_EQ(reread.items().size(), 4);
    EXPECT_EQ(QFileInfo(reread.items().first()->realPath()).fileName(), QStringLiteral("src"));

    EXPECT_FALSE(drop(topNamed("b"), viewIndex(topNamed("c")), 0));                 // onto a top folder
    const QModelIndex folders = viewIndex(group());
    EXPECT_FALSE(drop(child(topNamed("src"), "sub"), folders, 1));                  // a sub-folder
    EXPECT_FALSE(drop(topNamed("b"), folders, 1, false));                           // from another view
    // Built by hand, since drop() handles a single node. Either folder could be moved alone, but
    // two at once are refused.
    std::unique_ptr<QMimeData> two(model->mimeData({viewIndex(topNamed("b")), viewIndex(topNamed("c"))}));
    view->setDraggedIndexes({QPersistentModelIndex(viewIndex(topNamed("b"))), QPersistentModelIndex(viewIndex(topNamed("c")))});
    view->setDragFromThisView(true);
    EXPECT_FALSE(model->canDropMimeData(two.get(), Qt::MoveAction, 1, 0, folders)); // two nodes
    view->setDraggedIndexes({});
    // None of the refused drops has changed the order left by the last case.
    EXPECT_EQ(sourceNames(), (QStringList{"src", "b", "c", "d"}));
}

TEST_F(ExternalTreePaneTest, ColumnWidthModes)
{
    // No rows yet, then short names, then the fixed mode.
    ExternalFolders empty(m_dir.filePath(QStringLiteral("support-empty")), velto::platform::TimerDriver::mainLoop(),
                          [] { return std::unique_ptr<PathWatcher>(); }, m_center);
    // This pane has no rows to measure, so it answers with the fixed width for an empty tree.
    ExternalTreePane bare(empty, m_center);
    EXPECT_EQ(bare.fittedColumnWidth(), ExternalTreePane::kEmptyColumnWidth);

    m_pane->show();
    QCoreApplication::processEvents();
    // 128 is 80 + 48: short names do not shrink the column any further, and the 48 is the same
    // amount that is added to the long name below.
    EXPECT_EQ(m_pane->fittedColumnWidth(), 128); // every name is narrower than 80 points
    // fittedColumnWidth() is worked out on the call, while the column itself may be adjusted later
    // from the event loop, so this waits for it.
    QTRY_COMPARE(m_pane->columnWidth(), 128);

    const QString longName = QStringLiteral("a-document-with-a-really-quite-long-name-for-a-sidebar.md");
    make(QStringLiteral("src/") + longName);
    m_tree->refresh(top());
    QCoreApplication::processEvents();
    const int fitted = m_pane->fittedColumnWidth();
    // The file lies two levels down, below FOLDERS and "src", which gives two indentations. The
    // text is measured in the view's own font, so the expected value holds for whatever font the
    // machine uses.
    const int expected = 2 * m_pane->outline()->indentation() + QFontMetrics(m_pane->outline()->font()).horizontalAdvance(longName) + 48;
    EXPECT_EQ(fitted, expected);
    // The widest name is drawn whole: the column holds what the view needs for its rows (their
    // indentation, the disclosure mark of the top level, the icon and the text with its margins).
    const QAbstractItemView *view = m_pane->outline();
    EXPECT_GE(fitted, view->sizeHintForColumn(0));
    QTRY_COMPARE(m_pane->columnWidth(), fitted);
    EXPECT_GT(fitted, m_pane->outline()->viewport()->width()); // the sidebar scrolls sideways

    // In fixed mode the names no longer matter: the column is the viewport's width less 40, and it
    // changes at once with the setting.
    m_prfs->setIsExternalTreeContentFixedWidth(true);
    EXPECT_EQ(m_pane->columnWidth(), m_pane->outline()->viewport()->width() - 40);
    // The width is not frozen when the mode is switched on but follows the pane when that is
    // resized.
    m_pane->resize(300, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_pane->columnWidth(), m_pane->outline()->viewport()->width() - 40);
    // Leaving the fixed mode brings back the fitted width, unchanged because the names are the
    // same.
    m_prfs->setIsExternalTreeContentFixedWidth(false);
    QTRY_COMPARE(m_pane->columnWidth(), fitted);
}

TEST_F(ExternalTreePaneTest, RearrangeKeepsNodesSelectionAndScrollAndAddsYPos)
{
    // The number is padded to two digits, giving f00.md to f39.md. Forty rows in a pane 200 high
    // leave enough scroll range for the offsets used below.
    for (int i = 0; i < 40; ++i)
        make(QStringLiteral("src/f%1.md").arg(i, 2, 10, QLatin1Char('0')));
    m_tree->refresh(top());
    m_pane->resize(240, 200);
    m_pane->show();
    QCoreApplication::processEvents();
    const Ptr file = child(top(), QStringLiteral("f10.md"));
    m_pane->outline()->selectionModel()->select(viewIndex(file), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QScrollBar *scroller = m_pane->outline()->verticalScrollBar();
    ASSERT_GT(scroller->maximum(), 200);
    scroller->setValue(100);

    make(QStringLiteral("src/new.md"));
    // "changePaths" names the folders to read again from disk. Without a refresh() call here, the
    // new file can only appear through this notification.
    m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                  {{QStringLiteral("changePaths"), QStringList{top()->fullPath()}}});
    EXPECT_TRUE(child(top(), QStringLiteral("new.md"))); // rescanned
    // Rescanning reuses the existing node objects. Selection and expansion can stay as they are
    // because the nodes behind them are not replaced.
    EXPECT_EQ(child(top(), QStringLiteral("f10.md")), file); // the same node
    EXPECT_EQ(selectedPaths(), QStringList{file->fullPath()});
    EXPECT_EQ(scroller->value(), 100);

    // "yPos" is added to the present scroll position and is not a position itself: 100 + 40 = 140.
    m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr, {{QStringLiteral("yPos"), 40}});
    EXPECT_EQ(scroller->value(), 140);
    // Ten short of the end, an offset of 40 would go 30 too far, so the scroll bar stops at its
    // maximum.
    scroller->setValue(scroller->maximum() - 10);
    m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr, {{QStringLiteral("yPos"), 40}});
    EXPECT_EQ(scroller->value(), scroller->maximum());

    // "addFolder" expands a collapsed FOLDERS group.
    m_pane->outline()->collapse(viewIndex(group()));
    m_center.post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                  {{QStringLiteral("op"), QStringLiteral("addFolder")}});
    EXPECT_TRUE(m_pane->outline()->isExpanded(viewIndex(group())));
}

TEST_F(ExternalTreePaneTest, RevealExpandsToTheFileAndStopsAtTheVisitLimit)
{
    m_pane->outline()->collapse(viewIndex(top()));
    // The file is made after the tree was loaded and nothing is refreshed, so revealing it has to
    // load the folders on the way as well as expand them.
    const QString deep = make(QStringLiteral("src/sub/deeper/c.md"));
    m_pane->revealFileNavigatorWithURL(QUrl::fromLocalFile(deep));
    EXPECT_EQ(selectedPaths(), QStringList{deep});
    EXPECT_TRUE(m_pane->outline()->isExpanded(viewIndex(child(top(), QStringLiteral("sub")))));
    m_pane->revealFileNavigatorWithURL(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("elsewhere/x.md"))));
    EXPECT_EQ(selectedPaths(), QStringList{deep}); // outside every folder: nothing changes

    // A folder whose wanted file comes after 13,000 others (by name) is not reached.
    m_prfs->setExternalModeSortType(3);
    const QString many = m_dir.filePath(QStringLiteral("src/many"));
    QDir().mkpath(many);
    const auto fill = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Plain open() and close() keep making thousands of empty files quick. O_CREAT without
            // O_EXCL accepts files that exist, so fill() can be called again with a larger count.
            const QByteArray name = QFile::encodeName(many + QStringLiteral("/f%1.md").arg(i, 5, 10, QLatin1Char('0')));
            ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0644));
        }
    };
    // 12,990 files stay far enough below the limit that zz.md and the nodes on the way to it are
    // still visited.
    fill(12990);
    const QString last = make(QStringLiteral("src/many/zz.md"));
    m_tree->refresh(top());
    m_pane->revealFileNavigatorWithURL(QUrl::fromLocalFile(last));
    EXPECT_EQ(selectedPaths(), QStringList{last});
    // The first 12,990 names exist already, so this adds 15 more, just enough to push zz.md beyond
    // the limit.
    fill(13005);
    m_tree->refresh(child(top(), QStringLiteral("many")));
    // The earlier reveal left zz.md selected. Without clearing it, a search that gave up could
    // look like one that succeeded.
    m_pane->outline()->clearSelection();
    m_pane->revealFileNavigatorWithURL(QUrl::fromLocalFile(last));
    EXPECT_TRUE(selectedPaths().isEmpty());
    // The search stops exactly at the limit instead of finishing the folder.
    EXPECT_EQ(m_pane->revealVisitCount(), ExternalTreePane::kRevealVisitLimit);
}

TEST_F(ExternalTreePaneTest, FollowingTheCurrentDocumentSelectsOnlyShownRows)
{
    QWidget window;
    // The notification's sender is compared with the window that holds the pane, so the pane needs
    // a window of its own here.
    m_pane->setParent(&window);
    const auto follow = [&](const QString &path, const void *sender) {
        m_center.post(kQMRCurrentDocDidChangedNotification, sender, {{QStringLiteral("path"), path}, {QStringLiteral("isLib"), false}});
    };
    const QString a = m_dir.filePath(QStringLiteral("src/a.md"));
    const QString b = m_dir.filePath(QStringLiteral("src/sub/b.md"));
    follow(a, &window);
    EXPECT_EQ(selectedPaths(), QStringList{a});
    follow(b, &window); // its folder is collapsed: nothing matches, and the file row is deselected
    EXPECT_TRUE(selectedPaths().isEmpty());
    follow(a, nullptr); // another window's document
    EXPECT_TRUE(selectedPaths().isEmpty());
    follow(a, &window);
    // b.md has no visible row yet, so the call answers false. With true as the second argument a
    // miss leaves the old selection alone, whereas the plain follow above cleared it.
    EXPECT_FALSE(m_pane->findAndSelectedCurrentDocWithPath(b, true)); // a modifier keeps the selection
    EXPECT_EQ(selectedPaths(), QStringList{a});
    m_pane->expandNode(viewIndex(child(top(), QStringLiteral("sub"))));
    // Once "sub" is expanded the row is found, and it is added to the selection instead of
    // replacing it, which makes two.
    EXPECT_TRUE(m_pane->findAndSelectedCurrentDocWithPath(b, true));
    EXPECT_EQ(selectedPaths().size(), 2);
    // A widget deletes its children when it is destroyed. The pane is owned by the fixture's
    // unique_ptr, so it must leave the window before that goes out of scope, or it would be
    // deleted twice.
    m_pane->setParent(nullptr);
}

TEST_F(ExternalTreePaneTest, AClickReadsTheFileFirstThenOpensIt)
{
    auto held = std::make_unique<HeldCoordinator>();
    // The raw pointer is taken before ownership passes to the controller and is good for as long
    // as the controller keeps this coordinator.
    HeldCoordinator *coordinator = held.get();
    m_tree->setCoordinator(std::move(held));
    const Ptr file = child(top(), QStringLiteral("a.md"));
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(file));
    // While the read is open the row is marked busy and nothing has been posted. Both change only
    // with the answer.
    EXPECT_TRUE(m_pane->rowDelegate()->isBusy(file->fullPath()));
    EXPECT_TRUE(posted(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification).isEmpty());
    coordinator->answer(true);
    EXPECT_FALSE(m_pane->rowDelegate()->isBusy(file->fullPath()));
    const auto selection = posted(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification);
    ASSERT_EQ(selection.size(), 1);
    // The pane is the sender, so a listener can tell which tree the click came from.
    EXPECT_EQ(selection.first().sender, m_pane.get());
    EXPECT_EQ(selection.first().userInfo.value(QStringLiteral("path")).toString(), file->fullPath());

    // A read that fails opens nothing.
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(file));
    // The count stays at the one from the first click: a failed read ends without a selection
    // notification.
    coordinator->answer(false);
    EXPECT_EQ(posted(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification).size(), 1);

    // Double click: read, then a tab; Enter: a tab at once.
    m_pane->outline()->selectionModel()->setCurrentIndex(viewIndex(file), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tree->outlineViewDidDoubleClickAction();
    EXPECT_TRUE(posted(kQMRExternalTreeViewControllerDoubleClickedFileNotification).isEmpty());
    coordinator->answer(true);
    ASSERT_EQ(posted(kQMRExternalTreeViewControllerDoubleClickedFileNotification).size(), 1);
    QTest::keyClick(m_pane->outline(), Qt::Key_Return);
    EXPECT_EQ(posted(kQMRExternalTreeViewControllerDoubleClickedFileNotification).size(), 2);
    // Two clicks and one double click make three reads. The Enter key added a tab without adding a
    // read.
    EXPECT_EQ(coordinator->reads.size(), 3);

    // A click on a folder row toggles it (Alt: with its sub-folders), reading nothing.
    const Ptr sub = child(top(), QStringLiteral("sub"));
    make(QStringLiteral("src/sub/inner/c.md"));
    m_tree->refresh(sub);
    // The second argument stands for the Alt key: "inner" is expanded together with its parent.
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(sub), true);
    EXPECT_TRUE(m_pane->outline()->isExpanded(viewIndex(sub)));
    EXPECT_TRUE(m_pane->outline()->isExpanded(viewIndex(child(sub, QStringLiteral("inner")))));
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(sub));
    EXPECT_FALSE(m_pane->outline()->isExpanded(viewIndex(sub)));
    m_pane->outline()->selectionModel()->setCurrentIndex(viewIndex(sub), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Enter on a folder toggles it just as a click does, so the number of opened tabs stays at
    // two.
    QTest::keyClick(m_pane->outline(), Qt::Key_Enter);
    EXPECT_TRUE(m_pane->outline()->isExpanded(viewIndex(sub)));
    EXPECT_EQ(posted(kQMRExternalTreeViewControllerDoubleClickedFileNotification).size(), 2);
    EXPECT_EQ(coordinator->reads.size(), 3);
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(group())); // a group row toggles too
    EXPECT_FALSE(m_pane->outline()->isExpanded(viewIndex(group())));
}

TEST_F(ExternalTreePaneTest, TheLocalCoordinatorOpensExistingFilesAtOnceAndMissingOnesNever)
{
    const Ptr file = child(top(), QStringLiteral("a.md"));
    // No coordinator is set in this test, so the controller's own is used. For a file that exists
    // it finishes within the click, leaving no busy state to be seen.
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(file));
    EXPECT_EQ(posted(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification).size(), 1);
    EXPECT_FALSE(m_pane->rowDelegate()->isBusy(file->fullPath()));
    // The file goes from disk while its node stays in the tree, so the row can still be clicked.
    QFile::remove(file->fullPath());
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(file));
    EXPECT_TRUE(m_pane->rowDelegate()->isBusy(file->fullPath()));
    // The missing file is not given up at once: the row is busy at first, and the mark goes away
    // only after the event loop has run for a while.
    QTRY_VERIFY(!m_pane->rowDelegate()->isBusy(file->fullPath()));
    EXPECT_EQ(posted(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification).size(), 1);
}

TEST_F(ExternalTreePaneTest, OtherFilesOpenInThePreviewPanelThatPagesTheirFolder)
{
    // A real image is saved, so the panel has something it can decode.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = m_dir.filePath(QStringLiteral("src/pic.png"));
    image.save(png);
    // 70 * 1024 + 4 bytes are more than the preview shows, so the text must come back cut to
    // kTextPreviewBytes.
    const QString log = make(QStringLiteral("src/page.xml"), QByteArray(70 * 1024, 'a') + "tail");
    // The length is given explicitly because the first byte is zero; as a C string the array would
    // be empty.
    const QString blob = make(QStringLiteral("src/data.bin"), QByteArray("\x00\x01\x02\xff", 4));
    QDir().mkpath(m_dir.filePath(QStringLiteral("src/.VeltoMetaData")));
    m_tree->refresh(top());
    m_tree->outlineViewDoClickActionWithIndex(viewIndex(child(top(), QStringLiteral("pic.png"))));
    EXPECT_TRUE(posted(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification).isEmpty());

    // Folders are pages too, the hidden .VeltoMetaData among them. a.md is missing from the list
    // because the editor opens it.
    QStringList expected{png, log, blob, m_dir.filePath(QStringLiteral("src/sub")), m_dir.filePath(QStringLiteral("src/.VeltoMetaData"))};
    QStringList listed = m_tree->qlPreviewSelectedFiles();
    // Both lists are sorted because the order of the pages is not what is checked here.
    expected.sort();
    listed.sort();
    EXPECT_EQ(listed.join(u'\n').toStdString(), expected.join(u'\n').toStdString()); // every entry the editor does not open, and no document

    FilePreviewPanel *panel = m_tree->previewPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentPath(), png);
    EXPECT_EQ(panel->currentKind(), FilePreviewPanel::Kind::Image);
    // The kinds are collected by path, so the checks do not depend on which index a file has.
    QHash<QString, FilePreviewPanel::Kind> kinds;
    for (int i = 0; i < panel->items().size(); ++i) {
        panel->showItemAtIndex(i);
        kinds.insert(panel->currentPath(), panel->currentKind());
    }
    EXPECT_EQ(int(kinds.value(log)), int(FilePreviewPanel::Kind::Text)) << QMimeDatabase().mimeTypeForFile(log).name().toStdString();
    EXPECT_EQ(kinds.value(blob), FilePreviewPanel::Kind::Other);
    EXPECT_EQ(FilePreviewPanel::textPreviewOfFile(log).size(), FilePreviewPanel::kTextPreviewBytes);

    panel->showItemAtIndex(0);
    QTest::keyClick(panel, Qt::Key_Right);
    EXPECT_EQ(panel->currentIndex(), 1);
    // The first Left goes back from 1 to 0, and the second has nowhere to go: the index stays at 0
    // and does not wrap to the last page.
    QTest::keyClick(panel, Qt::Key_Left);
    QTest::keyClick(panel, Qt::Key_Left); // no page before the first
    EXPECT_EQ(panel->currentIndex(), 0);
}

} // namespace

namespace {

TEST_F(ExternalTreePaneTest, SidebarButtonsAddFoldersAndBringUpTheLibrary)
{
    ASSERT_NE(m_pane->addButton()->menu(), nullptr);
    QStringList titles;
    for (QAction *action : m_pane->addButton()->menu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Add External Folder...")});
    EXPECT_EQ(m_pane->searchButton()->toolTip(), QStringLiteral("Search External Folders"));
    EXPECT_EQ(m_pane->libraryButton()->toolTip(), QStringLiteral("Open Library"));
    int shown = 0;
    // The services object is shared by the whole process and the lambda refers to a local
    // variable, so the action is taken away again right after the click.
    ExternalWindowServices::shared().showLibraryModeAction = [&shown] { ++shown; };
    m_pane->libraryButton()->click();
    ExternalWindowServices::shared().showLibraryModeAction = {};
    EXPECT_EQ(shown, 1);

    // The buttons' symbols follow the appearance: drawn light on a dark sidebar, and back.
    const auto lightness = [](const QToolButton *button) {
        const QImage image = button->icon().pixmap(QSize(16, 16)).toImage();
        qint64 sum = 0;
        qint64 count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 128) {
                    sum += QColor::fromRgb(image.pixel(x, y)).lightness();
                    ++count;
                }
            }
        }
        return count > 0 ? int(sum / count) : -1;
    };
    const int library = lightness(m_pane->libraryButton());
    const int search = lightness(m_pane->searchButton());
    ASSERT_GE(library, 0);
    ASSERT_GE(search, 0);
    m_prfs->setIsDarkThemes(true);
    // Lightness runs from 0 to 255, so a gain of more than 100 means a different drawing colour
    // and not a rounding effect. It is checked right after the setter, so the icons must change
    // without waiting for events.
    EXPECT_GT(lightness(m_pane->libraryButton()), library + 100);
    EXPECT_GT(lightness(m_pane->searchButton()), search + 100);
    m_prfs->setIsDarkThemes(false);
    // Going back must give exactly the first values, which shows that the light icons are drawn as
    // before and not merely darkened.
    EXPECT_EQ(lightness(m_pane->libraryButton()), library);
    EXPECT_EQ(lightness(m_pane->searchButton()), search);
}

} // namespace
