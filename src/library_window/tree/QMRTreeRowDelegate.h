#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QFontMetrics;
class QMRBaseTreeItem;
class QImage;

// Paints a sidebar row: the selection block of the tree rows, the node's icon centred and
// unscaled, its name (in upper case and bold for a group row) and, for other rows, the count
// " (n)" in a smaller grey font. Group rows are 29 points high, the others 26.
class QMRTreeRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kGroupRowHeight = 29;
    static constexpr int kRowHeight = 26;

    using IconProvider = std::function<QImage(const QMRBaseTreeItem &node)>;
    using NodeAt = std::function<const QMRBaseTreeItem *(const QModelIndex &index)>;

    QMRTreeRowDelegate(NodeAt nodeAt, IconProvider icons, QObject *parent = nullptr);

    bool isDarkTheme() const { return m_isDarkTheme; }
    void setIsDarkTheme(bool dark) { m_isDarkTheme = dark; }
    void setShowItemCount(bool show) { m_showItemCount = show; }

    // The row's text as the sidebar shows it: the name (upper case for a group row) and the count.
    static QString rowTitle(const QMRBaseTreeItem &node, bool isShowItemCount);
    static QString countText(qint64 count);
    // The name as drawn in `width` beside the count drawn in its own font: the count stays whole
    // and the name gives way (elided at its end).
    static QString fittedName(const QString &name, const QFontMetrics &nameMetrics, int countWidth, int width);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    NodeAt m_nodeAt;
    IconProvider m_icons;
    bool m_isDarkTheme = false;
    bool m_showItemCount = true;
};
