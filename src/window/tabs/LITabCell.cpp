/*
 * Paints one tab from stored state: background and border lines first, then the image, the title,
 * and last the close image with its hover circle. Setters that change the look ask the owning
 * button for a repaint, while the two width setters ask it to refit its size. Title, close area
 * and hover circle all take their place from popupRectWithFrame(), so a close image of another
 * size moves them together. Title colours are worked out from the background again whenever the
 * current-tab flag or the current-tab background is set.
 */
#include "window/tabs/LITabCell.h"

#include "foundation/helpers/ImageHelpers.h"
#include "foundation/platform/ApplicationImages.h"
#include "window/tabs/LITabButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor grey(double value)
{
    return QColor::fromRgbF(float(value), float(value), float(value), 1.0f);
}

// A plain cross in a 10 px square: used when the application has no close image of its own.
QImage drawnCloseImage()
{
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(2, 2), QPointF(8, 8));
    painter.drawLine(QPointF(8, 2), QPointF(2, 8));
    return image;
}

} // namespace

LITabCell::LITabCell(const QString &title, bool isDark)
    : m_title(title)
    , m_isDarkTheme(isDark)
{
    m_font.setPointSizeF(12);
}

std::unique_ptr<LITabCell> LITabCell::copy() const
{
    // Fields are assigned directly, so copying triggers no repaint or resize. The menu flag, tab
    // state, both tab backgrounds and the view pointer keep their defaults; beginReorder() fills
    // in what its floating copy needs of these.
    auto cell = std::make_unique<LITabCell>(m_title, m_isDarkTheme);
    cell->m_font = m_font;
    cell->m_item = m_item;
    cell->m_image = m_image;
    cell->m_selectable = m_selectable;
    cell->m_minWidth = m_minWidth;
    cell->m_maxWidth = m_maxWidth;
    cell->m_borderMask = m_borderMask;
    cell->m_borderWidth = m_borderWidth;
    cell->m_borderColor = m_borderColor;
    cell->m_backgroundColor = m_backgroundColor;
    cell->m_titleColor = m_titleColor;
    cell->m_titleHighlightColor = m_titleHighlightColor;
    cell->m_showsMenu = m_showsMenu;
    cell->m_isCurrentTab = m_isCurrentTab;
    return cell;
}

QImage LITabCell::popupImage()
{
    // Built on the first call and shared by the cells from then on. The drawn fallback keeps the
    // size non-empty, which the geometry below relies on.
    static const QImage image = [] {
        QImage source = velto::foundation::ApplicationImages::imageNamed(QStringLiteral("tabs_item_close"), 10);
        if (source.isNull())
            source = drawnCloseImage();
        return qmr::image::imageWithTint(source, QColor(0x8e, 0x8e, 0x93));
    }();
    return image;
}

void LITabCell::redraw() const
{
    // The bar's own background cell has no view, so its changes stay silent and the bar has to
    // call update() itself.
    if (m_controlView)
        m_controlView->update();
}

void LITabCell::setTitle(const QString &title)
{
    m_title = title;
    redraw();
}

void LITabCell::setHighlighted(bool on)
{
    m_highlighted = on;
    redraw();
}

void LITabCell::setBorderWidth(double width)
{
    m_borderWidth = width;
    redraw();
}

void LITabCell::setBorderMask(int mask)
{
    m_borderMask = mask;
    redraw();
}

void LITabCell::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    redraw();
}

void LITabCell::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    redraw();
}

void LITabCell::setMinWidth(double width)
{
    // The value is stored before the call because constrainSizeWithCell() reads the limits back
    // from this cell.
    m_minWidth = width;
    if (m_controlView)
        m_controlView->constrainSizeWithCell(*this);
}

void LITabCell::setMaxWidth(double width)
{
    m_maxWidth = width;
    if (m_controlView)
        m_controlView->constrainSizeWithCell(*this);
}

void LITabCell::setIsCurrentTab(bool on)
{
    // The flag decides which background the title sits on, so the title colours are recomputed
    // here. That replaces whatever setTitleColor() and setTitleHighlightColor() stored earlier.
    m_isCurrentTab = on;
    updateTitleColorByBGAndCurrentTabColor();
}

