#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>

// The layouts of the image-combining canvas as pure geometry. Coordinates are output pixels with
// y growing upwards (the origin at the picture's bottom-left corner); only the drawing flips them.
// Source rectangles are in the pixels of their image, y growing upwards as well.
//
// Styles: 1-3 one row of 2, 3 or 4 images; 4-6 one column of 2, 3 or 4 images; 7-10 three images
// in a picture of the given height (two half cells and one full cell). Any other style gives an
// empty W x W picture.
namespace ImagesCombineLayout {

// One image placed in the picture: which input image, where it goes and which part of it.
struct Item
{
    qsizetype imageIndex = 0;
    QRectF target;
    QRectF source;
};

// What a layout is built from.
struct Input
{
    quint64 styleType = 1;
    double width = 0;
    double height = 0;
    double space = 0;
    bool isCut = true;
    // The real pixel sizes of the input images, in order.
    QList<QSizeF> imageSizes;
};

struct Result
{
    QSizeF size;
    QList<Item> items;
};

// The part of an image of `imgSize` that fills `target` when cropped about its centre; the whole
// image when the two shapes differ by 0.01 or less.
QRectF drawFromRectByDrawInRect(const QRectF &target, const QSizeF &imgSize);

// Each appends its items and answers the picture's size.
// Styles 1-3 (one row).
QSizeF buildColStyleDataWithWidth(const Input &input, QList<Item> &result);
// Styles 4-6 (one column).
QSizeF buildRowsStyleDataWithWidth(const Input &input, QList<Item> &result);
// Styles 7-10 (three images in a W x H picture).
QSizeF build3LayoutStyleDataWithWidth(const Input &input, QList<Item> &result);
// One slot of styles 7-10: nothing when there is no image `index`.
void add3LayoutStyleItemWithImg(const Input &input, qsizetype index, const QRectF &slot, QList<Item> &result);

// The layout of the input's style.
Result buildLayout(const Input &input);

// The picture's size in whole pixels (sides rounded).
QSize pixelSize(const QSizeF &size);
// Sides and area the encoders and memory allow: 65,500 px a side, 100 megapixels.
inline constexpr int kMaxSide = 65500;
inline constexpr qint64 kMaxPixels = 100'000'000;
bool fitsOutputLimits(const QSize &size);

// Draws the layout: white, every item's source drawn into its target (smooth scaling,
// source-over), y flipped once. A null image for an empty size.
QImage renderLayout(const Result &layout, const QList<QImage> &images);

} // namespace ImagesCombineLayout
