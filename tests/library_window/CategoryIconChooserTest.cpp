/*
 * Drives the icon chooser against a temporary library, first on its own and then through the
 * sidebar tree. A choice goes through the grid's selection model, and its effect is read in two
 * places: the stored siteFavicon and the sfIconName of the tree node. Reset and "apply to
 * sub-categories" are checked the same way, with a notification count and a list of the questions
 * asked. The icon lists load asynchronously, so a test must wait for isListLoaded() before it
 * picks a symbol.
 */
#include "LibraryWindowTestSupport.h"
#include "LibraryWindowWidgetSupport.h"

#include "foundation/platform/QMRSFSymbolHelper.h"
#include "foundation/platform/SymbolIconSet.h"
#include "library/LibraryTestSupport.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/popovers/QMRCatEditIconViewController.h"
#include "library_window/tree/QMRTreeDragDrop.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "platform/NotificationCenter.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

// Top > A > B > C (four levels), a static site whose icon field holds an upload-service key,
// and a sub-category of the site; the chooser over them with its lists loaded.
class CategoryIconChooserTest : public ::testing::Test
{
protected:
    static constexpr qint64 kTop = 6001, kA = 6002, kB = 6003, kC = 6004, kSite = 6005, kSiteSub = 6006;
    inline static const QString kSiteKey = QStringLiteral("3f2a9c0d-upload-service");

    void SetUp() override
    {
        ASSERT_TRUE(velto::foundation::SymbolIconSet::shared().isAvailable())
            << "run scripts/bootstrap: the icon set comes from npm";
        m_db = std::make_shared<QMRDBManager>(m_library.databasePath(), false, &m_queues);
        addCat(kTop, 0, 12, {});
        addCat(kA, kTop, 13, {});
        addCat(kB, kA, 13, {});
        addCat(kC, kB, 13, {});
        addCat(kSite, 0, 11, kSiteKey);
        addCat(kSiteSub, kSite, 13, {});
        // The nodes come from one read of the database and are kept here, so the node handed to
        // the chooser is the same object a test inspects afterwards.
        for (const auto &top : m_db->getAllItemDBCatTree())
            m_tree.append(top);
        m_chooser = std::make_unique<QMRCatEditIconViewController>([this] { return m_db; }, m_center);
        // Answers at once instead of opening a dialog. The reply arrives inside the call that
        // asked, so a test can check the outcome right after choose(). It must be set before the
        // first choice.
        m_chooser->alert = [this](const QString &, const QString &message, bool, std::function<void(bool)> done) {
            m_questions << message;
            done(m_answer);
        };
        m_chooser->resize(700, 480);
        m_chooser->show();
        // The symbol lists arrive after show(); until then choose() would find no row for a name.
        ASSERT_TRUE(waitUntil([this] { return m_chooser->isListLoaded(); }));
    }

