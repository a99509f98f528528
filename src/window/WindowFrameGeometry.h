#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Window frame arithmetic of the document windows, on Qt's top-left frames, and the string forms
// the settings and window states keep: "{w, h}" for a size and "{{x, y}, {w, h}}" for a frame.
namespace velto::window {

std::optional<QSize> parseSizeString(const QString &text);
QString sizeString(const QSize &size);
// Numbers beyond ±kMaxFrameCoordinate (from a damaged or hand-made state file) read as that bound.
std::optional<QRect> parseRectString(const QString &text);
inline constexpr int kMaxFrameCoordinate = 1 << 20;
QString rectString(const QRect &rect);

// The frame focus mode starts from: the remembered size placed over the current frame, keeping
// its right edge when the new width fits left of it (else the left edge), and its top edge when the
// new height fits above the screen's bottom (else the bottom edge).
QRect focusModeFrameForSize(const QRect &current, const QSize &size, const QRect &screen);

// A frame fitted to a screen: when it sticks out past the screen's right or bottom edge, each axis
// that sticks out is centred, an axis larger than the screen is clamped to it at the screen's
// origin; a frame that fits is left alone.
QRect fitFrameToScreen(const QRect &frame, const QRect &screen);

// The frame a stored window state asks for: nothing unless it is wider than 400 and taller than
// 300; for Open in New Window it moves 20 right and 20 down; past the visible area's right edge it
// moves to its left edge, and below its bottom it moves to its top.
std::optional<QRect> windowStateFrame(const QRect &stored, bool isOpenInNewWindow, const QRect &visible);

// A frame read from a state file brought onto the screens: onto the screen it overlaps most (the
// first one when it overlaps none), no larger than that screen and moved inside it. With no screens
// the frame is left alone.
QRect clampFrameToScreens(const QRect &frame, const QList<QRect> &screens);
// The usable areas of the screens, the primary screen's first.
QList<QRect> availableScreenAreas();

} // namespace velto::window
