#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class LITabButton;
class LITabControl;
class QPainter;
class QWidget;

// An item of the tab bar: opaque to the bar, which only compares items with isEqualToItem().
class LITabItem
{
public:
    virtual ~LITabItem() = default;
    virtual bool isEqualToItem(const LITabItem &other) const { return this == &other; }
};
using LITabItemPtr = std::shared_ptr<LITabItem>;

inline bool LITabItemsEqual(const LITabItemPtr &a, const LITabItemPtr &b)
{
    if (!a || !b)
        return a == b;
    return a == b || a->isEqualToItem(*b);
}

Q_DECLARE_METATYPE(LITabItemPtr)
Q_DECLARE_METATYPE(QList<LITabItemPtr>)

// The painter and state of one tab button (and of the bar's background and its more-tabs button):
// background and border lines, the title with a colour worked out from the background, the slanted
// title of the temporary tab, the close image shown on hover with a soft circle behind it while the
// pointer is over it. Geometry follows the close image's size.
class LITabCell
{
public:
    // Border bits: the top, left, right and bottom edge.
    static constexpr int kBorderTop = 1;
    static constexpr int kBorderLeft = 2;
    static constexpr int kBorderRight = 4;
    static constexpr int kBorderBottom = 8;
    static constexpr double kTabWidth = 214;

    explicit LITabCell(const QString &title = QString(), bool isDark = false);

    // A copy carrying the geometry, border, colours, hover flags and appearance (not the tab
    // state, the background colours of the tab or the item).
    std::unique_ptr<LITabCell> copy() const;

    // The shared close image, tinted once.
    static QImage popupImage();

    // ---- state ----
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QFont font() const { return m_font; }
    LITabItemPtr representedObject() const { return m_item; }
    void setRepresentedObject(const LITabItemPtr &item) { m_item = item; }
    // The tab has a close button when the bar gave it a menu.
    bool hasMenu() const { return m_hasMenu; }
    void setHasMenu(bool on) { m_hasMenu = on; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool on) { m_selectable = on; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);

    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    int borderMask() const { return m_borderMask; }
    void setBorderMask(int mask);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color) { m_titleColor = color; }
    QColor titleHighlightColor() const { return m_titleHighlightColor; }
    void setTitleHighlightColor(const QColor &color) { m_titleHighlightColor = color; }
    double minWidth() const { return m_minWidth; }
    void setMinWidth(double width);
    double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width);
    bool isCurrentTab() const { return m_isCurrentTab; }
    void setIsCurrentTab(bool on);
    qint64 tabState() const { return m_tabState; }
    void setTabState(qint64 state);
    QColor currentTabBgColor() const { return m_currentTabBgColor; }
    void setCurrentTabBgColor(const QColor &color);
    QColor tabBgColor() const { return m_tabBgColor; }
    void setTabBgColor(const QColor &color);
    bool isDarkTheme() const { return m_isDarkTheme; }
    void setIsDarkTheme(bool on) { m_isDarkTheme = on; }
    bool isHoverEffect() const { return m_isHoverEffect; }
    void setIsHoverEffect(bool on) { m_isHoverEffect = on; }
    bool showsMenu() const { return m_showsMenu; }
    void setShowsMenu(bool on);
    bool isShowingMenu() const { return false; }
    bool isMouseInShowMenuButtonArea() const { return m_isMouseInShowMenuButtonArea; }
    void setIsMouseInShowMenuButtonArea(bool on) { m_isMouseInShowMenuButtonArea = on; }

    // The view that shows the cell: redrawn on changes, its width kept in step with the cell's.
    LITabButton *controlView() const { return m_controlView; }
    void setControlView(LITabButton *view) { m_controlView = view; }

    // ---- geometry ----
    QRectF popupRectWithFrame(const QRectF &frame) const;
    QRectF titleRectForBounds(const QRectF &bounds) const;
    QRectF editingRectForBounds(const QRectF &bounds) const;
    QSizeF cellSizeForBounds(const QRectF &bounds) const;
    // The strip from 2 px left of the close image to the tab's right end, full height.
    QRectF closeAreaWithFrame(const QRectF &frame) const;

    // ---- drawing ----
    void drawWithFrame(QPainter &painter, const QRectF &frame);
    void drawBezelWithFrame(QPainter &painter, const QRectF &frame);
    void drawImage(QPainter &painter, const QRectF &frame);
    QRectF drawTitle(QPainter &painter, const QRectF &frame);
    // The colour the title is drawn in (the highlight colour for the temporary tab).
    QColor attributedTitleColor() const;
    bool isTitleOblique() const { return m_tabState == -1; }
    // The border bits drawing uses: the top always, the bottom on every tab but the current one.
    int drawnBorderMask() const;

    void updateTitleColorByBGAndCurrentTabColor();

private:
    void redraw() const;
    QFont titleFont() const;

    QString m_title;
    QFont m_font;
    LITabItemPtr m_item;
    bool m_hasMenu = false;
    QImage m_image;
    bool m_selectable = true;
    bool m_highlighted = false;
    double m_borderWidth = 1;
    int m_borderMask = 0;
    QColor m_borderColor;
    QColor m_backgroundColor;
    QColor m_titleColor;
    QColor m_titleHighlightColor;
    double m_minWidth = kTabWidth;
    double m_maxWidth = kTabWidth;
    bool m_isCurrentTab = false;
    qint64 m_tabState = 0;
    QColor m_currentTabBgColor;
    QColor m_tabBgColor;
    bool m_isDarkTheme = false;
    bool m_isHoverEffect = false;
    bool m_showsMenu = false;
    bool m_isMouseInShowMenuButtonArea = false;
    LITabButton *m_controlView = nullptr;
};
