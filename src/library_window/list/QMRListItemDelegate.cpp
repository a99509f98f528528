/*
 * Paints the rows of the document list: the background first, then the text, cut at the tail where
 * needed. Painting asks the callbacks for the row's item and text, gets the text area from
 * textRect, and draws a layout that is stored per item and reused while text, formats and size
 * stay equal. prepareRowLayout fills the same store ahead of painting. Row heights follow from the
 * style and two line heights, so rows can be sized without laying out text.
 */
#include "library_window/list/QMRListItemDelegate.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTextLayout>


QMRListItemDelegate::QMRListItemDelegate(ItemAt itemAt, TextOf textOf, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_itemAt(std::move(itemAt))
    , m_textOf(std::move(textOf))
{
}

// Only stores the numbers; they take effect when the view next asks sizeHint, so set them before
// the rows are measured.
void QMRListItemDelegate::setLineHeights(qreal title, qreal small)
{
    m_fontHeight = title;
    m_smallFontHeight = small;
}

int QMRListItemDelegate::rowHeight(int style, bool isGroup, qreal fontHeight, qreal smallFontHeight)
{
    if (isGroup)
        return kGroupRowHeight;
    // The minimums keep small fonts from collapsing the rows. At 18 and 13 the heights are 32 for
    // the one-line styles, 74 for two lines and 87 for the default.
    const qreal f = qMax<qreal>(fontHeight, 18);
    const qreal s = qMax<qreal>(smallFontHeight, 13);
    switch (QMRListRowText::normalizedStyle(style)) {
    case QMRListRowText::TitleOnly:
    case QMRListRowText::OneLine:
        return qRound(f + 14);
    case QMRListRowText::TwoLine:
        return qRound(3 * f + 20);
    default:
        return qRound(3 * f + 20 + s);
    }
}

QSize QMRListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QMRLibraryListDataItem *item = m_itemAt ? m_itemAt(index.row()) : nullptr;
    const int width = option.rect.width() > 0 ? option.rect.width() : 240;
    return {width, rowHeight(m_style, item && item->isGroup, m_fontHeight, m_smallFontHeight)};
}

// A finished layout with its lines. A QTextLine refers back to its QTextLayout, so the lines are
// usable only while this object lives; the shared pointer keeps the two together.
struct QMRListItemDelegate::TextLayout
{
    QString text;
    QTextLayout layout;
    // The lines laid out (the last one may be the first that does not fit).
    QList<QTextLine> lines;
    qreal height = 0;
    bool singleLineElided = false;
    qsizetype dateParagraphEnd = 0;
    QColor ellipsisColor;
    bool hasEllipsisColor = false;
};

std::shared_ptr<const QMRListItemDelegate::TextLayout> QMRListItemDelegate::layoutRowText(const QMRListRowText &row,
                                                                                          const QSizeF &size,
                                                                                          const QFont &baseFont)
{
    auto made = std::make_shared<TextLayout>();
    if (row.text.isEmpty() || size.width() <= 0)
        return made;
    made->text = row.text;
    // QTextLayout handles a single paragraph, so line breaks must be line separators. One
    // character replaces one character, which keeps the format ranges and dateParagraphEnd valid.
    made->text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    made->height = size.height();
    made->singleLineElided = row.singleLineElided;
    made->dateParagraphEnd = row.dateParagraphEnd;
    if (!row.formats.isEmpty()) {
        // The ellipsis replaces the tail of the text, so it takes the colour of the last format.
        made->ellipsisColor = row.formats.last().format.foreground().color();
        made->hasEllipsisColor = true;
    }
    QTextLayout &layout = made->layout;
    layout.setText(made->text);
    layout.setFont(row.formats.isEmpty() ? baseFont : row.formats.first().format.font());
    layout.setFormats(row.formats);
    QTextOption option;
    option.setWrapMode(row.singleLineElided ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(size.width());
        // The date paragraph is one line cut at the tail; the description lines get extra spacing.
        const bool dateLine = line.textStart() < row.dateParagraphEnd;
        line.setPosition(QPointF(0, y));
        y += line.height() + (dateLine ? 0 : row.lineSpacing);
        made->lines.append(line);
        // Stops once the area is full, so a long text is not laid out to its end. drawLayout still
        // notices the remainder by comparing a line's end with the text length.
        if (y > size.height())
            break;
    }
    layout.endLayout();
    return made;
}

