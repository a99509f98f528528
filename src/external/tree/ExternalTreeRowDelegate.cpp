/*
 * Adjusts the standard item painting to the node behind a row, which the m_nodeAt callback looks
 * up. initStyleOption() changes text, font, colour or icon before the base class draws, and
 * paint() then adds the group button title or the busy mark on top. Busy rows are matched by full
 * path, so setBusy() must get the same string that fullPath() returns. setBusy() and
 * advanceBusyMark() only change state: the caller has to request the repaint.
 */
#include "external/tree/ExternalTreeRowDelegate.h"

#include "external/QMRExternalCategoryItem.h"
#include "platform/Localization.h"

#include <QPainter>
#include <QtMath>

ExternalTreeRowDelegate::ExternalTreeRowDelegate(NodeAt nodeAt, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_nodeAt(std::move(nodeAt))
{
}

void ExternalTreeRowDelegate::setBusy(const QString &path, bool busy)
{
    if (busy)
        m_busy.insert(path);
    else
        m_busy.remove(path);
}

void ExternalTreeRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QMRExternalCategoryItem *node = m_nodeAt ? m_nodeAt(index) : nullptr;
    if (!node)
        return;
    // Groups return here, so they keep the palette's own text colour and their icon is not blanked
    // by a busy path.
    if (node->catType == QMRBaseTreeItem::CatTypeGroup) {
        option->text = option->text.toUpper();
        option->font.setBold(true);
        return;
    }
    const QColor text = m_isDarkTheme ? QColor::fromRgbF(0.92f, 0.92f, 0.91f) : QColor::fromRgbF(0.31f, 0.31f, 0.30f);
    option->palette.setColor(QPalette::Text, text);
    if (m_busy.contains(node->fullPath()))
        option->icon = QIcon(); // the busy mark takes the icon's place
}

QString ExternalTreeRowDelegate::groupButtonTitle(bool expanded)
{
    return velto::platform::localizedString(expanded ? "Hide" : "Show");
}

void ExternalTreeRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // The base class applies initStyleOption() to its own copy, so `option` below still holds the
    // palette the view passed in.
    QStyledItemDelegate::paint(painter, option, index);
    const QMRExternalCategoryItem *node = m_nodeAt ? m_nodeAt(index) : nullptr;
    if (node && node->catType == QMRBaseTreeItem::CatTypeGroup && (option.state & QStyle::State_MouseOver)) {
        painter->save();
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter,
                          groupButtonTitle(option.state & QStyle::State_Open));
        painter->restore();
        return;
    }
    if (!node || !m_busy.contains(node->fullPath()))
        return;
    // Twelve spokes, the current one darkest, in the icon's square at the row's start.
    const int side = option.decorationSize.height() > 0 ? option.decorationSize.height() : 16;
    const QRectF box(option.rect.left() + 2, option.rect.center().y() - side / 2.0, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(box.center());
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor colour = option.palette.color(QPalette::Text);
        // With m_busyStep at 3, spoke 2 gives 11 and alpha 1.0, while spoke 3 gives 0 and alpha
        // 0.25. Adding 12 keeps the remainder from going negative.
        colour.setAlphaF(0.25f + 0.75f * float((spoke + 12 - m_busyStep) % 12) / 11.0f);
        painter->setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.45));
        // Rotations add up, so the same upright line lands 30 degrees further each time and twelve
        // of them fill the circle.
        painter->rotate(30);
    }
    painter->restore();
}

QSize ExternalTreeRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QMRExternalCategoryItem *node = m_nodeAt ? m_nodeAt(index) : nullptr;
    // Only the height is replaced; a row without a node gets the ordinary one.
    size.setHeight(node && node->catType == QMRBaseTreeItem::CatTypeGroup ? kGroupRowHeight : kRowHeight);
    return size;
}
