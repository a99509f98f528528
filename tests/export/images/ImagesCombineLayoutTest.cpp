// The image-combining layouts as geometry (y up, output pixels) and as drawn pictures.
#include "export/images/ImagesCombineLayout.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

using namespace ImagesCombineLayout;

namespace {

Input makeInput(quint64 style, double width, double space, bool cut, QList<QSizeF> sizes, double height = 0)
{
    Input input;
    input.styleType = style;
    input.width = width;
    input.height = height;
    input.space = space;
    input.isCut = cut;
    input.imageSizes = std::move(sizes);
    return input;
}

void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << "height";
}

QImage solid(const QColor &color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The colour at a point of the y-up layout, read from the drawn (y-down) picture.
QColor colourAt(const QImage &picture, double x, double yUp)
{
    return picture.pixelColor(int(x), int(picture.height() - yUp));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 && std::abs(a.blue() - b.blue()) < 8;
}

} // namespace

TEST(ImagesCombineLayout, CentreCropTakesTheMiddleBandOrTheWholeImage)
{
    // The target wider than the image: a full-width band in the middle.
    expectRect(drawFromRectByDrawInRect(QRectF(0, 0, 200, 100), QSizeF(100, 100)), QRectF(0, 25, 100, 50));
    // The image wider than the target: a full-height band in the middle.
    expectRect(drawFromRectByDrawInRect(QRectF(0, 0, 100, 100), QSizeF(300, 100)), QRectF(100, 0, 100, 100));
    // Shapes within 0.01 of each other: the whole image, unchanged.
    expectRect(drawFromRectByDrawInRect(QRectF(0, 0, 100, 100), QSizeF(1009, 1000)), QRectF(0, 0, 1009, 1000));
    expectRect(drawFromRectByDrawInRect(QRectF(0, 0, 201, 200), QSizeF(1000, 1000)), QRectF(0, 0, 1000, 1000));
}

TEST(ImagesCombineLayout, RowStylesCropIntoEqualCellsAndLeaveMissingCellsWhite)
{
    // Style 2 (three cells), two images: cells of (308 - 2 x 4) / 3 = 100, rows 50 high from the
    // first image's shape.
    const Result layout = buildLayout(makeInput(2, 308, 4, true, {QSizeF(200, 100), QSizeF(100, 100)}));
    EXPECT_EQ(layout.size, QSizeF(308, 50));
    ASSERT_EQ(layout.items.size(), 2);
    expectRect(layout.items[0].target, QRectF(0, 0, 100, 50));
    expectRect(layout.items[1].target, QRectF(104, 0, 100, 50));
    expectRect(layout.items[1].source, QRectF(0, 25, 100, 50));

    const QImage picture = renderLayout(layout, {solid(Qt::red, 200, 100), solid(Qt::blue, 100, 100)});
    ASSERT_EQ(picture.size(), QSize(308, 50));
    EXPECT_TRUE(near(colourAt(picture, 50, 25), Qt::red));
    EXPECT_TRUE(near(colourAt(picture, 154, 25), Qt::blue));
    EXPECT_TRUE(near(colourAt(picture, 258, 25), Qt::white)) << "the third cell stays white";
}

TEST(ImagesCombineLayout, RowStylesInWholeModeShareOneHeightAndFillTheWidth)
{
    // A landscape and a portrait image: equal heights, and with one gap exactly the width.
    const Result layout = buildLayout(makeInput(1, 400, 10, false, {QSizeF(200, 100), QSizeF(100, 200)}));
    ASSERT_EQ(layout.items.size(), 2);
    const QRectF first = layout.items[0].target;
    const QRectF second = layout.items[1].target;
    EXPECT_NEAR(first.height(), second.height(), 1e-9);
    EXPECT_NEAR(first.width() + 10 + second.width(), 400, 1e-9);
    EXPECT_NEAR(second.x(), first.width() + 10, 1e-9);
    EXPECT_NEAR(first.width() / first.height(), 2.0, 1e-9) << "each keeps its shape";
    EXPECT_NEAR(second.width() / second.height(), 0.5, 1e-9);
    EXPECT_EQ(layout.size, QSizeF(400, first.height()));
    expectRect(layout.items[1].source, QRectF(0, 0, 100, 200));

    // Fewer images than the style shows: the row falls short of the width by the missing gaps.
    const Result shortRow = buildLayout(makeInput(3, 400, 10, false, {QSizeF(100, 100), QSizeF(100, 100)}));
    ASSERT_EQ(shortRow.items.size(), 2);
    EXPECT_NEAR(shortRow.items[1].target.right(), 400 - 2 * 10, 1e-9);
}

TEST(ImagesCombineLayout, ColumnStylesCountEveryRowWhenCroppingAndStackTopDownWhenWhole)
{
    // Style 5 (three rows), two images, rows as high as the first image at the full width.
    const Result cropped = buildLayout(makeInput(5, 200, 10, true, {QSizeF(100, 50), QSizeF(50, 50)}));
    EXPECT_EQ(cropped.size, QSizeF(200, 3 * 100 + 2 * 10));
    ASSERT_EQ(cropped.items.size(), 2);
    expectRect(cropped.items[0].target, QRectF(0, 220, 200, 100));
    expectRect(cropped.items[1].target, QRectF(0, 110, 200, 100));

    // Whole images: each its own height at the width, the first on top, the picture their sum.
    const Result whole =
        buildLayout(makeInput(5, 100, 10, false, {QSizeF(100, 50), QSizeF(100, 100), QSizeF(50, 100), QSizeF(9, 9)}));
    EXPECT_EQ(whole.size, QSizeF(100, 50 + 100 + 200 + 2 * 10));
    ASSERT_EQ(whole.items.size(), 3) << "style 5 shows three of four";
    expectRect(whole.items[0].target, QRectF(0, 320, 100, 50));
    expectRect(whole.items[1].target, QRectF(0, 210, 100, 100));
    expectRect(whole.items[2].target, QRectF(0, 0, 100, 200));
}

