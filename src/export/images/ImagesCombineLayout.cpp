/*
 * Computes where each image goes in the combined picture, then paints that plan. buildLayout picks
 * a builder by style; the builder appends items and returns the picture's size, which callers can
 * test with pixelSize and fitsOutputLimits before renderLayout allocates any pixels. With isCut
 * set, images are cropped about their centre to fill equal cells or slots; without it they are
 * shown whole. The builders work with y growing upwards, and the flip happens once, in
 * renderLayout.
 */
#include "export/images/ImagesCombineLayout.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ImagesCombineLayout {

namespace {

// Aspect ratios this close count as equal, so rounding in the sizes doesn't cause a needless
// sliver of cropping or centring.
constexpr double kShapeTolerance = 0.01;

double ratio(const QSizeF &size)
{
    // A zero height gives 0 instead of a division by zero.
    return size.height() > 0 ? size.width() / size.height() : 0;
}

QSizeF firstImageSize(const Input &input)
{
    return input.imageSizes.isEmpty() ? QSizeF() : input.imageSizes.first();
}

// The number of images a style shows in a row or column: 2, 3 or 4.
qsizetype lineCount(quint64 style, quint64 firstStyle)
{
    return qsizetype(style - firstStyle) + 2;
}

} // namespace

// Only the source is cropped; the target stays as given. For a 200 x 100 target and a 100 x 100
// image the ratios are 2 and 1, so the source becomes 100 wide and 100 * 100 / 200 = 50 high,
// starting at 25.
QRectF drawFromRectByDrawInRect(const QRectF &target, const QSizeF &imgSize)
{
    QRectF source(QPointF(0, 0), imgSize);
    const double targetRatio = ratio(target.size());
    const double imageRatio = ratio(imgSize);
    if (targetRatio - imageRatio > kShapeTolerance) {
        // The target is wider: take a band of the image's full width.
        source.setHeight(imgSize.width() * target.height() / target.width());
        source.moveTop((imgSize.height() - source.height()) * 0.5);
    } else if (imageRatio - targetRatio > kShapeTolerance) {
        // The image is wider: take a band of its full height.
        source.setWidth(imgSize.height() * target.width() / target.height());
        source.moveLeft((imgSize.width() - source.width()) * 0.5);
    }
    return source;
}

// The first image sets the row's shape: its aspect ratio at cell width gives the row height, and
// other images are cropped or scaled to match. With W 1010, S 10 and two cells, a cell is 500
// wide; a square first image makes the row 500 high.
QSizeF buildColStyleDataWithWidth(const Input &input, QList<Item> &result)
{
    const qsizetype n = lineCount(input.styleType, 1);
    const QSizeF first = firstImageSize(input);
    const double W = input.width;
    const double S = input.space;
    const double cell = (W - double(n - 1) * S) / double(n);
    const double rowHeight = first.width() > 0 ? cell * first.height() / first.width() : 0;
    const qsizetype used = std::min<qsizetype>(n, input.imageSizes.size());

    if (input.isCut) {
        for (qsizetype i = 0; i < used; ++i) {
            const QRectF target(double(i) * (cell + S), 0, cell, rowHeight);
            result.append({i, target, drawFromRectByDrawInRect(target, input.imageSizes[i])});
        }
        // The full width is kept even with fewer images than cells; the empty cells stay white.
        return {W, rowHeight};
    }

    // Whole images at one common height that, with the gaps, fills the width.
    QList<double> widths;
    double total = 0;
    for (qsizetype i = 0; i < used; ++i) {
        const QSizeF size = input.imageSizes[i];
        const double width = size.height() > 0 ? size.width() * rowHeight / size.height() : 0;
        widths.append(width);
        total += width;
    }
    // Continuing with W 1010 and S 10, images of 100 x 100 and 200 x 100 at height 500 are 500 and
    // 1000 wide, 1500 together. The scale is 1000 / 1500, giving widths of about 333.3 and 666.7
    // at a common height of 333.3. The gaps are taken off first because they don't scale.
    const double scale = total > 0 ? (W - double(n - 1) * S) / total : 0;
    double x = 0;
    double pictureHeight = 0;
    for (qsizetype i = 0; i < used; ++i) {
        const QRectF target(x, 0, widths[i] * scale, rowHeight * scale);
        if (i == 0)
            pictureHeight = target.height();
        result.append({i, target, QRectF(QPointF(0, 0), input.imageSizes[i])});
        x += target.width() + S;
    }
    return {W, pictureHeight};
}

