/*
 * Draws the given colours as adjoining bars across the full width and writes a short slot name
 * under each of the first sixteen. Painting goes through one routine that takes a painter and a
 * size, so the same picture can be drawn on a device other than the widget. The slot names also
 * serve as the ordered key list for reading a scheme.
 */
#include "preferences/themeeditor/QMREditThemeHelperColorView.h"

#include <QPainter>

namespace {
constexpr int kLabelStrip = 20;
constexpr int kLabelledBars = 16;
} // namespace

QMREditThemeHelperColorView::QMREditThemeHelperColorView(QWidget *parent) : QWidget(parent) {}

QStringList QMREditThemeHelperColorView::slotNames()
{
    return {QStringLiteral("base00"), QStringLiteral("base01"), QStringLiteral("base02"), QStringLiteral("base03"),
            QStringLiteral("base04"), QStringLiteral("base05"), QStringLiteral("base06"), QStringLiteral("base07"),
            QStringLiteral("base08"), QStringLiteral("base09"), QStringLiteral("base0A"), QStringLiteral("base0B"),
            QStringLiteral("base0C"), QStringLiteral("base0D"), QStringLiteral("base0E"), QStringLiteral("base0F")};
}

void QMREditThemeHelperColorView::drawInto(QPainter &painter, const QSize &size) const
{
    if (m_colorArr.isEmpty())
        return;
    // Kept fractional so that the bars fill the width exactly: 500 pixels over 16 colours give
    // 31.25 each.
    const qreal width = qreal(size.width()) / qreal(m_colorArr.size());
    const QStringList names = slotNames();
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    // The view's y grows downwards, so the label strip is the bottom 20 pixels.
    const qreal barHeight = size.height() - kLabelStrip;
    for (int index = 0; index < m_colorArr.size(); ++index) {
        const qreal x = width * index;
        painter.fillRect(QRectF(x, 0, width, barHeight), m_colorArr.at(index));
        // There are just sixteen names, so a seventeenth bar must skip the lookup.
        if (index < kLabelledBars) {
            painter.setPen(palette().color(QPalette::ButtonText));
            // Cutting out "ase" turns base0A into b0A.
            painter.drawText(QRectF(x, barHeight, width, kLabelStrip), Qt::AlignLeft | Qt::AlignVCenter,
                             QString(names.at(index)).remove(QLatin1String("ase")));
        }
    }
}

void QMREditThemeHelperColorView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    drawInto(painter, size());
}
