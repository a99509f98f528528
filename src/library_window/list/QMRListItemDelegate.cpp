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

void QMRListItemDelegate::setLineHeights(qreal title, qreal small)
{
    m_fontHeight = title;
    m_smallFontHeight = small;
}

int QMRListItemDelegate::rowHeight(int style, bool isGroup, qreal fontHeight, qreal smallFontHeight)
{
    if (isGroup)
        return kGroupRowHeight;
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

void QMRListItemDelegate::drawRowText(QPainter &painter, const QMRListRowText &row, const QRectF &rect)
{
    if (row.text.isEmpty() || rect.width() <= 0)
        return;
    QString text = row.text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont baseFont = row.formats.isEmpty() ? painter.font() : row.formats.first().format.font();
    QTextLayout layout(text, baseFont);
    layout.setFormats(row.formats);
    QTextOption option;
    option.setWrapMode(row.singleLineElided ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    QList<QTextLine> lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        // The date paragraph is one line cut at the tail; the description lines get extra spacing.
        const bool dateLine = line.textStart() < row.dateParagraphEnd;
        line.setPosition(QPointF(0, y));
        y += line.height() + (dateLine ? 0 : row.lineSpacing);
        lines.append(line);
        if (y > rect.height())
            break;
    }
    layout.endLayout();

    painter.save();
    painter.setClipRect(rect);
    const bool elideAll = row.singleLineElided;
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine &line = lines.at(i);
        const bool lastVisible = i + 1 == lines.size() || lines.at(i + 1).position().y() + lines.at(i + 1).height() > rect.height();
        const bool cut = (elideAll && line.textStart() + line.textLength() < text.size()) ||
                         (lastVisible && line.textStart() + line.textLength() < text.size()) ||
                         (line.textStart() < row.dateParagraphEnd && line.naturalTextWidth() > rect.width());
        if (cut && line.naturalTextWidth() > rect.width() - 12) {
            // Cut at the tail: draw the line clipped short of the ellipsis, then the ellipsis.
            painter.save();
            painter.setClipRect(QRectF(rect.left(), rect.top() + line.y(), rect.width() - 12, line.height()));
            line.draw(&painter, rect.topLeft());
            painter.restore();
            const auto formats = row.formats;
            painter.setPen(formats.isEmpty() ? painter.pen().color() : formats.last().format.foreground().color());
            painter.drawText(QPointF(rect.right() - 11, rect.top() + line.y() + line.ascent()), QString(QChar(0x2026)));
        } else {
            line.draw(&painter, rect.topLeft());
        }
        if (elideAll || lastVisible)
            break;
    }
    painter.restore();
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
        QMRListTableRowView rowView = m_rowView;
        rowView.isTopRow = item->art && item->art->isTop == 1;
        QMRListTableRowView::RowState state;
        state.selected = option.state & QStyle::State_Selected;
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        state.emphasized = view && view->hasFocus();
        if (view && view->selectionModel() && state.selected) {
            const QAbstractItemModel *model = index.model();
            state.previousSelected = index.row() > 0 && view->selectionModel()->isSelected(model->index(index.row() - 1, 0));
            state.nextSelected = index.row() + 1 < model->rowCount() &&
                                 view->selectionModel()->isSelected(model->index(index.row() + 1, 0));
        }
        rowView.paint(*painter, rowRect, state);
    }
    const QMRListRowText text = m_textOf ? m_textOf(item) : QMRListRowText();
    drawRowText(*painter, text, textRect(rowRect, *item));
}

QRectF QMRListItemDelegate::textRect(const QRectF &rowRect, const QMRLibraryListDataItem &item) const
{
    const qreal top = item.isGroup ? 4 : 7;
    // The search header's text ends before its filter button rather than running under it.
    const qreal right = item.isGroup && item.isSearchHeader && m_searchHeaderButtonWidth > 0
                            ? m_searchHeaderButtonWidth + 8
                            : kTextInsetX;
    return rowRect.adjusted(kTextInsetX, top, -right, -4);
}
