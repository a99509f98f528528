#pragma once

#include <QTreeView>

// An outline (tree) whose disclosure indicators expand or collapse their row with one click,
// animated.
class QMRCustomOutlineView : public QTreeView
{
public:
    // The look asked for the disclosure indicators: the opposite of the window's own appearance.
    // Indicators are drawn by the style from the palette; callers that style them read this.
    enum class Appearance { Aqua, VibrantDark };

    explicit QMRCustomOutlineView(QWidget *parent = nullptr);

    // The appearance of the window the outline sits in, set by the window.
    bool isWindowVibrantDark() const { return m_isWindowVibrantDark; }
    void setWindowVibrantDark(bool vibrantDark) { m_isWindowVibrantDark = vibrantDark; }
    Appearance disclosureButtonAppearance() const;
    static Appearance disclosureAppearanceForWindow(bool windowIsVibrantDark);

    // Collapses the item when it is expanded, expands it when it is not.
    void toggleExpenderItem(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool isOnDisclosureIndicator(const QPoint &position, const QModelIndex &index) const;

    bool m_isWindowVibrantDark = false;
};
