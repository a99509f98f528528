#pragma once

#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

// The themes of one grid of the Themes pane, in display order. Qt::DisplayRole is the theme's
// name; the delegate paints the style itself (styleAt).
class ThemeGridModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using StylePtr = std::shared_ptr<QMRMarkdownHighlightStyle>;

    explicit ThemeGridModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setStyles(std::vector<StylePtr> styles);
    const std::vector<StylePtr> &styles() const { return m_styles; }
    const QMRMarkdownHighlightStyle *styleAt(int row) const;

private:
    std::vector<StylePtr> m_styles;
};