    void addCat(qint64 uuid, qint64 pid, qint32 type, const QString &icon)
    {
        QMRDBCat cat;
        cat.uuid = uuid;
        cat.pid = pid;
        cat.name = QStringLiteral("cat%1").arg(uuid);
        cat.catType = type;
        cat.sort = uuid;
        cat.siteFavicon = icon;
        // A fatal assertion needs a function returning void. It leaves only this helper, so
        // SetUp() would go on after a failed insert.
        ASSERT_TRUE(m_db->insertItemDBCat(cat));
    }
    QMRCatTreeItem::Ptr node(qint64 uuid) const
    {
        // Depth-first search. The lambda calls itself, which needs a declared std::function type
        // rather than auto. A uuid not in the tree gives a null pointer.
        std::function<QMRCatTreeItem::Ptr(const QList<QMRCatTreeItem::Ptr> &)> find = [&](const auto &nodes) {
            for (const auto &n : nodes) {
                if (n->uuid == uuid)
                    return n;
                if (auto found = find(n->catChildren()))
                    return found;
            }
            return QMRCatTreeItem::Ptr();
        };
        return find(m_tree);
    }
    // Reads the database record, not the tree node, so it shows what was really saved. The
    // category must exist, because the result is dereferenced.
    QString stored(qint64 uuid) { return m_db->itemDBCatWithUUID(uuid)->siteFavicon; }
    // Chooses the symbol through the grid, as a click does.
    void choose(const QString &name)
    {
        // The row is counted in the list now on show, so it depends on the current group or
        // search. A name outside that list fails the next assertion.
        const int row = int(m_chooser->currentIconList().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QModelIndex index = m_chooser->iconList()->model()->index(row, 0);
        // ClearAndSelect replaces the previous selection, so one symbol at a time is selected.
        m_chooser->iconList()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    }
    // An index past the end gives an empty string, which choose() would then fail to find.
    QString someSymbol(int i) const { return m_chooser->dicSFData().value(QStringLiteral("sf_all")).value(i); }

    // Members are destroyed in reverse order: the chooser goes first, while the notification
    // center, the manager and the queues it was built on still exist. The library folder goes
    // last.
    TemporaryLibrary m_library;
    QMRWaitForSyncData m_queues{QString()};
    std::shared_ptr<QMRDBManager> m_db;
    QList<QMRCatTreeItem::Ptr> m_tree;
    velto::platform::NotificationCenter m_center;
    std::unique_ptr<QMRCatEditIconViewController> m_chooser;
    QStringList m_questions;
    bool m_answer = true;
};

TEST_F(CategoryIconChooserTest, SearchFindsTheMatchingSymbolsAndSpacesEndIt)
{
    m_chooser->setCatData(node(kTop));
    const QStringList all = m_chooser->dicSFData().value(QStringLiteral("sf_all"));
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(m_chooser->catsDataArr().first(), QStringLiteral("sf_all"));
    EXPECT_TRUE(m_chooser->tbSearchIcon()->isVisible());

    // A group is selected first so that there is a selection for the search to clear.
    m_chooser->catList()->setCurrentRow(3);
    // Typed in capitals to show that case is ignored; the title further down quotes the term as
    // "arrow".
    m_chooser->tbSearchIcon()->setText(QStringLiteral("ARROW"));
    QStringList expected;
    for (const QString &name : all)
        if (name.contains(QLatin1String("arrow")))
            expected << name;
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(m_chooser->isSearching());
    EXPECT_EQ(m_chooser->currentIconList(), expected);
    EXPECT_EQ(m_chooser->iconList()->model()->rowCount(), expected.size());
    EXPECT_EQ(m_chooser->lbTitle()->text(), QStringLiteral("Search \"arrow\": %1 ").arg(expected.size()));
    EXPECT_TRUE(m_chooser->catList()->selectedItems().isEmpty()); // a search clears the group

    // A group chosen while searching changes neither the grid nor the title.
    m_chooser->catList()->setCurrentRow(2);
    EXPECT_EQ(m_chooser->currentIconList(), expected);
    EXPECT_TRUE(m_chooser->lbTitle()->text().startsWith(QStringLiteral("Search")));

    // Only spaces: the search ends and the grid shows the selected group.
    m_chooser->catList()->clearSelection();
    // clearSelection() leaves the list's current row at 2, so the full list expected here shows
    // that the grid follows the selected rows, not the current one. With none selected it falls
    // back to sf_all.
    m_chooser->tbSearchIcon()->setText(QStringLiteral("   "));
    EXPECT_FALSE(m_chooser->isSearching());
    EXPECT_EQ(m_chooser->currentIconList(), all);
    EXPECT_EQ(m_chooser->lbTitle()->text(), QStringLiteral("sf_all: %1").arg(all.size()));
}

TEST_F(CategoryIconChooserTest, AnIconAppliedToFourLevelsAndResetOnOne)
{
    int posted = 0;
    // The callback refers to the local counter, so the observer is scoped to end with the test.
    velto::platform::ScopedObserver observer(
        m_center, m_center.addObserver(kQMRTreeViewControllerReloadOutlineViewNotification, nullptr,
                                       [&](const velto::platform::Notification &) { ++posted; }));
    const QString icon = someSymbol(10);
    m_chooser->setCatData(node(kTop));
    choose(icon);
    EXPECT_EQ(node(kTop)->sfIconName, icon);
    EXPECT_EQ(stored(kTop), icon);
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(m_chooser->imgViewCurrentIcon()->pixmap().isNull());

    m_chooser->btnApplyToSubCats()->click();
    // Three sub-categories are written but only one more notification is posted, so the count goes
    // from 1 to 2.
    EXPECT_EQ(posted, 2);
    // Reaches down to kC, three levels below the chosen category, to show that applying does not
    // stop at direct children. Record and node must agree at each level.
    for (qint64 uuid : {kTop, kA, kB, kC}) {
        EXPECT_EQ(stored(uuid), icon) << uuid;
        EXPECT_EQ(node(uuid)->sfIconName, icon) << uuid;
    }

    m_chooser->btnReset()->click();
    EXPECT_EQ(posted, 3);
    EXPECT_EQ(stored(kTop), QString());
    EXPECT_EQ(node(kTop)->sfIconName, QString());
    EXPECT_EQ(m_chooser->selectedIconRow(), -1);
    // Reset touches only the category on show; the levels below keep the icon they were given.
    for (qint64 uuid : {kA, kB, kC})
        EXPECT_EQ(stored(uuid), icon) << uuid;

    // Applying with no icon clears the sub-categories.
    m_chooser->btnApplyToSubCats()->click();
    for (qint64 uuid : {kA, kB, kC}) {
        EXPECT_EQ(stored(uuid), QString()) << uuid;
        EXPECT_EQ(node(uuid)->sfIconName, QString()) << uuid;
    }
    // None of these categories held an upload key, so replacing or clearing their icons must not
    // ask.
    EXPECT_TRUE(m_questions.isEmpty());
}

TEST_F(CategoryIconChooserTest, ReopeningSelectsAndCentresTheCurrentIcon)
{
    const QStringList all = m_chooser->dicSFData().value(QStringLiteral("sf_all"));
    // An icon from the middle of the list has rows above and below it. One near either end could
    // not be scrolled to the centre of the view.
    const QString icon = all.value(all.size() / 2);
    m_chooser->setCatData(node(kA));
    choose(icon);
    m_chooser->setCatData(node(kB));
    // kB has no icon, so loading it must drop the selection left by kA. Scrolling to the top then
    // moves the view away, and only a fresh scroll on reopening can bring the icon back to the
    // middle.
    EXPECT_EQ(m_chooser->selectedIconRow(), -1);
    m_chooser->iconList()->scrollToTop();

    m_chooser->setCatData(node(kA));
    ASSERT_EQ(m_chooser->selectedIconRow(), all.indexOf(icon));
    const QRect cell = m_chooser->iconList()->visualRect(m_chooser->iconList()->model()->index(all.indexOf(icon), 0));
    const int middle = m_chooser->iconList()->viewport()->height() / 2;
    // Allows a distance of one cell between the centre of the icon and the middle of the viewport,
    // since an exact match is not needed.
    EXPECT_LE(std::abs(cell.center().y() - middle), QMRCatEditIconViewController::kIconCellSize);
    EXPECT_EQ(m_chooser->tranCurrentIcon()->text(), node(kA)->name);
}

TEST_F(CategoryIconChooserTest, ASitesUploadKeyIsReplacedOnlyAfterTheQuestion)
{
    m_chooser->setCatData(node(kSite));
    const QString icon = someSymbol(3);

    // Refused: nothing changes and the choice is taken back.
    m_answer = false;
    choose(icon);
    // The question is asked once for the choice, and once more for the reset below, which would
    // also lose the key.
    EXPECT_EQ(m_questions.size(), 1);
    EXPECT_EQ(stored(kSite), kSiteKey);
    EXPECT_EQ(m_chooser->selectedIconRow(), -1);
    m_chooser->btnReset()->click();
    EXPECT_EQ(m_questions.size(), 2);
    EXPECT_EQ(stored(kSite), kSiteKey);

    // Applying to sub-categories neither asks nor copies the key down.
    m_db->saveItemDBCat([&] {
        // Gives the sub-category an icon first, so the empty value expected afterwards proves it
        // was cleared. The stored record is copied and only its icon field is changed.
        QMRDBCat cat = *m_db->itemDBCatWithUUID(kSiteSub);
        cat.siteFavicon = icon;
        return cat;
    }());
    m_chooser->btnApplyToSubCats()->click();
    EXPECT_EQ(m_questions.size(), 2);
    EXPECT_EQ(stored(kSite), kSiteKey);
    EXPECT_EQ(stored(kSiteSub), QString());

    // Agreed: the icon replaces the key; from then on the icon changes without a question.
    m_answer = true;
    // The same symbol can be picked again because the refusal cleared the selection. Selecting a
    // row that was still selected would signal no change.
    choose(icon);
    EXPECT_EQ(m_questions.size(), 3);
    EXPECT_EQ(stored(kSite), icon);
    choose(someSymbol(4));
    m_chooser->btnReset()->click();
    // The field now holds a symbol name, so neither the next choice nor the reset adds a fourth
    // question, even though the answer would be yes.
    EXPECT_EQ(m_questions.size(), 3);
    EXPECT_EQ(stored(kSite), QString());
}

// Runs the chooser inside a real library window, where the sidebar tree opens it and draws the
// result.
class CategoryIconChooserTreeTest : public LibraryWindowTest
{
};

TEST_F(CategoryIconChooserTreeTest, ChangeIconOpensTheChooserAndTheSidebarDrawsTheChoice)
{
    ASSERT_TRUE(velto::foundation::SymbolIconSet::shared().isAvailable());
    openWindow(10, 2);
    QMRCatTreeItem::Ptr category;
    // The extra condition ends the loop at the first general category.
    for (int row = 0; row < tree().numberOfRows() && !category; ++row)
        if (tree().nodeAtRow(row)->catType == QMRBaseTreeItem::CatTypeGeneral)
            category = tree().nodeAtRow(row);
    ASSERT_TRUE(category);
    // Drawn before the choice, to be compared with the image drawn after it.
    const QImage before = tree().iconForNode(*category);

    tree().settingCatIconWithTreeNode(category);
    QMRCatEditIconViewController *chooser = tree().iconChooser();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->catData(), category);
    // The tree has just created this chooser, so its lists need their own wait.
    ASSERT_TRUE(waitUntil([&] { return chooser->isListLoaded(); }));
    const QString icon = chooser->dicSFData().value(QStringLiteral("sf_all")).value(7);
    const int row = int(chooser->currentIconList().indexOf(icon));
    chooser->iconList()->selectionModel()->select(chooser->iconList()->model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(category->sfIconName, icon);
    EXPECT_EQ(manager()->itemDBCatWithUUID(category->uuid)->siteFavicon, icon);
    // The model and the database could both be right while the sidebar still drew an old image, so
    // the drawn icons are compared as well.
    EXPECT_NE(tree().iconForNode(*category), before);

    // A tag has no icon of its own: the chooser is not opened for it.
    chooser->hide();
    // The chooser was hidden first, so finding it hidden shows that the call did not open it. Its
    // category must also stay the earlier one.
    const auto tags = m_treeData->libraryTreeInboxItem()->catChildren();
    ASSERT_FALSE(tags.isEmpty());
    tree().settingCatIconWithTreeNode(tags.first());
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(chooser->catData(), category);
}

} // namespace
} // namespace velto::test

