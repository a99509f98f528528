/*
 * Drives the library window's sidebar tree and checks its rows, selection, context menus, category
 * changes, reveal and key handling. Apart from the name-fitting test, each test calls
 * openWindow(), which returns once the tree is ready and the list shows Inbox, so row numbers and
 * the first selection are settled by then. Actions go in through the tree controller, its menu or
 * key events, and results are read back from the tree, the list controller, the recorded alerts
 * and the database manager. Rows are addressed by visible position, so expanding a node shifts the
 * numbers of the rows below it.
 */
#include "LibraryWindowWidgetSupport.h"

#include "common/ScrollBarWaits.h"
#include "common/TestSupport.h"

#include "library/QMRDBManager.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "library_window/tree/QMRTreeRowDelegate.h"

#include <QAction>
#include <QFontMetrics>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace velto::test {
namespace {

class LibraryWindowSidebarTest : public LibraryWindowTest
{
protected:
    // Rebuilds the menu as a click on the node's row would and returns its titles. The clicked
    // index and the menu stay set afterwards, which lets a test go on to inspect the actions
    // themselves.
    QStringList menuFor(const QMRCatTreeItem::Ptr &node)
    {
        const QModelIndex index = tree().indexOfNode(node.get());
        tree().outline()->setClickedIndex(index);
        tree().menuNeedsUpdate(index);
        return tree().contextMenuTitles();
    }
    // Runs the menu action whose object name equals the title. A title that is not in the menu
    // does nothing and reports nothing, so the caller has to check the effect.
    void trigger(const QMRCatTreeItem::Ptr &node, const QString &title)
    {
        const QModelIndex index = tree().indexOfNode(node.get());
        tree().outline()->setClickedIndex(index);
        tree().menuNeedsUpdate(index);
        for (QAction *action : tree().contextMenu()->actions())
            if (action->objectName() == title)
                action->trigger();
        // Clears the clicked row, so that later steps in a test do not act on the node used here.
        tree().outline()->setClickedIndex(QModelIndex());
    }
};

TEST_F(LibraryWindowSidebarTest, ShowsTheRootFixedNodesAndCategoriesAndListsInbox)
{
    openWindow();
    QMRBaseTreeModel *model = tree().treeController();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex root = model->index(0, 0);
    EXPECT_TRUE(tree().outline()->isExpanded(root));
    EXPECT_FALSE(model->flags(root) & Qt::ItemIsSelectable);
    QStringList names;
    // Row 0 is the root, rows 1 to 4 the fixed nodes, and rows 5 and 6 the first two top
    // categories. This holds only while Inbox is collapsed, since its tags would otherwise start
    // at row 2.
    for (int row = 0; row < 7; ++row)
        names << tree().nodeAtRow(row)->name;
    EXPECT_EQ(names, (QStringList{"LIBRARY", "Inbox", "Recent", "Uncategorized", "Trash", "Top 0", "Top 1"}));
    EXPECT_EQ(tree().selectedNode()->catType, QMRBaseTreeItem::CatTypeInbox);
    // Compares sizes only: the distinct documents listed against the articles in state 1, read
    // straight from the database file.
    EXPECT_EQ(listedIds().size(), queryColumn(m_library.databasePath(), "SELECT uuid FROM article WHERE state=1").size());

    // Rows: 29 points for the group row, 26 for the others; titles with counts.
    QStyleOptionViewItem option;
    EXPECT_EQ(tree().rowDelegate()->sizeHint(option, root).height(), 29);
    EXPECT_EQ(tree().rowDelegate()->sizeHint(option, tree().indexAtRow(1)).height(), 26);
    EXPECT_EQ(QMRTreeRowDelegate::rowTitle(*tree().nodeAtRow(0), true), QStringLiteral("LIBRARY"));
    const auto trash = tree().nodeAtRow(4);
    EXPECT_EQ(QMRTreeRowDelegate::rowTitle(*trash, true), QStringLiteral("Trash (%1)").arg(trash->itemCount));
    tree().outline()->viewport()->repaint(); // paints without widgets per row
}

// A narrow sidebar keeps a row's count whole; the name gives way ("Uncategorized (" was shown
// with its count cut off).
TEST(QMRTreeRowDelegateTest, ANarrowRowKeepsTheWholeCountAndElidesTheName)
{
    QFont nameFont;
    nameFont.setPointSizeF(13);
    QFont countFont;
    countFont.setPointSizeF(11);
    const QFontMetrics names(nameFont);
    const QString name = QStringLiteral("Uncategorized");
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(QMRTreeRowDelegate::countText(1234));
    const int full = names.horizontalAdvance(name);
    // With a full name of 100 and a count of 40, the widths are 150, 140, 100, 50 and 44, which
    // leave the name 110, 100, 60, 10 and 4. Half the full name must still hold the count, because
    // even an empty name needs countWidth.
    for (const int width : {full + countWidth + 10, full + countWidth, full, full / 2, countWidth + 4}) {
        SCOPED_TRACE(width);
        const QString shown = QMRTreeRowDelegate::fittedName(name, names, countWidth, width);
        EXPECT_LE(names.horizontalAdvance(shown) + countWidth, width);
        // The comparison is strict: the name is expected whole only with room to spare. At exactly
        // full + countWidth it is already expected to end in an ellipsis or be empty.
        if (width > full + countWidth)
            EXPECT_EQ(shown, name);
        else
            EXPECT_TRUE(shown.isEmpty() || shown.endsWith(QChar(0x2026)));
    }
}

// Repainted in every frame of a scroll: a tall bar is drawn on the painting thread alone, without
// waiting for the painter's pool threads.
TEST_F(LibraryWindowSidebarTest, ItsScrollBarIsDrawnWithoutWaitingForOtherThreads)
{
    openWindow();
    // The bar keeps the height its view gives it: shown, in a window as tall as a screen.
    tree().outline()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Taller than the 1000 the bar must reach, because the rest of the window takes part of the
    // height.
    tree().window()->resize(1000, 1250);
    tree().window()->show();
    QScrollBar *bar = tree().outline()->verticalScrollBar();
    // The bar gets its height from layout work that needs the event loop, so the test waits for it
    // and stops here if it stays short.
    ASSERT_TRUE(velto::test::waitFor([&] { return bar->height() >= 1000; }, std::chrono::seconds(5))) << bar->height();
    EXPECT_EQ(waitsWhileDrawingTall(*bar), 0);
    // Checked again after drawing, so that the zero above is known to come from a bar that was
    // still tall.
    EXPECT_GE(bar->height(), 1000);
}

TEST_F(LibraryWindowSidebarTest, SelectingNodesListsThemAndTheSameRowAnnouncesOnce)
{
    openWindow();
    int announcements = 0;
    // Registered after openWindow(), so the selection of Inbox during opening is not counted. Only
    // announcements sent by this tree reach the counter.
    velto::platform::ScopedObserver counter(m_center, m_center.addObserver(kQMRTreeViewControllerSelectionDidChangeNotification,
                                                                            &tree(), [&](const auto &) { ++announcements; }));
    const auto trash = tree().nodeAtRow(4);
    tree().selectNode(trash.get());
    // 14 is the uuid of Trash. The list follows the selection later, so it is waited for, while
    // the announcement count can be read directly afterwards.
    ASSERT_TRUE(waitUntil([&] { return list().fetchUUID == 14; }));
    EXPECT_EQ(announcements, 1);
    tree().outlineViewDoClickActionWithRow(4); // the same row again
    EXPECT_EQ(announcements, 1);
    // A tag announces as a tag with "inCatUUID" 0.
    const QModelIndex inbox = tree().indexAtRow(1);
    // Expanding Inbox puts its tags directly below it, so row 2, which was Recent, is now the
    // first tag.
    tree().outline()->expand(inbox);
    const auto tag = tree().nodeAtRow(2);
    ASSERT_EQ(tag->catType, QMRBaseTreeItem::CatTypeTag);
    tree().outlineViewDoClickActionWithRow(2);
    ASSERT_TRUE(waitUntil([&] { return list().isFetchTag && list().fetchUUID == tag->uuid; }));
    EXPECT_EQ(list().fetchInCatUUID, 0);
    EXPECT_EQ(list().fetchTagName, tag->name);
}

TEST_F(LibraryWindowSidebarTest, ContextMenusFollowTheNodeKind)
{
    openWindow();
    tree().outline()->expand(tree().indexAtRow(1));
    const QStringList exports = {"Import Files To Library...", "Export as Markdown..."};
    struct Case
    {
        QMRCatTreeItem::Ptr node;
        QStringList titles;
    };
    const auto root = m_treeData->root();
    const auto fixed = [&](qint64 kind) { return findNode(kind); };
    // The fixed nodes are found by uuid: 15 is Inbox, 19 Uncategorized, 18 Recent and 14 Trash. Of
    // these, the three that export offer Markdown alone, while tags and categories also offer Epub
    // and PDF. Titles are compared in order, separators included, so moving a menu item breaks a
    // case.
    const Case cases[] = {
        {root, {"New General Category", "New Static Site Category", "New Document"}},
        {fixed(15), QStringList{"New Document", "-"} + exports},
        {fixed(19), QStringList{"New Document", "-"} + exports},
        {fixed(18), QStringList{"New Document", "-"} + exports + QStringList{"-", "Empty Recent Use Record..."}},
        {fixed(14), {"Empty Trash..."}},
        {findNode(FixtureLibrary::tagUUID(1)),
         {"Edit", "New Document", "-", "Import Files To Library...", "Export as Epub...", "Export as PDF...",
          "Export as Markdown...", "-", "Delete"}},
        {findNode(m_fixture.subCategories.first()),
         {"Edit", "Change Icon", "-", "New Document", "New Category", "-", "Search this Category", "-", "Expand All",
          "Collapse All", "-", "Import Files To Library...", "Export as Epub...", "Export as PDF...",
          "Export as Markdown...", "-", "Delete", "-", "Build Site", "Preview Site...", "Build & Preview Site...",
          "Clear & Rebuild Site", "Open Build Path in Finder...", "Execute the Publish Script..."}},
    };
    for (const Case &c : cases) {
        // A missing node has to end the test here, because the next line reads its name.
        ASSERT_TRUE(c.node);
        SCOPED_TRACE(c.node->name.toStdString());
        EXPECT_EQ(menuFor(c.node), c.titles);
    }
    // Site items stay disabled until the site commands are registered.
    menuFor(findNode(m_fixture.topCategories.first()));
    for (QAction *action : tree().contextMenu()->actions())
        if (action->objectName() == QStringLiteral("Build Site")) {
            EXPECT_FALSE(action->isEnabled());
        }
    // Outside any row the menu keeps what it had.
    tree().menuNeedsUpdate(QModelIndex());
    // The last title comes from the top category's menu built just above, so this check depends on
    // that call being the latest one with a valid row.
    EXPECT_EQ(tree().contextMenuTitles().last(), QStringLiteral("Execute the Publish Script..."));
}

TEST_F(LibraryWindowSidebarTest, NewCategoriesTakeTheNextSortAndNeedACategoryAsParent)
{
    // A negative document count skips the generator, so the category made next is the only one in
    // the tree.
    openWindow(-1);
    tree().newTopCategoryIsStaticSite(false);
    ASSERT_EQ(m_treeData->libraryDBTreeArr().size(), 1);
    const auto top = m_treeData->libraryDBTreeArr().first();
    EXPECT_EQ(top->sort, 5); // Trash's 4 plus 1
    EXPECT_EQ(top->catType, QMRBaseTreeItem::CatTypeGeneral);
    EXPECT_EQ(tree().selectedNode(), top);
    // The root takes row 0 and the four fixed nodes rows 1 to 4, so the first category lands on
    // row 5.
    EXPECT_EQ(tree().nodeAtRow(5), top); // still after Trash
    // A name given in the settings popover shows at once: the rows are told their text changed.
    QSignalSpy changed(tree().treeController(), &QAbstractItemModel::dataChanged);
    top->name = QStringLiteral("Projects");
    // The name was set directly on the node; this notification, carrying the node's uuid, is what
    // makes the model report the change.
    m_center.post(kQMRLibraryCategoryItemDidChangedNotification, nullptr, {{QStringLiteral("uuid"), top->uuid}});
    EXPECT_GE(changed.count(), 1);

    tree().newCategoryWithTreeNode(top);
    tree().newCategoryWithTreeNode(top);
    const auto subs = top->catChildren();
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs.at(0)->sort, 20);
    EXPECT_EQ(subs.at(1)->sort, 21);
    EXPECT_EQ(subs.at(0)->catType, QMRBaseTreeItem::CatTypeSub);
    // The new category must be known to the database manager too, not just added to the tree.
    EXPECT_TRUE(manager()->itemDBCatWithUUID(subs.at(1)->uuid));
    EXPECT_TRUE(tree().outline()->isExpanded(tree().indexOfNode(top.get())));

