/*
 * Checks the window's small custom views: where borders are calculated and painted, when dragging
 * a border asks for a new width, how repeated clicks are counted, and what colours table rows use.
 * The border and row tests render into an image and read single pixels. The drag and double-click
 * tests send mouse events and listen on the process-wide notification centre, filtered by sender,
 * so each observer must be removed before what its handler writes to is gone.
 */
#include "platform/NotificationCenter.h"
#include "window/views/QMRBgColorTableRowView.h"
#include "window/views/QMRBorderContainerView.h"
#include "window/views/QMRCustomTableRowView.h"
#include "window/views/QMRDoubleClickView.h"
#include "window/views/QMRDragBorderContainerView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using velto::platform::NotificationCenter;

namespace {

// The mask bits are 1 bottom, 2 left, 4 right and 8 top, and a zero mask gives no rectangles. In a
// 100 by 50 area the bottom strip of width 2 starts at 50 - 2 = 48, and the right strip of width 3
// at 100 - 3 = 97. Strips may overlap in the corners.
TEST(WindowViewsTest, EdgeRectanglesFollowTheMaskBits)
{
    const QRectF bounds(0, 0, 100, 50);
    EXPECT_TRUE(qmr_border_edge_rects(0, 2, bounds).isEmpty());
    // Bottom and top, in bit order (1 before 8).
    EXPECT_EQ(qmr_border_edge_rects(1 | 8, 2, bounds), QList<QRectF>({QRectF(0, 48, 100, 2), QRectF(0, 0, 100, 2)}));
    // Left and right, each cut from the whole rectangle.
    EXPECT_EQ(qmr_border_edge_rects(2 | 4, 3, bounds), QList<QRectF>({QRectF(0, 0, 3, 50), QRectF(97, 0, 3, 50)}));
    EXPECT_EQ(qmr_border_edge_rects(15, 1, bounds).size(), 4);
}

TEST(WindowViewsTest, BordersArePaintedOnTheirEdges)
{
    QMRBorderContainerView view;
    view.resize(40, 30);
    view.setBackgroundColor(Qt::blue);
    EXPECT_EQ(view.borderColor(), QColor(Qt::white));
    view.setBorderColor(Qt::red);
    view.setBorderWidth(2);
    view.setBorderMask(QMRBorderContainerView::kBorderLeft | QMRBorderContainerView::kBorderBottom);
    QImage image(view.size(), QImage::Format_ARGB32);
    // Black is used by neither the view nor its borders, so a pixel left unpainted would show up.
    image.fill(Qt::black);
    view.render(&image);
    EXPECT_EQ(image.pixelColor(0, 15), QColor(Qt::red));   // left
    EXPECT_EQ(image.pixelColor(1, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 29), QColor(Qt::red));  // bottom
    EXPECT_EQ(image.pixelColor(20, 0), QColor(Qt::blue));  // no top border
    EXPECT_EQ(image.pixelColor(39, 15), QColor(Qt::blue)); // no right border
    EXPECT_EQ(image.pixelColor(20, 15), QColor(Qt::blue));
    view.setBorderMask(0);
    // Cleared again so that red from the first rendering cannot remain.
    image.fill(Qt::black);
    view.render(&image);
    EXPECT_EQ(image.pixelColor(0, 15), QColor(Qt::blue));
}

class DragBorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only notifications sent by this view are collected.
        token = NotificationCenter::defaultCenter().addObserver(
            kQMRDragBorderContainerViewWidthNeedChangeNotification, &view,
            [this](const velto::platform::Notification &n) { widths << n.userInfo.value(QStringLiteral("width")).toDouble(); });
        // The drag tests take their numbers from here: a view 300 wide, a 4 wide strip and
        // accepted widths from 200 to 280.
        view.resize(300, 200);
        view.setBorderWidth(4);
        view.setMininalDragWidth(200);
        view.setMaxDragWidth(280);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The handler captures the fixture, and the default centre outlives it, so the observer has to
    // go with each test.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }
    // In a move event the changed button is NoButton, and the held buttons alone separate a drag
    // from a hover. No press is sent first, so a move with the left button down is enough to drag.
    void move(int x, Qt::MouseButtons buttons)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 50), view.mapToGlobal(QPointF(x, 50)), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    void drag(int x) { move(x, Qt::LeftButton); }
    void hover(int x) { move(x, Qt::NoButton); }

    QMRDragBorderContainerView view;
    QList<double> widths;
    NotificationCenter::Token token = 0;
};