void LITabCell::setTabState(qint64 state)
{
    m_tabState = state;
    redraw();
}

void LITabCell::setCurrentTabBgColor(const QColor &color)
{
    m_currentTabBgColor = color;
    updateTitleColorByBGAndCurrentTabColor();
}

void LITabCell::setTabBgColor(const QColor &color)
{
    m_tabBgColor = color;
    redraw();
}

void LITabCell::setShowsMenu(bool on)
{
    m_showsMenu = on;
    redraw();
}

// ---------------------------------------------------------------------------------------------
// Geometry

QRectF LITabCell::popupRectWithFrame(const QRectF &frame) const
{
    // A hover-effect cell, such as the more-tabs button, uses nearly its whole area: a 30 by 28
    // frame gives a 22 by 20 circle.
    if (m_isHoverEffect)
        return frame.adjusted(4, 4, -4, -4);
    const QImage image = popupImage();
    const QSizeF size = image.deviceIndependentSize();
    // With a 10 px image in a 214 px tab at x 0, the image starts at 214 - 10 - 8 = 196 and ends 8
    // px before the right edge.
    return QRectF(frame.right() - size.width() - 8, frame.center().y() - size.height() / 2, size.width(),
                  size.height());
}

QFont LITabCell::titleFont() const
{
    QFont font = m_font;
    font.setItalic(isTitleOblique());
    return font;
}

QRectF LITabCell::titleRectForBounds(const QRectF &bounds) const
{
    const double height = QFontMetricsF(titleFont()).height();
    QRectF rect(bounds.x(), std::floor(bounds.center().y() - height / 2), bounds.width(), height);
    // The same inset is taken from both sides, so the title stays centred in the tab although the
    // close image is only on the right. For a 10 px image in a 214 px tab the inset is 18, and the
    // widening below then gives a rectangle from 12 to 202.
    if (m_hasMenu) {
        const QRectF popup = popupRectWithFrame(bounds);
        const double inset = std::ceil(bounds.right() - popup.x());
        rect.adjust(inset, 0, -inset, 0);
    }
    rect.adjust(-6, 0, 6, 0);
    return rect;
}

QRectF LITabCell::editingRectForBounds(const QRectF &bounds) const
{
    return titleRectForBounds(bounds).translated(0, -1);
}

QSizeF LITabCell::cellSizeForBounds(const QRectF &) const
{
    const QSizeF imageSize = m_hasMenu ? popupImage().deviceIndependentSize() : QSizeF();
    const QFontMetricsF metrics(titleFont());
    // The image width counts twice because titleRectForBounds() insets the title on both sides.
    return QSizeF(2 * imageSize.width() + metrics.horizontalAdvance(m_title) + 36,
                  std::max(imageSize.height(), metrics.height()));
}

QRectF LITabCell::closeAreaWithFrame(const QRectF &frame) const
{
    const QRectF popup = popupRectWithFrame(frame);
    const double left = popup.x() - 2;
    // The strip starts at y 0 and its width is measured from x 0, so the frame must begin at the
    // origin, as a widget's own rect does. In the 214 px example it runs from 194 to 214.
    return QRectF(left, 0, frame.width() - left, frame.height());
}

// ---------------------------------------------------------------------------------------------
// Drawing

int LITabCell::drawnBorderMask() const
{
    // Only the top and bottom bits are forced; left and right come from the bar. A mask of right
    // and bottom (12) becomes 5 on the current tab and 13 on the others. Applying the rule again
    // changes nothing, so the result can be stored back.
    int mask = m_borderMask | kBorderTop;
    if (m_isCurrentTab)
        mask &= ~kBorderBottom;
    else
        mask |= kBorderBottom;
    return mask;
}

void LITabCell::drawWithFrame(QPainter &painter, const QRectF &frame)
{
    drawBezelWithFrame(painter, frame);
    if (!m_image.isNull())
        drawImage(painter, frame);
    if (!m_title.isEmpty())
        drawTitle(painter, frame);
    const QRectF popup = popupRectWithFrame(frame);
    if (!m_showsMenu && !m_isHoverEffect)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle goes down before the image, so the image stays on top. A hover-effect cell that
    // does not show the menu draws just the circle.
    if (m_isMouseInShowMenuButtonArea) {
        QColor circle(0xaa, 0xaa, 0xaa);
        circle.setAlphaF(0.25f);
        painter.setPen(circle);
        painter.setBrush(circle);
        painter.drawEllipse(popup);
    }
    if (m_showsMenu)
        painter.drawImage(popup, popupImage());
    painter.restore();
}