    // Inbox and Trash cannot hold categories, so each attempt adds one alert and no child.
    // Comparing the whole alert list also shows that the creations above raised none.
    for (qint64 kind : {15, 14}) {
        tree().selectNode(findNode(kind).get());
        tree().newCategoryInSelectedCat();
    }
    EXPECT_EQ(m_alerts, (QStringList{"Please select parent category !", "Please select parent category !"}));
    EXPECT_EQ(top->catChildren().size(), 2);
}

TEST_F(LibraryWindowSidebarTest, DeleteRemovesTheNodeOnlyWhenTheLibraryDid)
{
    openWindow();
    // Holding the node itself keeps its uuid readable after the tree has dropped it.
    const auto leaf = findNode(m_fixture.leafCategories.first());
    const auto parent = leaf->parent.lock();
    ASSERT_TRUE(parent);
    // Ancestors are opened from the outside in, so that the leaf has a visible row before its menu
    // is used.
    tree().outline()->expand(tree().indexOfNode(parent->parent.lock().get()));
    tree().outline()->expand(tree().indexOfNode(parent.get()));
    // The fixture's alert hook answers every question with yes, so the deletion goes through
    // without a dialog.
    trigger(leaf, QStringLiteral("Delete"));
    EXPECT_FALSE(manager()->itemDBCatWithUUID(leaf->uuid));
    // One sibling is left, and the selection is expected to move to it.
    EXPECT_EQ(parent->catChildren().size(), 1);
    EXPECT_EQ(tree().selectedNode(), parent->catChildren().first());

    // A delete the database refuses keeps the node and says so.
    ASSERT_TRUE(runSql(m_library.databasePath(), "DROP TABLE cat_article;"));
    manager()->refetchAllCacheData();
    const auto other = parent->catChildren().first();
    // Drops the question recorded for the first deletion, so the count below belongs to the second
    // one alone.
    m_alerts.clear();
    trigger(other, QStringLiteral("Delete"));
    EXPECT_EQ(parent->catChildren().size(), 1);
    ASSERT_EQ(m_alerts.size(), 2); // the question, then the failure
}