TEST_F(DragBorderTest, DragPostsOnlyWithinTheLimits)
{
    view.setBorderMask(QMRBorderContainerView::kBorderLeft); // a panel on the right
    for (int x : {10, 50, 90, 150})
        drag(x);
    // widths 290 (too wide), 250, 210, 150 (too narrow)
    EXPECT_EQ(widths, QList<double>({250, 210}));
    widths.clear();
    // With the border on the right the width is x itself: 190 is too narrow, 230 is posted and 290
    // is too wide.
    view.setBorderMask(QMRBorderContainerView::kBorderRight); // a panel on the left
    for (int x : {190, 230, 290})
        drag(x);
    EXPECT_EQ(widths, QList<double>({230}));
    widths.clear();
    view.setBorderMask(0);
    EXPECT_TRUE(view.fetchDragBorderRect().isEmpty());
    // 250 would be within the limits, so only the missing border can hold the post back.
    drag(250);
    EXPECT_TRUE(widths.isEmpty());
}

TEST_F(DragBorderTest, OnlyTheLeftStripDragsWhenBothSidesHaveBorders)
{
    view.setBorderMask(QMRBorderContainerView::kBorderLeft | QMRBorderContainerView::kBorderRight);
    EXPECT_EQ(view.fetchDragBorderRect(), QRectF(0, 0, 4, 200));
    // Measured from the left the width would be 60, below the minimum, and nothing would be
    // posted.
    drag(60); // width measured from the right: 240
    EXPECT_EQ(widths, QList<double>({240}));
    // Hovering: the cursor changes over the strip only.
    hover(2);
    EXPECT_TRUE(view.isInBorder());
    EXPECT_EQ(view.cursor().shape(), Qt::SplitHCursor);
    // This lies over the painted right border, which does not react when the left one is present.
    hover(298);
    EXPECT_FALSE(view.isInBorder());
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

TEST(WindowViewsTest, DoubleClickPostsForEveryClickOfCountTwoOrMore)
{
    QWidget window;
    auto *view = new QMRDoubleClickView(&window);
    view->resize(100, 40);
    window.resize(100, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int posts = 0;
    // The expected sender is the window that contains the view, not the view itself.
    auto token = NotificationCenter::defaultCenter().addObserver(
        kQMRViewDidDoubleClickNotification, &window, [&](const auto &) { ++posts; });
    // Passing counts directly tests the rule without event timing: of 1, 2, 3 and 1, two qualify.
    for (int count : {1, 2, 3, 1})
        view->handleClick(count, nullptr);
    EXPECT_EQ(posts, 2);
    posts = 0;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(posts, 0);
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(posts, 1);
    // Qt delivers a third click as an ordinary press, so the view has to link it to the double
    // click before it.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10)); // the third click
    EXPECT_EQ(posts, 2);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(view->bgColor(), QColor(Qt::transparent));
}

TEST(WindowViewsTest, RowViewsDrawTheirColours)
{
    QMRBgColorTableRowView row;
    row.resize(20, 10);
    QImage image(row.size(), QImage::Format_ARGB32);
    row.render(&image);
    // The row's own look is taken as the reference, since it depends on the platform style.
    const QColor base = image.pixelColor(5, 5);
    row.setBgColor(Qt::transparent); // the platform's background only
    row.render(&image);
    EXPECT_EQ(image.pixelColor(5, 5), base);
    row.setBgColor(Qt::red);
    row.render(&image);
    EXPECT_GT(image.pixelColor(5, 5).red(), 230);
    EXPECT_LT(image.pixelColor(5, 5).green(), 30);

    QMRCustomTableRowView custom;
    // An invalid colour means no selection fill, here because the row is not selected.
    EXPECT_FALSE(custom.selectionFillColor().isValid());
    custom.setSelected(true);
    custom.setBgColor(Qt::green);
    // With a background colour set, the fill is slightly stronger when emphasised, 0.13 against
    // 0.11. Without one, the row that is not emphasised uses 0.15.
    custom.setEmphasized(true);
    EXPECT_NEAR(custom.selectionFillColor().alphaF(), 0.13, 0.01);
    custom.setEmphasized(false);
    EXPECT_NEAR(custom.selectionFillColor().alphaF(), 0.11, 0.01);
    custom.setBgColor(QColor());
    EXPECT_NEAR(custom.selectionFillColor().alphaF(), 0.15, 0.01);
    // The source list style turns the fill off even though the row is still selected.
    custom.setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle::SourceList);
    EXPECT_FALSE(custom.selectionFillColor().isValid());
}

} // namespace
