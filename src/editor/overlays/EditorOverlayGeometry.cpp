/*
 * Works out frames and scroll distances by plain arithmetic on its arguments, with no state and no
 * access to widgets.
 */
#include "editor/overlays/EditorOverlayGeometry.h"

#include <QtGlobal>

namespace velto::editor::OverlayGeometry {

QRectF tableEditorFrame(double textViewWidth, double insetHeight, double anchorY, double minLineHeight)
{
    // The 40 comes off after the limits are applied, so the width stays between 610 and 800; a
    // 700-wide view gives 660 and x = 20.
    const double width = qMax(650.0, qMin(textViewWidth, 840.0)) - 40;
    const double x = (textViewWidth - width) * 0.5;
    const double y = anchorY + insetHeight + minLineHeight + 10 - 200;
    return {x, y, width, 360};
}

std::optional<double> tableEditorScrollDelta(double visibleY, double visibleHeight, double anchorY)
{
    if (visibleY + visibleHeight - anchorY >= 360)
        return std::nullopt;
    // With visibleY 0, a height of 600 and the anchor at 500, only 100 points remain below it: the
    // target is 500 - 200 = 300, and so is the distance.
    const double target = anchorY - (visibleHeight - 400);
    return target - visibleY;
}

QSizeF codeOverlaySize(double visibleWidth)
{
    return {visibleWidth < 740 ? visibleWidth - 40 : 700.0, 360};
}

QRectF detailOverlayFrame(double insetWidth, double lineFragmentPadding, double textViewWidth, QSizeF overlaySize,
                          double insetHeight, double anchorY, double minLineHeight)
{
    const double upper = textViewWidth - overlaySize.width() - 20;
    double x = insetWidth + lineFragmentPadding;
    // The left margin wins when there is no room for both: a 700-wide overlay in a 500-wide view
    // makes upper -220, so x becomes 20.
    x = x > upper ? qMax(20.0, upper) : qMax(20.0, x);
    const double y = anchorY + insetHeight + minLineHeight + 10 - 200;
    return {x, y, overlaySize.width(), overlaySize.height()};
}

QRectF bannerFrame(QSizeF containerSize, QSizeF bannerSize, double safeTop)
{
    return {(containerSize.width() - bannerSize.width()) * 0.5, safeTop, bannerSize.width(), bannerSize.height()};
}

} // namespace velto::editor::OverlayGeometry

namespace velto::editor::OverlayGeometry {

QRectF categoriesPopoverAnchor(double textViewWidth, double editorTextInsets, double visibleY)
{
    const double x = textViewWidth * 0.5 - 10;
    const double c = editorTextInsets + 10;
    const double y = c < visibleY ? visibleY - c + 30 : c;
    return {x, y, 20, 20};
}

} // namespace velto::editor::OverlayGeometry
