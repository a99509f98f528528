/*
 * Checks the outline panel: the text style for each heading level, the heights and kinds of rows,
 * which row follows the editor's visible range, and what a click reports. The fixture shows a real
 * list widget and records the click notifications it sends. setRows loads content in three steps,
 * and kHeadings gives ranges that touch without overlapping, so a position belongs to one heading.
 * The remaining tests cover settings changes and the back-link rebuild, which ends asynchronously.
 */
#include "InfoPanelTestSupport.h"
#include "common/TestSupport.h"
#include "window/QMRDocumentExternalInfoViewController.h"
#include "window/QMRDocumentInfoViewController.h"

#include <QListView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using velto::platform::TextRange;
using velto::test::headingRow;
using velto::test::linkRow;
using List = QMRDocumentExternalInfoViewController;

namespace {

class OutlineList : public velto::test::InfoPanelTest
{
protected:
    void SetUp() override
    {
        InfoPanelTest::SetUp();
        m_list = std::make_unique<List>(m_prfs, m_center, m_backLinks.get());
        m_list->resize(270, 400);
        m_list->show();
        // Only posts sent by this list are recorded. The member is declared last, so it is
        // destroyed before m_list and m_posts.
        m_observer = velto::platform::ScopedObserver(
            m_center, m_center.addObserver(kQMRDocumentExternalInfoViewControllerTitleDidClicked, m_list.get(),
                                           [this](const velto::platform::Notification &n) { m_posts.append(n.userInfo); }));
    }
    void setRows(const QVariantList &rows, double groupExtHeight = 0)
    {
        // The reload comes last so that it sees both the rows and the extra height.
        m_list->setListContent(rows);
        m_list->setGroupExtHeight(groupExtHeight);
        m_list->reloadListData();
    }
    // visualRect is in viewport coordinates, so clicks have to go to the viewport and not to the
    // view itself.
    QPoint rowCenter(int row) const { return m_list->tableView()->visualRect(m_list->tableView()->model()->index(row, 0)).center(); }

    std::unique_ptr<List> m_list;
    QList<QVariantMap> m_posts;
    velto::platform::ScopedObserver m_observer;
};

const QVariantList kHeadings{headingRow("# One", 1, 0, 10), headingRow("## Two", 2, 10, 10), headingRow("### Three", 3, 20, 10)};

} // namespace

// Sizes 14/13/12/11/10/10 between 10 and 14, bold to level 2, indent (L − 1)·14, greys moving
// 0.07 per level toward the middle.
TEST(OutlineListStyle, LevelTable)
{
    // Each level is one point smaller down to the minimum: level 5 reaches 10, and level 6 stays
    // there instead of going to 9.
    const double sizes[] = {14, 13, 12, 11, 10, 10};
    const double light[] = {0.24, 0.31, 0.38};
    const double dark[] = {0.92, 0.85, 0.78};
    for (int level = 1; level <= 6; ++level) {
        const List::TitleStyle style = List::titleStyleForLevel(level, false, 10, 14);
        EXPECT_DOUBLE_EQ(style.pointSize, sizes[level - 1]) << level;
        EXPECT_EQ(style.bold, level <= 2) << level;
        EXPECT_DOUBLE_EQ(style.indent, (level - 1) * 14.0) << level;
        if (level <= 3) {
            // A grey has equal channels, so one is enough: red for the light theme, green for the
            // dark one. Level 3 gives 0.24 + 2 × 0.07 = 0.38 and 0.92 − 2 × 0.07 = 0.78; the
            // tolerance covers the rounding to integer channels.
            EXPECT_NEAR(style.color.redF(), light[level - 1], 1e-3) << level;
            EXPECT_NEAR(List::titleStyleForLevel(level, true, 10, 14).color.greenF(), dark[level - 1], 1e-3) << level;
        }
    }
    EXPECT_DOUBLE_EQ(List::titleStyleForLevel(3, false, 10, 14).indent, 28);
}

TEST_F(OutlineList, HeightsAndRowKinds)
{
    EXPECT_EQ(m_list->wordsAndCharactersText(), "Words: 0      Characters: 0");
    setRows(kHeadings);
    EXPECT_DOUBLE_EQ(m_list->viewContentHeight(), 68 + 22 * 3);

    double ext = -1;
    const QVariantList backLink{QVariantMap{{"title", "Other"}, {"level", 2}, {"aid", 5}, {"isBackLink", true}}};
    // The rows come out as three headings, a group row at 3, the link at 4 and the back link at 5.
    // ext returns the extra height that setRows passes on.
    const QVariantList content = QMRDocumentInfoViewController::buildListContent(kHeadings, {linkRow("L", 4)}, backLink, &ext);
    setRows(content, ext);
    // 68 + 66 + 48 + 44 = 226: five rows of 22 and a group row of 48. Row 4 therefore starts at
    // 182.
    EXPECT_DOUBLE_EQ(m_list->viewContentHeight(), 68 + 22 * 3 + 48 + 22 * 2);
    EXPECT_EQ(List::rowKind(content[3].toMap()), List::RowKind::Group);
    EXPECT_EQ(List::rowKind(content[4].toMap()), List::RowKind::Link);
    EXPECT_EQ(List::rowKind(content[5].toMap()), List::RowKind::BackLink);
    // The table shows every row at its height, 68 below the section's top.
    EXPECT_EQ(m_list->rowRectInSection(0).top(), 68);
    EXPECT_EQ(m_list->rowRectInSection(4).top(), 68 + 22 * 3 + 48);
    EXPECT_GE(m_list->tableView()->height(), 22 * 5 + 48);

    // The group row cannot be selected; clicking it posts nothing.
    QTest::mouseClick(m_list->tableView()->viewport(), Qt::LeftButton, {}, rowCenter(3));
    EXPECT_EQ(m_list->selectedRow(), -1);
    EXPECT_TRUE(m_posts.isEmpty());
}

