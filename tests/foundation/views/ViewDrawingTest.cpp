/*
 * Draws the shared widgets into transparent images and checks single pixels, so shape, colour and
 * rounding are tested without comparing whole pictures. A widget goes through paintToImage, or a
 * list of rows through makeRows and paintRows, and painted then tells drawn pixels from untouched
 * ones. The last test reads a container's colour property instead of its pixels.
 */
#include "foundation/views/QMRContainerView.h"
#include "foundation/views/QMRMySplitView.h"
#include "foundation/views/QMRNonCollectionViewItem.h"
#include "foundation/views/QMRPopoverStyleView.h"
#include "foundation/views/QMRTreeTableRowView.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// The widget drawn on a transparent canvas, so pixels it leaves alone keep alpha 0.
QImage paintToImage(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, which would fill the canvas with
    // the palette's background and make untouched pixels look painted.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Any alpha above 0 counts, so a half-covered antialiased edge pixel is painted too. The point
// must lie inside the image.
bool painted(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 0;
}

TEST(SharedViews, ContainerIsClearUntilGivenAColour)
{
    QMRContainerView view;
    view.resize(20, 10);
    EXPECT_EQ(view.bgColor(), QColor(Qt::transparent));
    EXPECT_FALSE(painted(paintToImage(view), 10, 5));

    view.setBgColor(QColor(0, 128, 255));
    // In a 20 by 10 view, (19, 9) is the last pixel, so the fill has to reach the far corner.
    EXPECT_EQ(paintToImage(view).pixelColor(19, 9), QColor(0, 128, 255));
}

TEST(SharedViews, PopoverBubbleHasItsArrowAtTheTopMiddle)
{
    QMRPopoverStyleView view;
    view.resize(200, 100);
    EXPECT_EQ(view.bgColor(), QColor(Qt::white));
    const QImage image = paintToImage(view);
    EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::white));
    // Arrow: tip at (100, 0), base from 90 to 110 at y 14.
    EXPECT_TRUE(painted(image, 100, 1));
    // The arrow widens by 10 pixels to each side over 14 rows. At y 13 it spans roughly 91 to 109,
    // so 91 and 108 are inside; at y 12 both 88 and 112 are outside, and at y 2 it is under 2
    // pixels wide each way, which leaves 95 clear.
    EXPECT_TRUE(painted(image, 91, 13));
    EXPECT_TRUE(painted(image, 108, 13));
    EXPECT_FALSE(painted(image, 88, 12));
    EXPECT_FALSE(painted(image, 112, 12));
    EXPECT_FALSE(painted(image, 95, 2));
    // Body below the arrow, rounded at its corners.
    EXPECT_TRUE(painted(image, 5, 30));
    // The first two points are opposite corners of the body, cut off by the rounding; (50, 10) is
    // beside the arrow and above the body.
    EXPECT_FALSE(painted(image, 0, 14));
    EXPECT_FALSE(painted(image, 199, 99));
    EXPECT_FALSE(painted(image, 50, 10));

    // Too short for a body: only the arrow.
    view.setBgColor(Qt::red);
    // A height of 14 is used up by the arrow, which leaves 0 for the body.
    view.resize(200, 14);
    const QImage flat = paintToImage(view);
    EXPECT_FALSE(painted(flat, 50, 13));
    EXPECT_TRUE(painted(flat, 100, 10));
    EXPECT_EQ(flat.pixelColor(100, 10), QColor(Qt::red));
}

TEST(SharedViews, SplitDividerTakesTheBorderColour)
{
    QMRMySplitView split(Qt::Horizontal);
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.setHandleWidth(4);
    // The width is two panes of 100 plus the handle of 4.
    split.resize(204, 20);
    split.show();
    // QSplitter keeps a hidden handle at index 0, so the divider between the two panes is handle
    // 1.
    const int dividerX = split.handle(1)->geometry().center().x();
    EXPECT_FALSE(painted(paintToImage(split), dividerX, 10));
    split.setSplitBorderColor(QColor(10, 200, 30));
    EXPECT_EQ(paintToImage(split).pixelColor(dividerX, 10), QColor(10, 200, 30));
}