TEST(ImagesCombineLayout, ThreeImageStylesUseTheirSlots)
{
    // W 210, H 110, S 10: half cells 100 x 50.
    struct Case
    {
        quint64 style;
        QRectF slots[3];
    };
    const Case cases[] = {
        {7, {QRectF(0, 60, 100, 50), QRectF(110, 60, 100, 50), QRectF(0, 0, 210, 50)}},
        {8, {QRectF(0, 60, 210, 50), QRectF(0, 0, 100, 50), QRectF(110, 0, 100, 50)}},
        {9, {QRectF(0, 0, 100, 110), QRectF(110, 60, 100, 50), QRectF(110, 0, 100, 50)}},
        {10, {QRectF(0, 60, 100, 50), QRectF(0, 0, 100, 50), QRectF(110, 0, 100, 110)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        const Result layout =
            buildLayout(makeInput(c.style, 210, 10, true, {QSizeF(40, 40), QSizeF(40, 40), QSizeF(40, 40)}, 110));
        EXPECT_EQ(layout.size, QSizeF(210, 110));
        ASSERT_EQ(layout.items.size(), 3);
        for (int i = 0; i < 3; ++i)
            expectRect(layout.items[i].target, c.slots[i]);
    }

    // Whole mode fits a square image into the wide top slot of style 8, centred.
    const Result fitted = buildLayout(makeInput(8, 210, 10, false, {QSizeF(100, 100), QSizeF(200, 50)}, 110));
    ASSERT_EQ(fitted.items.size(), 2);
    expectRect(fitted.items[0].target, QRectF(80, 60, 50, 50));
    // A wider image in a 100 x 50 slot: as wide as the slot, centred vertically.
    expectRect(fitted.items[1].target, QRectF(0, 12.5, 100, 25));
    expectRect(fitted.items[1].source, QRectF(0, 0, 200, 50));
}

TEST(ImagesCombineLayout, DrawnPicturesPutEachImageInItsSlot)
{
    // Style 7 with two images: the bottom slot stays white.
    const Result style7 = buildLayout(makeInput(7, 210, 10, true, {QSizeF(40, 40), QSizeF(40, 40)}, 110));
    const QImage picture7 = renderLayout(style7, {solid(Qt::red, 40, 40), solid(Qt::green, 40, 40)});
    ASSERT_EQ(picture7.size(), QSize(210, 110));
    EXPECT_TRUE(near(colourAt(picture7, 50, 85), Qt::red));
    EXPECT_TRUE(near(colourAt(picture7, 160, 85), Qt::green));
    EXPECT_TRUE(near(colourAt(picture7, 105, 25), Qt::white));
    EXPECT_TRUE(near(colourAt(picture7, 105, 55), Qt::white)) << "the gap";

    // Style 5: the first image on top of the drawn picture (the one flip).
    const Result style5 = buildLayout(makeInput(5, 100, 0, true, {QSizeF(100, 50), QSizeF(100, 50), QSizeF(100, 50)}));
    const QImage picture5 =
        renderLayout(style5, {solid(Qt::red, 100, 50), solid(Qt::green, 100, 50), solid(Qt::blue, 100, 50)});
    ASSERT_EQ(picture5.size(), QSize(100, 150));
    EXPECT_TRUE(near(picture5.pixelColor(50, 10), Qt::red));
    EXPECT_TRUE(near(picture5.pixelColor(50, 75), Qt::green));
    EXPECT_TRUE(near(picture5.pixelColor(50, 140), Qt::blue));

    // A cropped source keeps the top of the image at the top: a two-coloured tall image cropped
    // to a wide cell shows its middle, red above blue.
    QImage twoTone(100, 300, QImage::Format_RGB32);
    twoTone.fill(Qt::red);
    for (int y = 150; y < 300; ++y)
        for (int x = 0; x < 100; ++x)
            twoTone.setPixelColor(x, y, Qt::blue);
    const Result crop = buildLayout(makeInput(4, 100, 0, true, {QSizeF(100, 100), QSizeF(100, 300)}));
    const QImage cropped = renderLayout(crop, {solid(Qt::white, 100, 100), twoTone});
    EXPECT_TRUE(near(cropped.pixelColor(50, 110), Qt::red));
    EXPECT_TRUE(near(cropped.pixelColor(50, 190), Qt::blue));
}

TEST(ImagesCombineLayout, AnUnknownStyleGivesAWhiteSquare)
{
    const Result layout = buildLayout(makeInput(11, 60, 5, true, {QSizeF(10, 10)}));
    EXPECT_EQ(layout.size, QSizeF(60, 60));
    EXPECT_TRUE(layout.items.isEmpty());
    const QImage picture = renderLayout(layout, {solid(Qt::red, 10, 10)});
    ASSERT_EQ(picture.size(), QSize(60, 60));
    EXPECT_TRUE(near(picture.pixelColor(30, 30), Qt::white));
}

TEST(ImagesCombineLayout, OutputLimits)
{
    EXPECT_TRUE(fitsOutputLimits(QSize(19998, 5000)));
    EXPECT_FALSE(fitsOutputLimits(QSize(800, 65501)));
    EXPECT_FALSE(fitsOutputLimits(QSize(19998, 6000))) << "above 100 megapixels";
    // A tall first image in a cropped column style runs past the side limit.
    const Result tall = buildLayout(makeInput(6, 19998, 0, true, {QSizeF(100, 400)}));
    EXPECT_FALSE(fitsOutputLimits(pixelSize(tall.size)));
}
