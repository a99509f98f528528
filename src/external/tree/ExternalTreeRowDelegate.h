#pragma once

#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

class QMRExternalCategoryItem;

// Paints a folder tree row: group rows 29 points high with the name in upper case and, while the
// pointer is over them, "Hide" (expanded) or "Show" at their end, which a click on the row does;
// other rows 26 with the name in the tree's text colour (lighter on a dark theme). A row whose
// file is being fetched shows a turning busy mark in place of its icon.
//
// Main thread only.
class ExternalTreeRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kGroupRowHeight = 29;
    static constexpr int kRowHeight = 26;

    using NodeAt = std::function<const QMRExternalCategoryItem *(const QModelIndex &index)>;

    ExternalTreeRowDelegate(NodeAt nodeAt, QObject *parent = nullptr);

    bool isDarkTheme() const { return m_isDarkTheme; }
    void setIsDarkTheme(bool dark) { m_isDarkTheme = dark; }
    // Marks a path as being fetched (its row shows the busy mark) or done.
    void setBusy(const QString &path, bool busy);
    bool isBusy(const QString &path) const { return m_busy.contains(path); }
    bool hasBusyRows() const { return !m_busy.isEmpty(); }
    // Advances the busy mark one step.
    void advanceBusyMark() { m_busyStep = (m_busyStep + 1) % 12; }

    // The title of a group row's show/hide button.
    static QString groupButtonTitle(bool expanded);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    NodeAt m_nodeAt;
    bool m_isDarkTheme = false;
    QSet<QString> m_busy;
    int m_busyStep = 0;
};
