/*
 * Draws a rounded strip along the widget's bottom edge with the categories, the tags and the last
 * edit date, and posts a notification when pressed. Painting gathers state, fonts and text
 * measures into a LayoutInput, layoutPieces() turns that into placed pieces, and paintEvent()
 * draws them in order. The same strip rectangle decides whether the mouse hovers, which changes
 * the fill.
 */
#include "window/views/QMRCategoriesAndTagsInfoView.h"

#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using velto::platform::DateFormatter;
using velto::platform::localizedString;

namespace {

constexpr double kStripHeight = 30;
constexpr double kIconSide = 16;
// The date shows the time alone while the edit is less than this many seconds old.
constexpr qint64 kTimeOnlySeconds = 43200;

// The value replaces the %@ mark, so a translation without that mark shows no value.
QString localizedFormat(const char *key, const QString &value)
{
    QString text = localizedString(key);
    return text.replace(QStringLiteral("%@"), value);
}

} // namespace

QMRCategoriesAndTagsInfoView::QMRCategoriesAndTagsInfoView(QWidget *parent, velto::platform::NotificationCenter *center)
    : QWidget(parent)
    , m_center(center ? *center : velto::platform::NotificationCenter::defaultCenter())
{
    using velto::foundation::ApplicationImages;
    // The icons are fetched once, for the pixel ratio at construction; painting tints them with
    // the current text colour.
    m_iconCategoriesSrc = ApplicationImages::imageNamed(QStringLiteral("iconCategories"), kIconSide, devicePixelRatioF());
    m_iconTagsSrc = ApplicationImages::imageNamed(QStringLiteral("iconTags"), kIconSide, devicePixelRatioF());
    // Without tracking, moves arrive only while a button is held, and the hover state could not
    // follow the mouse in and out of the strip.
    setMouseTracking(true);
    setAccessibleName(localizedString("Setting Cats and Tags..."));
}

QMRCategoriesAndTagsInfoView::~QMRCategoriesAndTagsInfoView() = default;

void QMRCategoriesAndTagsInfoView::setContentWidth(double width)
{
    m_contentWidth = width;
    update();
}

void QMRCategoriesAndTagsInfoView::setIsAutoHideMode(bool on)
{
    m_isAutoHideMode = on;
    update();
}

void QMRCategoriesAndTagsInfoView::setIsPopoverOpening(bool on)
{
    m_isPopoverOpening = on;
    update();
}

// For bounds of 800 by 40 and a content width of 600, contentX is (800 - 570) / 2 = 115, which
// gives a strip at x 105, y 10, 590 wide and 30 high. When the content is too wide for the bounds,
// contentX stops at 0 and the strip starts at -10.
QRectF QMRCategoriesAndTagsInfoView::stripRect(const QSizeF &bounds, double contentWidth)
{
    const double contentX = qMax(0.0, (bounds.width() - (contentWidth - 30)) / 2);
    return QRectF(contentX - 10, bounds.height() - kStripHeight, contentWidth - 10, kStripHeight);
}