// Three rows stacked as a list shows them.
QImage paintRows(std::vector<std::unique_ptr<QMRTreeTableRowView>> &rows)
{
    // Row i covers y from i * 24 to i * 24 + 23. With three rows the image is 72 high, the rows
    // meet at 24 and 48, and y 36 is the middle of the second row.
    constexpr int kRowHeight = 24;
    QImage image(200, kRowHeight * int(rows.size()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i]->resize(200, kRowHeight);
        rows[i]->render(&image, QPoint(0, int(i) * kRowHeight), QRegion(), QWidget::DrawChildren);
    }
    return image;
}

std::vector<std::unique_ptr<QMRTreeTableRowView>> makeRows(const std::vector<bool> &selected)
{
    std::vector<std::unique_ptr<QMRTreeTableRowView>> rows;
    for (size_t i = 0; i < selected.size(); ++i) {
        auto row = std::make_unique<QMRTreeTableRowView>();
        row->setSelected(selected[i]);
        // The bounds test must come before the lookup, since i - 1 would wrap around at 0. Rows at
        // either end get false for the missing neighbour; for {true, true, true} the first row has
        // only a next neighbour selected and the last only a previous one.
        row->setPreviousRowSelected(i > 0 && selected[i - 1]);
        row->setNextRowSelected(i + 1 < selected.size() && selected[i + 1]);
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(SharedViews, AdjacentSelectedRowsJoinIntoOneRoundedBlock)
{
    auto rows = makeRows({true, true, true});
    const QImage image = paintRows(rows);
    // Inset by 10 on each side.
    EXPECT_FALSE(painted(image, 5, 36));
    EXPECT_FALSE(painted(image, 194, 36));
    EXPECT_TRUE(painted(image, 11, 36));
    // Rounded only at the top of the first row and the bottom of the last.
    EXPECT_FALSE(painted(image, 10, 0));
    EXPECT_FALSE(painted(image, 10, 71));
    // Square, continuous corners where rows meet.
    for (int y : {22, 23, 24, 25, 46, 47, 48, 49})
        EXPECT_TRUE(painted(image, 10, y)) << y;
    // One even fill: no darker overlap where a row's block meets its joins.
    EXPECT_EQ(image.pixel(100, 4), image.pixel(100, 20));
    // The fill is translucent, so an area painted twice would come out with a higher alpha. The
    // samples are taken near the top of the first row, near its join and in the middle of the
    // second row.
    EXPECT_EQ(image.pixel(100, 4), image.pixel(100, 36));
}

TEST(SharedViews, SingleSelectedRowIsARoundedRectangle)
{
    auto rows = makeRows({false, true, false});
    const QImage image = paintRows(rows);
    EXPECT_FALSE(painted(image, 100, 12));
    EXPECT_FALSE(painted(image, 10, 24));
    // The selected row covers y 24 to 47 and, with the inset of 10, x 10 to 189, so these two
    // points are its opposite corners.
    EXPECT_FALSE(painted(image, 189, 47));
    EXPECT_TRUE(painted(image, 100, 24));
    EXPECT_TRUE(painted(image, 10, 36));
    EXPECT_FALSE(painted(image, 100, 60));

    // Light theme, not emphasized: grey 0.18 at alpha 0.15.
    const QColor colour = QColor::fromRgba(image.pixel(100, 36));
    // 0.15 * 255 is 38.25, which is stored as 38; the tolerance of 1 allows for rounding.
    EXPECT_NEAR(colour.alpha(), 38, 1);
    EXPECT_EQ(QMRTreeTableRowView::selectionColor(true, true), QColor::fromRgbF(0.88f, 0.88f, 0.88f, 0.15f));
    EXPECT_EQ(QMRTreeTableRowView::selectionColor(false, false), QColor::fromRgbF(0.18f, 0.18f, 0.18f, 0.15f));
}

TEST(SharedViews, CollectionItemColoursItsContainerView)
{
    QMRContainerView container;
    QMRNonCollectionViewItem item;
    item.setView(&container);
    item.setSelected(true);
    EXPECT_EQ(container.bgColor(), container.palette().color(QPalette::Active, QPalette::Highlight));
    item.setSelected(false);
    EXPECT_EQ(container.bgColor(), QColor(Qt::transparent));

    QWidget plain;
    // A plain QWidget has no bgColor to set, yet the item must still record its selection.
    item.setView(&plain);
    item.setSelected(true);
    EXPECT_TRUE(item.isSelected());
}

} // namespace
