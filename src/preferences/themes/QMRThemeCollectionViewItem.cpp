/*
 * Paints a theme grid cell as a small live preview: a rounded box filled with the theme's
 * background, holding its sample text laid out line by line in its own font and colours. The theme
 * comes from the index's ThemeGridModel; an index without one gets the standard delegate drawing.
 */
#include "preferences/themes/QMRThemeCollectionViewItem.h"

#include "preferences/themes/ThemeGridModel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

void QMRThemeCollectionViewItem::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ThemeGridModel *>(index.model());
    const QMRMarkdownHighlightStyle *style = model ? model->styleAt(index.row()) : nullptr;
    if (!style) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 3 pixel inset leaves room for the selection frame, which grows back by 2. A 200 by 130
    // cell gives a 194 by 124 box and a 198 by 128 frame, so the frame stays inside the cell.
    const QRectF outer = QRectF(option.rect).adjusted(3, 3, -3, -3);
    if (option.state & QStyle::State_Selected) {
        QPainterPath frame;
        frame.addRoundedRect(outer.adjusted(-2, -2, 2, 2), 10, 10);
        painter->fillPath(frame, option.palette.color(QPalette::Highlight));
    }
    QPainterPath box;
    box.addRoundedRect(outer, 8, 8);
    painter->fillPath(box, style->bgColor());
    painter->setPen(QPen(option.palette.color(QPalette::Mid), 1));
    painter->drawPath(box);
    // Set after the border is drawn, so the stroke is not cut; restore() lifts it.
    painter->setClipPath(box);

    const QMRMarkdownHighlightStyle::ThemeSample sample = style->themeSampleAttributeString();
    // A text layout breaks lines only at line separators: the heading line ends with one.
    QTextLayout layout(QString(sample.text).replace(QLatin1Char('\n'), QChar::LineSeparator), style->defaultFont());
    layout.setFormats(QList<QTextLayout::FormatRange>(sample.formats.cbegin(), sample.formats.cend()));
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    const QRectF text = outer.adjusted(8, 6, -8, -6);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(text.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The line that crosses the limit is already positioned, so it is still drawn and the clip
        // trims it.
        if (y > text.height())
            break;
    }
    layout.endLayout();
    painter->setPen(style->color());
    layout.draw(painter, text.topLeft());
    painter->restore();
}

QSize QMRThemeCollectionViewItem::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(kItemWidth, kItemHeight);
}
