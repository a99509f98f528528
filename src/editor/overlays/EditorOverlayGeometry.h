#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the editor's floating views go, as pure functions of the text view's numbers. `anchorY`
// is the top of the anchor's line in the text container, `insetHeight` the text-container inset
// (which carries 200 points of room above the text), `minLineHeight` one text line.
namespace velto::editor::OverlayGeometry {

// The table editor: centred, max(650, min(W, 840)) − 40 wide and 360 high, just below the anchor.
QRectF tableEditorFrame(double textViewWidth, double insetHeight, double anchorY, double minLineHeight);
// How far to scroll down so that the anchor sits 400 points above the visible bottom, when it is
// less than 360 points above it; nothing otherwise.
std::optional<double> tableEditorScrollDelta(double visibleY, double visibleHeight, double anchorY);

// The frame size of a code or diagram overlay for the visible width.
QSizeF codeOverlaySize(double visibleWidth);
// The detail overlay: x from the inset and line padding, kept 20 points inside both edges; y
// just below the anchor.
QRectF detailOverlayFrame(double insetWidth, double lineFragmentPadding, double textViewWidth, QSizeF overlaySize,
                          double insetHeight, double anchorY, double minLineHeight);

// The folder-access banner: centred at the top of the container (top inset `safeTop`).
QRectF bannerFrame(QSizeF containerSize, QSizeF bannerSize, double safeTop = 0);

} // namespace velto::editor::OverlayGeometry

namespace velto::editor::OverlayGeometry {

// The anchor of the categories popover in the text (document coordinates): near the top of the
// visible area when the text is scrolled past the bar.
QRectF categoriesPopoverAnchor(double textViewWidth, double editorTextInsets, double visibleY);

} // namespace velto::editor::OverlayGeometry