TEST_F(OutlineList, FollowingTheEditorNeverPostsAndAClickPostsOnce)
{
    setRows(kHeadings);
    // Start 21 lies in the third heading's 20 to 30, and 12 in the second's 10 to 20.
    m_list->selectedTitleByVisibleRange(TextRange{21, 3});
    EXPECT_EQ(m_list->selectedRow(), 2);
    m_list->selectedTitleByVisibleRange(TextRange{12, 2});
    EXPECT_EQ(m_list->selectedRow(), 1);
    // A range that is not found changes nothing.
    m_list->selectedTitleByVisibleRange(TextRange{-1, 0});
    EXPECT_EQ(m_list->selectedRow(), 1);
    EXPECT_TRUE(m_posts.isEmpty());

    // A visible range starting at 0 selects row 0 even though row 1 matches too.
    m_list->selectedTitleByVisibleRange(TextRange{0, 30});
    EXPECT_EQ(m_list->selectedRow(), 0);
    EXPECT_TRUE(m_posts.isEmpty());

    // A click on the selected row reports it exactly once.
    QTest::mouseClick(m_list->tableView()->viewport(), Qt::LeftButton, {}, rowCenter(0));
    // Row 0 was already selected, so the click changes no selection and still has to post.
    ASSERT_EQ(m_posts.size(), 1);
    EXPECT_EQ(m_posts[0].value("row").toInt(), 0);
    EXPECT_EQ(m_posts[0].value("data").toMap().value("title").toString(), "# One");
}

TEST_F(OutlineList, ThemeAndFontChangesKeepTheSelection)
{
    setRows(kHeadings);
    m_list->selectedTitleByVisibleRange(TextRange{12, 2});
    ASSERT_EQ(m_list->selectedRow(), 1);
    m_prfs.setIsDarkThemes(!m_prfs.isDarkThemes());
    EXPECT_EQ(m_list->isDarkThemes(), m_prfs.isDarkThemes());
    EXPECT_EQ(m_list->selectedRow(), 1);
    m_prfs.setEditorV4ThemeName("Another");
    EXPECT_EQ(m_list->selectedRow(), 1);
    EXPECT_TRUE(m_posts.isEmpty());
}

// The display-type menu writes the setting of the panel's window kind.
TEST_F(OutlineList, DisplayTypeFollowsTheWindowKind)
{
    // Both settings start at 0, so a write to the wrong one would show.
    m_prfs.setDocumentOutlineDisplayType(0);
    m_prfs.setDocumentExternalOutlineDisplayType(0);
    m_list->changeDocumentOutlineDisplayTypeAction(2);
    EXPECT_EQ(m_prfs.documentOutlineDisplayType(), 2);
    m_list->setIsLibraryMode(false);
    m_list->changeDocumentOutlineDisplayTypeAction(1);
    EXPECT_EQ(m_prfs.documentExternalOutlineDisplayType(), 1);
    EXPECT_EQ(m_prfs.documentOutlineDisplayType(), 2);
}

// Rebuilding the back-link index keeps its button disabled until the store has finished.
TEST_F(OutlineList, BackLinkRebuildDisablesItsButtonUntilDone)
{
    const QVariantList backLink{QVariantMap{{"title", "Other"}, {"level", 2}, {"aid", 5}, {"isBackLink", true}}};
    double ext = 0;
    setRows(QMRDocumentInfoViewController::buildListContent(kHeadings, {}, backLink, &ext), ext);
    QToolButton *button = m_list->refreshBacklinkButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), "Refrech");
    ASSERT_TRUE(m_backLinks->createBackLinkDB());
    ASSERT_TRUE(QFile::exists(m_backLinkDB));
    // click() runs the connected slots before it returns, so the button has to be off at once,
    // while the rebuild itself ends later.
    button->click();
    EXPECT_FALSE(button->isEnabled());
    // isVisibleTo asks whether the spinner would show if the list did, so the result does not
    // depend on the window.
    EXPECT_TRUE(m_list->refreshBacklinkSpinner()->isVisibleTo(m_list.get()));
    ASSERT_TRUE(velto::test::waitFor([&] { return button->isEnabled(); }));
    EXPECT_FALSE(m_backLinks->isCaltingData());
    EXPECT_FALSE(m_list->refreshBacklinkSpinner()->isVisibleTo(m_list.get()));
}