TEST_F(LibraryWindowSidebarTest, RevealSelectsTheDocumentsNode)
{
    openWindow();
    // A document's file is named after its uuid and lies directly in the docs folder.
    auto url = [this](int i) { return QUrl::fromLocalFile(QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(FixtureLibrary::documentUUID(i)))); };
    struct Case
    {
        int document;
        qint64 expected;
    };
    // Document 19 is trashed, 30 has no category, 12 lies in a leaf category (collapsed).
    const Case cases[] = {{19, 14}, {30, 19}, {12, m_fixture.allCategories().at(12)}};
    // The cases share one window and expect three different nodes, so a selection left over from
    // the previous case cannot pass.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        tree().revealFileNavigatorWithURL(url(c.document));
        ASSERT_TRUE(tree().selectedNode());
        EXPECT_EQ(tree().selectedNode()->uuid, c.expected);
    }
    // Nothing in the test expands this parent, so it can be open only because the reveal opened
    // it.
    EXPECT_TRUE(tree().outline()->isExpanded(tree().indexOfNode(findNode(m_fixture.allCategories().at(12))->parent.lock().get())));
}

TEST_F(LibraryWindowSidebarTest, TabAndRightNeverReachTheInheritedKeysAndReturnToggles)
{
    openWindow();
    int tabs = 0;
    int rights = 0;
    QWidget *outline = tree().outlineView();
    velto::platform::ScopedObserver a(m_center, m_center.addObserver(kQMROutlineViewTabKeyDownNotification, outline, [&](const auto &) { ++tabs; }));
    velto::platform::ScopedObserver b(m_center, m_center.addObserver(kQMROutlineViewRightKeyDownNotification, outline, [&](const auto &) { ++rights; }));
    outline->setFocus();
    // Taken as a baseline, so the checks below measure only the keys sent from here on.
    const int before = tree().outline()->inheritedKeyCount();
    QTest::keyClick(outline, Qt::Key_Tab);
    QTest::keyClick(outline, Qt::Key_Right);
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(rights, 1);
    EXPECT_EQ(tree().outline()->inheritedKeyCount(), before);
    // Return toggles the selected row (Inbox has its tags).
    const QModelIndex inbox = tree().indexAtRow(1);
    // The state is read, not assumed, so the check holds whichever way Return flips it. It relies
    // on Inbox still being selected from openWindow().
    const bool expanded = tree().outline()->isExpanded(inbox);
    QTest::keyClick(outline, Qt::Key_Return);
    EXPECT_NE(tree().outline()->isExpanded(inbox), expanded);
    EXPECT_EQ(tree().outline()->inheritedKeyCount(), before);
    // Down is the counterexample: it does raise the count, which shows that the unchanged counts
    // above mean something.
    QTest::keyClick(outline, Qt::Key_Down);
    EXPECT_EQ(tree().outline()->inheritedKeyCount(), before + 1);
}

TEST_F(LibraryWindowSidebarTest, EmptyRecentClearsTheListAndTheCount)
{
    // Added before the window opens, so the tree is built while the list already has an entry to
    // clear.
    m_recent->add(FixtureLibrary::documentUUID(1));
    openWindow();
    trigger(findNode(18), QStringLiteral("Empty Recent Use Record..."));
    EXPECT_TRUE(m_recent->entries.isEmpty());
    EXPECT_EQ(findNode(18)->itemCount, 0);
}

} // namespace
} // namespace velto::test
