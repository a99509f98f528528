/*
 * Converts frames and sizes to and from their stored text and computes where a window should go.
 * The functions keep no window state and work on the rectangles passed in; only
 * availableScreenAreas asks Qt for the screens. Its list suits clampFrameToScreens, which brings a
 * parsed frame back onto a screen. Right and bottom edges are computed as position plus size,
 * because QRect's right() and bottom() are one less.
 */
#include "window/WindowFrameGeometry.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>

namespace velto::window {

namespace {

// One captured number with optional sign, decimals and surrounding spaces. Forms such as "+5",
// ".5" or "1e3" do not match, and the whole text is then rejected.
const QString kNumber = QStringLiteral(R"(\s*(-?\d+(?:\.\d+)?)\s*)");

int boundedCoordinate(const QString &number)
{
    // Clamped as a double before rounding, since a long run of digits would not fit an int:
    // "3000000000" becomes 1048576.
    const double value = std::clamp(number.toDouble(), -double(kMaxFrameCoordinate), double(kMaxFrameCoordinate));
    return qRound(value);
}

} // namespace

std::optional<QSize> parseSizeString(const QString &text)
{
    // Anchored at both ends, so extra text makes the parse fail. "{800.5, 600}" gives 801 by 600.
    static const QRegularExpression re(QStringLiteral("^\\s*\\{") + kNumber + QStringLiteral(",") + kNumber +
                                       QStringLiteral("\\}\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble()));
}

QString sizeString(const QSize &size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

std::optional<QRect> parseRectString(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*\\{\\s*\\{") + kNumber + QStringLiteral(",") + kNumber +
                                       QStringLiteral("\\}\\s*,\\s*\\{") + kNumber + QStringLiteral(",") + kNumber +
                                       QStringLiteral("\\}\\s*\\}\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Negative or zero sizes pass through here; clampFrameToScreens raises them to at least 1.
    return QRect(boundedCoordinate(m.captured(1)), boundedCoordinate(m.captured(2)), boundedCoordinate(m.captured(3)),
                 boundedCoordinate(m.captured(4)));
}

QString rectString(const QRect &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRect focusModeFrameForSize(const QRect &current, const QSize &size, const QRect &screen)
{
    const int right = current.x() + current.width();
    // For a current frame at x 100 and 1000 wide the right edge is 1100: a new width of 600 gives
    // x 500, while 1200 keeps x at 100.
    const int x = size.width() < right ? right - size.width() : current.x();
    // Room between the frame's top and the screen's bottom edge.
    const int roomBelowTop = screen.y() + screen.height() - current.y();
    const int y = size.height() < roomBelowTop ? current.y() : current.y() + current.height() - size.height();
    return QRect(x, y, size.width(), size.height());
}

QRect fitFrameToScreen(const QRect &frame, const QRect &screen)
{
    const int sw = screen.width();
    const int sh = screen.height();
    // Relative to the screen's origin.
    const int fx = frame.x() - screen.x();
    const int fy = frame.y() - screen.y();
    const bool outX = fx + frame.width() > sw;
    const bool outY = fy + frame.height() > sh;
    if (!outX && !outY)
        return frame;
    // On a 1000 by 800 screen at the origin, a 500 by 400 frame at (600, 100) passes the right
    // edge and moves to x 250, with y still 100. The lower limit of 0 covers a frame wider than
    // the screen, whose centred position would be negative.
    const int candX = qMax(0, outX ? (sw - frame.width()) / 2 : fx);
    const int candY = qMax(0, outY ? (sh - frame.height()) / 2 : fy);
    const int x = frame.width() < sw ? candX : 0;
    const int y = frame.height() < sh ? candY : 0;
    const int w = frame.width() < sw ? frame.width() : sw;
    const int h = frame.height() < sh ? frame.height() : sh;
    return QRect(screen.x() + x, screen.y() + y, w, h);
}

std::optional<QRect> windowStateFrame(const QRect &stored, bool isOpenInNewWindow, const QRect &visible)
{
    if (stored.width() <= 400 || stored.height() <= 300)
        return std::nullopt;
    QRect rect = stored;
    // Shifted before the edge checks, so they also see the offset. In a visible area 1440 wide, a
    // frame 800 wide at x 630 fits, but shifted to 650 it ends at 1450 and goes back to the left
    // edge.
    if (isOpenInNewWindow)
        rect.translate(20, 20);
    if (rect.x() + rect.width() > visible.x() + visible.width())
        rect.moveLeft(visible.x());
    if (rect.y() + rect.height() > visible.y() + visible.height())
        rect.moveTop(visible.y());
    return rect;
}

QRect clampFrameToScreens(const QRect &frame, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return frame;
    QRect screen = screens.first();
    qint64 bestArea = 0;
    for (const QRect &candidate : screens) {
        const QRect overlap = candidate.intersected(frame);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        // Strictly greater, so the first screen stays chosen without any overlap and the earlier
        // one wins a tie.
        if (area > bestArea) {
            bestArea = area;
            screen = candidate;
        }
    }
    // The size is limited before the position: on a non-empty screen this keeps the upper bound
    // for x and y from falling below the lower one, which std::clamp requires. On a 1920 by 1080
    // screen at the origin, an 800 by 600 frame at (1800, -50) ends at (1120, 0).
    const int width = std::clamp(frame.width(), 1, std::max(1, screen.width()));
    const int height = std::clamp(frame.height(), 1, std::max(1, screen.height()));
    const int x = std::clamp(frame.x(), screen.x(), screen.x() + screen.width() - width);
    const int y = std::clamp(frame.y(), screen.y(), screen.y() + screen.height() - height);
    return QRect(x, y, width, height);
}

QList<QRect> availableScreenAreas()
{
    QList<QRect> areas;
    // The primary screen goes first because clampFrameToScreens falls back to the first entry.
    // Without screens the list is empty and that function returns the frame unchanged.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    }
    return areas;
}

} // namespace velto::window