namespace velto::test {
namespace {

// Follows the name popover from creation to the chooser: Return saves a name, a blank name is
// dropped, and the button leads on to the icon.
TEST_F(CategoryIconChooserTreeTest, ANewCategoryIsNamedInTheStandInPopoverWhoseChangeIconOpensTheChooser)
{
    openWindow(10, 2);
    tree().newTopCategoryIsStaticSite(false);
    CategoryNameViewController *popover = tree().categoryNameViewController();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(popover->isVisible());
    const QMRCatTreeItem::Ptr node = popover->catData();
    ASSERT_TRUE(node);
    EXPECT_EQ(popover->tbName()->text(), node->name);

    // Return closes the popover and stores the name.
    popover->tbName()->setText(QStringLiteral("Travel"));
    QTest::keyClick(popover->tbName(), Qt::Key_Return);
    EXPECT_FALSE(popover->isVisible());
    // Both the record and the node are checked, because the sidebar shows the node.
    EXPECT_EQ(manager()->itemDBCatWithUUID(node->uuid)->name, QStringLiteral("Travel"));
    EXPECT_EQ(node->name, QStringLiteral("Travel"));

    // Blank reverts; "Change Icon" closes the popover and opens the chooser for the category.
    tree().settingCatNameWithTreeNode(node);
    popover->tbName()->setText(QStringLiteral("   "));
    // The click closes the popover, and closing is what handles the blank text. The stored name
    // therefore stays "Travel" and the chooser opens as well.
    popover->btnChangeIcon()->click();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(manager()->itemDBCatWithUUID(node->uuid)->name, QStringLiteral("Travel"));
    ASSERT_TRUE(tree().iconChooser());
    EXPECT_TRUE(tree().iconChooser()->isVisible());
    EXPECT_EQ(tree().iconChooser()->catData(), node);
    // The request for the chooser is used up once it has opened; left set, it could open the
    // chooser again at a later close.
    EXPECT_FALSE(popover->isNeedShowEditIconVC());
    tree().iconChooser()->hide();
}

} // namespace
} // namespace velto::test