// Places pieces from left to right with x as the running edge, and drops those that do not fit. It
// reads only its input, so the text measures must come from the fonts used for drawing.
QList<QMRCategoriesAndTagsInfoView::Piece> QMRCategoriesAndTagsInfoView::layoutPieces(const LayoutInput &in)
{
    QList<Piece> pieces;
    if (in.contentWidth < 5)
        return pieces;
    const double H = in.bounds.height();
    const QRectF strip = stripRect(in.bounds, in.contentWidth);
    pieces.append({Piece::Strip, strip, {}});

    // Positions of the drawing rule count upwards from the bar's bottom edge (yPos 0); each
    // piece's top in widget coordinates is H − (its bottom + its height).
    const auto at = [H](double x, double bottomUp, const QSizeF &size) {
        return QRectF(x, H - bottomUp - size.height(), size.width(), size.height());
    };
    const double R = strip.right();
    QString catsText = in.categories.isEmpty() ? localizedString("Set Cats...") : in.categories.join(QStringLiteral(", "));
    const QString tagsText = in.tags.isEmpty() ? localizedString("New tag...") : in.tags.join(QStringLiteral(", "));
    QSizeF cats = in.bodyTextSize(catsText);
    const QSizeF tags = in.bodyTextSize(tagsText);
    const QSizeF date = in.dateText.isEmpty() ? QSizeF(0, 0) : in.smallTextSize(in.dateText);
    // Text up to 16 high sits 8 above the bottom edge; a height of 17 gives 1 + 13 / 2 = 7.5.
    const double textY = 1 + (kStripHeight - qMax(16.0, cats.height())) / 2;
    const double iconY = 7;
    double x = strip.left() + 10;

    if (in.isInTrash) {
        const QString trash = localizedString("In Trash");
        const QSizeF size = in.bodyTextSize(trash);
        pieces.append({Piece::TrashText, at(x, textY, size), trash});
        x += size.width() + 20;
    }
    pieces.append({Piece::CategoriesIcon, at(x, iconY, in.iconSize), {}});
    x += in.iconSize.width() + 10;
    // Two or more categories shrink to the first one when the full row would not fit; a single
    // category keeps its full text. With x 141, widths of 400, 120 and 80 for categories, date and
    // tags, and R 695, the sum with the 60 spare is 801, so the text is shortened and measured
    // again.
    if (x + cats.width() + date.width() + tags.width() + 60 >= R && in.categories.size() >= 2) {
        catsText = localizedString("%@, ...").replace(QStringLiteral("%@"), in.categories.first());
        cats = in.bodyTextSize(catsText);
    }
    // A text that still does not fit is left out and x stays put, leaving its room to the tags.
    if (x + cats.width() < R) {
        pieces.append({Piece::CategoriesText, at(x, textY, cats), catsText});
        x += cats.width() + 20;
    }
    // Icon and text of the tags appear together or not at all. The date's width is counted in, so
    // the tags give way before the date does.
    if (x + in.iconSize.width() + tags.width() + date.width() + 40 < R) {
        pieces.append({Piece::TagsIcon, at(x, iconY, in.iconSize), {}});
        x += in.iconSize.width() + 10;
        pieces.append({Piece::TagsText, at(x, textY, tags), tagsText});
        x += tags.width() + 20;
    }
    if (!in.dateText.isEmpty()) {
        // The date is set from the right, 10 inside the strip. After a text, x already includes a
        // gap of 20, so the test lets the date come to just over 4 from that text.
        const double dateX = R - (date.width() + 10);
        if (dateX > x - 16)
            pieces.append({Piece::DateText, at(dateX, 8, date), in.dateText});
    }
    return pieces;
}

QString QMRCategoriesAndTagsInfoView::dateText() const
{
    // An empty result makes the layout reserve no width for a date and add no date piece.
    if (!m_lastModif.isValid())
        return {};
    // Both formatters are made together on first use and kept, so testing one pointer is enough.
    if (!m_dateOnlyFormatter) {
        m_dateOnlyFormatter = std::make_unique<DateFormatter>(DateFormatter::Style::Medium, DateFormatter::Style::None);
        m_timeOnlyFormatter = std::make_unique<DateFormatter>(DateFormatter::Style::None, DateFormatter::Style::Medium);
    }
    const QDateTime now = (m_clock ? *m_clock : velto::platform::Clock::system()).now();
    // An edit 39600 seconds old shows its time, one of exactly 43200 its date. A time ahead of the
    // clock gives a negative age and counts as recent.
    const bool recent = m_lastModif.secsTo(now) < kTimeOnlySeconds;
    const QString when = (recent ? m_timeOnlyFormatter : m_dateOnlyFormatter)->format(m_lastModif);
    return localizedFormat("Last edit: %@", when);
}

QColor QMRCategoriesAndTagsInfoView::textColor() const
{
    return m_titleColor.isValid() ? m_titleColor : QColor::fromRgbF(0.2f, 0.2f, 0.2f);
}

QColor QMRCategoriesAndTagsInfoView::fillColor() const
{
    const QColor base = m_lineColorLight.isValid() ? m_lineColorLight : QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    // Hovering changes only the amount passed here, 0.05 instead of 0.03.
    return QMRCommon::currentLineBackgroundColorByColor(base, m_isMouseEnter ? 0.05 : 0.03);
}

