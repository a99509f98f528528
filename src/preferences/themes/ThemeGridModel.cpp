/*
 * Serves one flat list of shared styles to a view; row lookups go through styleAt, which answers
 * null outside the list.
 */
#include "preferences/themes/ThemeGridModel.h"

int ThemeGridModel::rowCount(const QModelIndex &parent) const
{
    // The list has no levels, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_styles.size());
}

QVariant ThemeGridModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1 and gets an empty value.
    const QMRMarkdownHighlightStyle *style = styleAt(index.row());
    if (!style)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return style->styleName();
    if (role == Qt::BackgroundRole)
        return style->bgColor();
    return {};
}

void ThemeGridModel::setStyles(std::vector<StylePtr> styles)
{
    beginResetModel();
    m_styles = std::move(styles);
    endResetModel();
}

const QMRMarkdownHighlightStyle *ThemeGridModel::styleAt(int row) const
{
    return row >= 0 && row < int(m_styles.size()) ? m_styles[size_t(row)].get() : nullptr;
}
