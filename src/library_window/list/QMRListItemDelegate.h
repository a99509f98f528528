#pragma once

#include "library_window/list/QMRListRowText.h"
#include "library_window/list/QMRListTableRowView.h"
#include "library_window/list/RecentRowCache.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

// Paints the rows of the document list without a widget per row: the row background
// (QMRListTableRowView: selection and pinned bar) and the row text laid out with QTextLayout.
// A row's height depends only on the list style and whether it is a group row, so a long list
// lays out without reading any file; an item reads its title when its row is first painted.
class QMRListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kGroupRowHeight = 24;
    static constexpr qreal kTextInsetX = 18;

    // The item of a row (null past the end) and the text of an item (its title loaded on demand).
    using ItemAt = std::function<QMRLibraryListDataItem *(int row)>;
    using TextOf = std::function<QMRListRowText(QMRLibraryListDataItem *item)>;

    QMRListItemDelegate(ItemAt itemAt, TextOf textOf, QObject *parent = nullptr);

    // The measured line heights F (title and body) and S (date line); readers apply the minimums.
    void setLineHeights(qreal title, qreal small);
    qreal listItemFontHeight() const { return qMax<qreal>(m_fontHeight, 18); }
    qreal listItemSmallFontHeight() const { return qMax<qreal>(m_smallFontHeight, 13); }
    void setStyle(int style) { m_style = style; }
    int style() const { return m_style; }
    QMRListTableRowView &rowView() { return m_rowView; }
    void setGroupBackground(const QColor &color) { m_groupBackground = color; }
    // Room kept free at the right end of the search header row, where its filter button sits.
    void setSearchHeaderButtonWidth(int width) { m_searchHeaderButtonWidth = width; }
    // The rectangle a row's text is laid out in.
    QRectF textRect(const QRectF &rowRect, const QMRLibraryListDataItem &item) const;

    // The height of a row of the style (any value outside 0-3 as 0).
    static int rowHeight(int style, bool isGroup, qreal fontHeight, qreal smallFontHeight);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // A row's text laid out for a rectangle's size (the lines that fit).
    struct TextLayout;
    // `baseFont` is the font of a text without formats.
    static std::shared_ptr<const TextLayout> layoutRowText(const QMRListRowText &text, const QSizeF &size,
                                                           const QFont &baseFont);
    static void drawLayout(QPainter &painter, const TextLayout &layout, const QRectF &rect);
    // Lays out and draws a row's text in the rectangle.
    static void drawRowText(QPainter &painter, const QMRListRowText &text, const QRectF &rect);

    // Lays out the item's row text ahead of its first paint (the rows about to scroll in), so that
    // painting it only draws; `rowRect` is where the row will be.
    void prepareRowLayout(QMRLibraryListDataItem *item, const QRectF &rowRect) const;
    // Forgets the laid-out rows (the rows or the look changed).
    void clearLayoutCache() const { m_layouts.clear(); }
    int cachedLayoutCount() const { return m_layouts.size(); }
    // How many rows keep their layout (a few screens of the smallest rows).
    static constexpr int kLayoutCacheSize = 512;

private:
    // The layout of a row's text, made once for the text and size and kept while they stay.
    std::shared_ptr<const TextLayout> cachedLayout(const QMRLibraryListDataItem *item, const QMRListRowText &text,
                                                   const QSizeF &size) const;

    struct CachedLayout
    {
        QMRListRowText text;
        QSizeF size;
        std::shared_ptr<const TextLayout> layout;
    };
    mutable RecentRowCache<CachedLayout> m_layouts{kLayoutCacheSize};

    ItemAt m_itemAt;
    TextOf m_textOf;
    QMRListTableRowView m_rowView;
    QColor m_groupBackground;
    qreal m_fontHeight = 18;
    qreal m_smallFontHeight = 13;
    int m_style = 0;
    int m_searchHeaderButtonWidth = 0;
};