void QMRListItemDelegate::drawLayout(QPainter &painter, const TextLayout &made, const QRectF &rect)
{
    if (made.lines.isEmpty() || rect.width() <= 0)
        return;
    const QList<QTextLine> &lines = made.lines;
    const qsizetype length = made.text.size();
    painter.save();
    painter.setClipRect(rect);
    const bool elideAll = made.singleLineElided;
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine &line = lines.at(i);
        const bool lastVisible = i + 1 == lines.size() || lines.at(i + 1).position().y() + lines.at(i + 1).height() > rect.height();
        // A line counts as cut when text remains after it and no further line will be drawn, or
        // when it belongs to the date paragraph and is wider than the area.
        const bool cut = (elideAll && line.textStart() + line.textLength() < length) ||
                         (lastVisible && line.textStart() + line.textLength() < length) ||
                         (line.textStart() < made.dateParagraphEnd && line.naturalTextWidth() > rect.width());
        if (cut && line.naturalTextWidth() > rect.width() - 12) {
            // Cut at the tail: draw the line clipped short of the ellipsis, then the ellipsis.
            painter.save();
            painter.setClipRect(QRectF(rect.left(), rect.top() + line.y(), rect.width() - 12, line.height()));
            line.draw(&painter, rect.topLeft());
            painter.restore();
            painter.setPen(made.hasEllipsisColor ? made.ellipsisColor : painter.pen().color());
            painter.drawText(QPointF(rect.right() - 11, rect.top() + line.y() + line.ascent()), QString(QChar(0x2026)));
        } else {
            line.draw(&painter, rect.topLeft());
        }
        if (elideAll || lastVisible)
            break;
    }
    painter.restore();
}

void QMRListItemDelegate::drawRowText(QPainter &painter, const QMRListRowText &row, const QRectF &rect)
{
    drawLayout(painter, *layoutRowText(row, rect.size(), painter.font()), rect);
}

std::shared_ptr<const QMRListItemDelegate::TextLayout>
QMRListItemDelegate::cachedLayout(const QMRLibraryListDataItem *item, const QMRListRowText &text, const QSizeF &size) const
{
    // The item's address alone does not prove a match, since its text or the column width may have
    // changed. Each input of the layout is compared, and any difference leads to a new layout.
    const CachedLayout *found = m_layouts.find(item);
    if (found && found->size == size && found->text.text == text.text && found->text.formats == text.formats &&
        found->text.dateParagraphEnd == text.dateParagraphEnd &&
        found->text.singleLineElided == text.singleLineElided && found->text.lineSpacing == text.lineSpacing)
        return found->layout;
    // The default font is not used here: both callers pass text with formats, and the layout then
    // takes the font of the first format.
    auto layout = layoutRowText(text, size, QFont());
    m_layouts.insert(item, CachedLayout{text, size, layout});
    return layout;
}

void QMRListItemDelegate::prepareRowLayout(QMRLibraryListDataItem *item, const QRectF &rowRect) const
{
    if (!item || !m_textOf)
        return;
    const QMRListRowText text = m_textOf(item);
    if (text.text.isEmpty() || text.formats.isEmpty())
        return;
    const QRectF rect = textRect(rowRect, *item);
    if (rect.width() > 0)
        cachedLayout(item, text, rect.size());
}

void QMRListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QMRLibraryListDataItem *item = m_itemAt ? m_itemAt(index.row()) : nullptr;
    if (!item)
        return;
    const QRectF rowRect(option.rect);
    if (item->isGroup) {
        if (m_groupBackground.isValid())
            painter->fillRect(rowRect, m_groupBackground);
    } else {
        // Works on a copy, because the pinned state belongs to this row alone and the shared row
        // view must not carry it to the next.
        QMRListTableRowView rowView = m_rowView;
        rowView.isTopRow = item->art && item->art->isTop == 1;
        QMRListTableRowView::RowState state;
        state.selected = option.state & QStyle::State_Selected;
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        state.emphasized = view && view->hasFocus();
        // The neighbours matter only to a selected row. The first row has no previous one and the
        // last no next one, hence the bounds checks.
        if (view && view->selectionModel() && state.selected) {
            const QAbstractItemModel *model = index.model();
            state.previousSelected = index.row() > 0 && view->selectionModel()->isSelected(model->index(index.row() - 1, 0));
            state.nextSelected = index.row() + 1 < model->rowCount() &&
                                 view->selectionModel()->isSelected(model->index(index.row() + 1, 0));
        }
        rowView.paint(*painter, rowRect, state);
    }
    const QMRListRowText text = m_textOf ? m_textOf(item) : QMRListRowText();
    const QRectF rect = textRect(rowRect, *item);
    if (text.text.isEmpty() || rect.width() <= 0)
        return;
    // Such a layout depends on the painter's font, which the comparison in cachedLayout does not
    // cover.
    if (text.formats.isEmpty()) {
        // Drawn in the painter's font: not kept.
        drawRowText(*painter, text, rect);
        return;
    }
    drawLayout(*painter, *cachedLayout(item, text, rect.size()), rect);
}

// Painting and preparing both take the area from here; if they differed in size, the prepared
// layout would not be found again. A search header with a button 24 wide keeps 32 free on the
// right.
QRectF QMRListItemDelegate::textRect(const QRectF &rowRect, const QMRLibraryListDataItem &item) const
{
    const qreal top = item.isGroup ? 4 : 7;
    // The search header's text ends before its filter button rather than running under it.
    const qreal right = item.isGroup && item.isSearchHeader && m_searchHeaderButtonWidth > 0
                            ? m_searchHeaderButtonWidth + 8
                            : kTextInsetX;
    return rowRect.adjusted(kTextInsetX, top, -right, -4);
}