QSizeF buildRowsStyleDataWithWidth(const Input &input, QList<Item> &result)
{
    const qsizetype n = lineCount(input.styleType, 4);
    const QSizeF first = firstImageSize(input);
    const double W = input.width;
    const double S = input.space;
    const qsizetype used = std::min<qsizetype>(n, input.imageSizes.size());

    if (input.isCut) {
        const double rowHeight = first.width() > 0 ? first.height() * W / first.width() : 0;
        for (qsizetype i = 0; i < used; ++i) {
            // Row 0 gets the largest y because y grows upwards. With three rows 100 high and S 10,
            // the images sit at y 220, 110 and 0 in a picture 320 high.
            const QRectF target(0, double(n - 1 - i) * (rowHeight + S), W, rowHeight);
            result.append({i, target, drawFromRectByDrawInRect(target, input.imageSizes[i])});
        }
        // Every row counts, also those without an image (they stay white at the bottom).
        return {W, double(n) * rowHeight + double(n - 1) * S};
    }

    QList<double> heights;
    double total = 0;
    for (qsizetype i = 0; i < used; ++i) {
        const QSizeF size = input.imageSizes[i];
        const double height = size.width() > 0 ? size.height() * W / size.width() : 0;
        heights.append(height);
        // A gap is added before every image but the first, so total has no trailing gap. Heights
        // 100 and 50 with S 10 give 160, which puts the first image at y 60 and the second at y 0.
        total += height + (i > 0 ? S : 0);
    }
    double y = 0;
    for (qsizetype i = 0; i < used; ++i) {
        // The first image on top: y counts from the top down, the target from the bottom up.
        const QRectF target(0, total - y - heights[i], W, heights[i]);
        result.append({i, target, QRectF(QPointF(0, 0), input.imageSizes[i])});
        y += heights[i] + S;
    }
    return {W, total};
}

void add3LayoutStyleItemWithImg(const Input &input, qsizetype index, const QRectF &slot, QList<Item> &result)
{
    if (index < 0 || index >= input.imageSizes.size())
        return;
    const QSizeF size = input.imageSizes[index];
    if (input.isCut) {
        result.append({index, slot, drawFromRectByDrawInRect(slot, size)});
        return;
    }
    // The whole image, fitted inside the slot and centred.
    QRectF target = slot;
    const double imageRatio = ratio(size);
    const double slotRatio = ratio(slot.size());
    if (imageRatio - slotRatio > kShapeTolerance) {
        const double height = size.height() * slot.width() / size.width();
        // setY moves only the top edge and so changes the height as well; setHeight has to come
        // after it. setX and setWidth below depend on the same order. A 100 x 100 image in a 200 x
        // 100 slot becomes 100 wide, 50 in from the slot's left edge.
        target.setY(slot.y() + (slot.height() - height) * 0.5);
        target.setHeight(height);
    } else if (slotRatio - imageRatio > kShapeTolerance) {
        const double width = size.width() * slot.height() / size.height();
        target.setX(slot.x() + (slot.width() - width) * 0.5);
        target.setWidth(width);
    }
    result.append({index, target, QRectF(QPointF(0, 0), size)});
}