bool QMRCategoriesAndTagsInfoView::isDrawing() const
{
    // In auto-hide mode the strip is drawn only while the popover is open.
    return m_contentWidth >= 5 && (!m_isAutoHideMode || m_isPopoverOpening);
}

void QMRCategoriesAndTagsInfoView::paintEvent(QPaintEvent *)
{
    if (!isDrawing())
        return;
    QMRPlatformBaseHelper &fonts = QMRPlatformBaseHelper::shared();
    const QFont body = fonts.listFontBody();
    const QFont small = fonts.listFontSmall();
    // Metrics made for this widget use its resolution, so measured widths match the drawn text.
    const QFontMetricsF bodyMetrics(body, this);
    const QFontMetricsF smallMetrics(small, this);
    LayoutInput in;
    in.bounds = size();
    in.contentWidth = m_contentWidth;
    in.isInTrash = m_isInTrash;
    in.categories = m_categories;
    in.tags = m_tags;
    in.dateText = dateText();
    // The lambdas refer to the local metrics, so this input must not outlive the paint call.
    in.bodyTextSize = [&](const QString &t) { return QSizeF(bodyMetrics.horizontalAdvance(t), bodyMetrics.height()); };
    in.smallTextSize = [&](const QString &t) { return QSizeF(smallMetrics.horizontalAdvance(t), smallMetrics.height()); };

    const QColor text = textColor();
    QColor dateColor = text;
    dateColor.setAlphaF(0.6f);
    const QImage iconCategories = qmr::image::qmr_imageWithTintColor(m_iconCategoriesSrc, text);
    const QImage iconTags = qmr::image::qmr_imageWithTintColor(m_iconTagsSrc, text);
    const QColor fill = fillColor();
    // Derived from the fill, so the outline follows the hover change too.
    const QColor stroke = QMRCommon::currentLineBackgroundColorByColor(fill, 0.06);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const Piece &piece : layoutPieces(in)) {
        switch (piece.kind) {
        case Piece::Strip: {
            QPainterPath path;
            // The half-pixel inset puts the 1-wide outline on whole pixels and keeps it inside the
            // strip.
            path.addRoundedRect(piece.rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter.fillPath(path, fill);
            painter.setPen(QPen(stroke, 1));
            painter.drawPath(path);
            break;
        }
        case Piece::CategoriesIcon:
            painter.drawImage(piece.rect, iconCategories);
            break;
        case Piece::TagsIcon:
            painter.drawImage(piece.rect, iconTags);
            break;
        case Piece::DateText:
            painter.setFont(small);
            painter.setPen(dateColor);
            painter.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
            break;
        // The trash, categories and tags texts share the body font and the full text colour.
        default:
            painter.setFont(body);
            painter.setPen(text);
            painter.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
            break;
        }
    }
}

void QMRCategoriesAndTagsInfoView::setMouseEnter(bool on)
{
    // Mouse moves come in quick succession; only a real change of state repaints.
    if (on == m_isMouseEnter)
        return;
    m_isMouseEnter = on;
    update();
}

void QMRCategoriesAndTagsInfoView::enterEvent(QEnterEvent *event)
{
    // Entering the widget above or beside the strip does not count as hovering.
    setMouseEnter(stripRect(size(), m_contentWidth).contains(event->position()));
}

void QMRCategoriesAndTagsInfoView::leaveEvent(QEvent *)
{
    setMouseEnter(false);
}

void QMRCategoriesAndTagsInfoView::mouseMoveEvent(QMouseEvent *event)
{
    setMouseEnter(stripRect(size(), m_contentWidth).contains(event->position()));
    QWidget::mouseMoveEvent(event);
}

void QMRCategoriesAndTagsInfoView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Posted on the press, not the release, with this view as sender so that observers can tell
    // bars apart.
    m_center.post(kQMRCategoriesAndTagsInfoViewDidClickNotification, this);
}

void QMRCategoriesAndTagsInfoView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
