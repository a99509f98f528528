/*
 * Draws a checkable tool button whose icon is a miniature of one combining layout, computed by the
 * layout function from four sample 4:3 sizes. The icon is made once, in the constructor; choosing
 * the button only changes flags and repaints it.
 */
#include "export/images/QMRImagesCombineStyleButton.h"

#include "export/images/ImageExportFiles.h"
#include "export/images/ImagesCombineLayout.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>

QMRImagesCombineStyleButton::QMRImagesCombineStyleButton(int style, QWidget *parent)
    : QToolButton(parent), m_style(style)
{
    setCheckable(true);
    setAutoRaise(true);
    setIconSize(QSize(32, 32));
    setIcon(iconForStyle(style, iconSize()));
    setToolTip(QString::number(style));
    setObjectName(QStringLiteral("styleButton%1").arg(style));
}

void QMRImagesCombineStyleButton::setIsChooseItem(bool chosen)
{
    // A click on a checkable button toggles its checked state by itself, so the chosen flag is
    // kept apart and the checked state is set from it here.
    m_isChooseItem = chosen;
    setChecked(chosen);
    update();
}

QIcon QMRImagesCombineStyleButton::iconForStyle(int style, const QSize &size)
{
    // Squarish sample images laid out as the canvas lays out real ones, cropped to their cells.
    ImagesCombineLayout::Input input;
    input.styleType = quint64(style);
    input.width = 100;
    input.height = 100;
    input.space = 8;
    input.isCut = true;
    input.imageSizes = {QSizeF(4, 3), QSizeF(4, 3), QSizeF(4, 3), QSizeF(4, 3)};
    const ImagesCombineLayout::Result layout = ImagesCombineLayout::buildLayout(input);

    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF picture = layout.size;
    // An empty size would make the scale below divide by zero, so the icon stays transparent.
    if (picture.isEmpty())
        return QIcon(pixmap);
    // One pixel stays free on each side: a 100 by 100 picture in a 32-pixel icon gets scale 0.3
    // and origin 1.
    const double scale = std::min((size.width() - 2) / picture.width(), (size.height() - 2) / picture.height());
    const QPointF origin((size.width() - picture.width() * scale) * 0.5, (size.height() - picture.height() * scale) * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x7f, 0x8c, 0x99));
    // bottom() is y plus height, the upper edge in y-up terms: in a picture 100 high, a cell at y
    // 60 with height 40 starts at offset 0.
    for (const ImagesCombineLayout::Item &item : layout.items) {
        // y-up layout rectangles drawn in y-down pixels.
        const QRectF cell(origin.x() + item.target.x() * scale,
                          origin.y() + (picture.height() - item.target.bottom()) * scale, item.target.width() * scale,
                          item.target.height() * scale);
        painter.drawRoundedRect(cell, 1.5, 1.5);
    }
    return QIcon(pixmap);
}

void QMRImagesCombineStyleButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (!m_isChooseItem)
        return;
    QPainter painter(this);
    ImageExportFiles::strokeHighlightFrame(painter, *this);
}