QSizeF build3LayoutStyleDataWithWidth(const Input &input, QList<Item> &result)
{
    const double W = input.width;
    const double H = input.height;
    const double S = input.space;
    // Half cells leave one gap between them: W 1010 with S 10 gives hw 500, and the second column
    // starts at 510.
    const double hw = (W - S) * 0.5;
    const double hh = (H - S) * 0.5;
    QRectF slots[3];
    switch (input.styleType) {
    case 7:
        // The upper cells start at hh + S, as y grows upwards. Style 7 has two halves above a full
        // row, 8 a full row above two halves, 9 a full column left of two halves and 10 a full
        // column right of them. The slot index is the image index.
        slots[0] = {0, hh + S, hw, hh};
        slots[1] = {hw + S, hh + S, hw, hh};
        slots[2] = {0, 0, W, hh};
        break;
    case 8:
        slots[0] = {0, hh + S, W, hh};
        slots[1] = {0, 0, hw, hh};
        slots[2] = {hw + S, 0, hw, hh};
        break;
    case 9:
        slots[0] = {0, 0, hw, H};
        slots[1] = {hw + S, hh + S, hw, hh};
        slots[2] = {hw + S, 0, hw, hh};
        break;
    default: // 10
        slots[0] = {0, hh + S, hw, hh};
        slots[1] = {0, 0, hw, hh};
        slots[2] = {hw + S, 0, hw, H};
        break;
    }
    for (qsizetype i = 0; i < 3; ++i)
        add3LayoutStyleItemWithImg(input, i, slots[i], result);
    return {W, H};
}

Result buildLayout(const Input &input)
{
    Result layout;
    if (input.styleType >= 1 && input.styleType <= 3)
        layout.size = buildColStyleDataWithWidth(input, layout.items);
    else if (input.styleType >= 4 && input.styleType <= 6)
        layout.size = buildRowsStyleDataWithWidth(input, layout.items);
    else if (input.styleType >= 7 && input.styleType <= 10)
        layout.size = build3LayoutStyleDataWithWidth(input, layout.items);
    else
        layout.size = {input.width, input.width};
    return layout;
}

QSize pixelSize(const QSizeF &size)
{
    // Not-a-number, infinite and non-positive sides become 0, which makes the size empty. Huge
    // ones stop at 4 * 65,500 = 262,000: that fits an int and is still over the side limit, so
    // fitsOutputLimits rejects it.
    const auto side = [](double value) {
        if (!std::isfinite(value) || value <= 0)
            return 0;
        return value >= double(kMaxSide) * 4 ? kMaxSide * 4 : int(std::lround(value));
    };
    return {side(size.width()), side(size.height())};
}

bool fitsOutputLimits(const QSize &size)
{
    // Widened before multiplying, since 65,500 * 65,500 is about 4.29 billion and overflows a
    // 32-bit int. 20,000 x 5,000 is exactly at the area limit and passes.
    return size.width() <= kMaxSide && size.height() <= kMaxSide && qint64(size.width()) * size.height() <= kMaxPixels;
}

QImage renderLayout(const Result &layout, const QList<QImage> &images)
{
    const QSize size = pixelSize(layout.size);
    if (size.isEmpty())
        return {};
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The flip uses the unrounded height the targets were computed from, not the picture's rounded
    // one.
    const double height = layout.size.height();
    for (const Item &item : layout.items) {
        // The layout and the image list come in separately, so an index the list doesn't have is
        // skipped.
        if (item.imageIndex < 0 || item.imageIndex >= images.size())
            continue;
        const QImage &image = images[item.imageIndex];
        // Flip both rectangles from y-up into the painter's and the image's y-down rows.
        const QRectF target(item.target.x(), height - item.target.bottom(), item.target.width(), item.target.height());
        // The source flips about its own image's height, the target about the picture's. A target
        // at y 220, 100 high, in a picture 320 high lands at row 0.
        const QRectF source(item.source.x(), image.height() - item.source.bottom(), item.source.width(),
                            item.source.height());
        painter.drawImage(target, image, source);
    }
    painter.end();
    return picture;
}

} // namespace ImagesCombineLayout