void LITabCell::drawBezelWithFrame(QPainter &painter, const QRectF &frame)
{
    // A cell with an image keeps the plain tab background even when it is marked current. An
    // invalid current-tab colour falls back to the plain one too, and if that is also invalid
    // nothing is filled.
    const bool wantsCurrent = m_image.isNull() && m_isCurrentTab;
    QColor fill = wantsCurrent ? m_currentTabBgColor : m_tabBgColor;
    if (!fill.isValid())
        fill = m_tabBgColor;
    if (fill.isValid()) {
        // Assigned directly because setBackgroundColor() calls update(), and doing that while
        // painting would schedule one repaint after another.
        m_backgroundColor = fill;
        painter.fillRect(frame, fill);
    }
    // The stored bits change only when they differ, so a stable tab asks for no further redraw.
    const int mask = drawnBorderMask();
    if (mask != m_borderMask)
        m_borderMask = mask;
    if (!m_borderColor.isValid())
        return;
    const double w = m_borderWidth;
    if (mask & kBorderTop)
        painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), w), m_borderColor);
    if (mask & kBorderLeft)
        painter.fillRect(QRectF(frame.left(), frame.top(), w, frame.height()), m_borderColor);
    if (mask & kBorderRight)
        painter.fillRect(QRectF(frame.right() - w, frame.top(), w, frame.height()), m_borderColor);
    if (mask & kBorderBottom)
        painter.fillRect(QRectF(frame.left(), frame.bottom() - w, frame.width(), w), m_borderColor);
}

void LITabCell::drawImage(QPainter &painter, const QRectF &frame)
{
    QColor tint = m_highlighted ? grey(m_isDarkTheme ? 0.49 : 1.0) : QColor(0x55, 0x55, 0x55);
    // The tint is applied to a fresh image at each paint, so m_image keeps its source pixels and
    // can follow a change of highlight or theme.
    const QImage tinted = qmr::image::imageWithTint(m_image, tint);
    const QSizeF size = tinted.deviceIndependentSize();
    const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter.drawImage(target, tinted);
}

QColor LITabCell::attributedTitleColor() const
{
    return m_tabState == -1 ? m_titleHighlightColor : m_titleColor;
}

QRectF LITabCell::drawTitle(QPainter &painter, const QRectF &frame)
{
    const QRectF rect = titleRectForBounds(frame);
    painter.save();
    painter.setFont(titleFont());
    const QColor color = attributedTitleColor();
    painter.setPen(color.isValid() ? color : QColor(Qt::black));
    // Measured with the same font that paints, slant included, so the shortened text fits the
    // rectangle.
    const QString shown = QFontMetricsF(titleFont()).elidedText(m_title, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
    return rect;
}

void LITabCell::updateTitleColorByBGAndCurrentTabColor()
{
    // Tabs that are not current are judged by a fixed colour for the theme, not by m_tabBgColor,
    // which is why setTabBgColor() only repaints. The light theme sums to 0.97 + 0.96 + 0.96 =
    // 2.89 and gets a dark title; the dark one sums to 0.34 and gets a light title. A current tab
    // without a valid colour counts as black.
    QColor background;
    if (m_isCurrentTab)
        background = m_currentTabBgColor.isValid() ? m_currentTabBgColor : QColor(Qt::black);
    else
        background = m_isDarkTheme ? QColor::fromRgbF(0.12f, 0.11f, 0.11f) : QColor::fromRgbF(0.97f, 0.96f, 0.96f);
    const QColor rgb = background.toRgb();
    const double sum = rgb.redF() + rgb.greenF() + rgb.blueF();
    if (sum < 1.5) {
        m_titleColor = grey(0.82);
        m_titleHighlightColor = grey(0.49);
    } else {
        m_titleColor = grey(0.15);
        m_titleHighlightColor = grey(0.35);
    }
    redraw();
}
