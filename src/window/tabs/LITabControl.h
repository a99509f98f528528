#pragma once

#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "window/tabs/LITabButton.h"
#include "window/tabs/LITabCell.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class LITabControl;
#include <QMenu>
class QMRTabControllBGView;
class QScrollArea;

inline const QString LITabControlSelectionDidChangeNotification =
    QStringLiteral("LITabControlSelectionDidChangeNotification");

// What the tab bar asks of the one that owns the tabs (the editor area).
class LITabDataSource
{
public:
    virtual ~LITabDataSource() = default;

    virtual int tabControlNumberOfTabs(LITabControl *control) = 0;
    virtual LITabItemPtr tabControlItemAtIndex(LITabControl *control, int index) = 0;
    // Non-null: the tab gets a close button shown on hover; a press in the close area closes the
    // tab only when this menu holds at least one entry.
    virtual QMenu *tabControlMenuForItem(LITabControl *control, const LITabItemPtr &item) = 0;
    virtual QString tabControlTitleForItem(LITabControl *control, const LITabItemPtr &item) = 0;
    virtual void tabControlSetTitleForItem(LITabControl *control, const QString &title, const LITabItemPtr &item) = 0;
    virtual bool tabControlCanReorderItem(LITabControl *control, const LITabItemPtr &item) = 0;
    virtual void tabControlDidReorderItems(LITabControl *control, const QList<LITabItemPtr> &orderedItems) = 0;
    // Optional: the selection notification of this bar (the bar registers the data source).
    virtual void tabControlDidChangeSelection(const velto::platform::Notification &) {}
    // Optional: whether a new tab's cell is selectable (nothing: left as made).
    virtual std::optional<bool> tabControlCanSelectItem(LITabControl *, const LITabItemPtr &) { return std::nullopt; }
    virtual void tabControlWillDisplayButton(LITabControl *, LITabButton *, const LITabItemPtr &) {}
};

// The document tab bar: one fixed-width (214 px) tab per item in a horizontally scrolling strip,
// neighbours overlapping by 1 px, and a 30-px more-tabs button at the right end that lists every
// tab in a menu and shows only while the tabs overflow. The bar owns no documents: the data source
// supplies the items and hears of selections, reorders and close requests (posted as
// notifications with the bar as sender).
//
// Tab states: 1 the selected or a kept tab, 0 another tab, -1 the temporary tab, which selection
// changes leave alone. Main thread only.
class LITabControl : public QWidget
{
    Q_OBJECT

public:
    explicit LITabControl(QWidget *parent = nullptr);
    ~LITabControl() override;

    // Where the bar's notifications go (the default centre unless set).
    velto::platform::NotificationCenter &center() const { return *m_center; }
    void setNotificationCenter(velto::platform::NotificationCenter *center);

    LITabDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(LITabDataSource *dataSource);

    QList<LITabItemPtr> items() const { return m_items; }
    // Made on first request as "tabs_<uuid>", then kept.
    QString tabControlUUID() const;
    bool isDarkTheme() const { return m_isDarkTheme; }
    bool notifiesOnPartialReorder() const { return m_notifiesOnPartialReorder; }
    void setNotifiesOnPartialReorder(bool on) { m_notifiesOnPartialReorder = on; }

    // Colours handed to each tab cell when it is made and by updateUIWithDarkMode().
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &c) { m_borderColor = c; }
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &c) { m_titleColor = c; }
    QColor titleHighlightColor() const { return m_titleHighlightColor; }
    void setTitleHighlightColor(const QColor &c) { m_titleHighlightColor = c; }
    QColor tabBgColor() const { return m_tabBgColor; }
    void setTabBgColor(const QColor &c) { m_tabBgColor = c; }
    QColor currentTabBgColor() const { return m_currentTabBgColor; }
    void setCurrentTabBgColor(const QColor &c) { m_currentTabBgColor = c; }

    QScrollArea *scrollView() const { return m_scrollView; }
    LITabButton *addButton() const { return m_addButton; }
    // The strip the scroll view shows, or null before a reload with items installed one.
    QMRTabControllBGView *strip() const;
    LITabCell *cell() const { return m_cell.get(); }

    // ---- data ----
    void reloadData();
    void fullReloadData();
    void rearrangeData();
    void rearrangeDataAndKeepSelectionMoveToVisible();
    void reloadMoreTabsButtonMenu();
    QMenu *moreTabsMenu() const;

    // ---- selection and states ----
    LITabItemPtr selectedItem() const;
    void setSelectedItem(const LITabItemPtr &item);
    void showItemToVisible(const LITabItemPtr &item);
    void setButtonStateWithItem(const LITabItemPtr &item, qint64 state);
    LITabItemPtr fetchMixedItemState() const;
    LITabButton *tabButtonWithItem(const LITabItemPtr &item) const;
    // The tab buttons of the strip in subview order.
    QList<LITabButton *> tabButtons() const;
    QString fetchSelectedItemTabUUID() const;
    std::unique_ptr<LITabButton> tabWithItem(const LITabItemPtr &item);

    void updateUIWithDarkMode(bool dark);
    void layoutTabs(const QList<LITabButton *> &buttons, QWidget *strip);
    void updateButtons();

    // ---- actions ----
    // A press of a tab (not in its close area); `clickCount` 2 or more keeps the tab.
    void selectTab(LITabButton *button, int clickCount);
    // The more-tabs button: pops its menu up below it.
    void add(LITabButton *sender);
    void tabsListMenuItemDidClicked(QAction *entry);

    // ---- drag reordering (the pressed button drives it) ----
    void beginReorder(LITabButton *button, double startX);
    void continueReorder(double x);
    void endReorder();
    bool isReordering() const { return m_drag.button != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void configureSubviews();
    void layoutSubviews();
    void installStrip(QMRTabControllBGView *strip, bool hasItems);
    void sizeStrip();
    LITabButton *makeReloadedTab(const LITabItemPtr &item, QWidget *strip);
    void scrollButtonToVisible(LITabButton *button);
    void layoutFloatingCopy();
    QList<LITabButton *> tabButtonsOf(QWidget *strip) const;

    velto::platform::NotificationCenter *m_center = nullptr;
    LITabDataSource *m_dataSource = nullptr;
    std::optional<velto::platform::ScopedObserver> m_selectionObserver;
    QList<LITabItemPtr> m_items;
    mutable QString m_tabControlUUID;
    bool m_isDarkTheme = false;
    bool m_notifiesOnPartialReorder = false;
    QColor m_borderColor, m_titleColor, m_titleHighlightColor, m_tabBgColor, m_currentTabBgColor;

    std::unique_ptr<LITabCell> m_cell;
    QScrollArea *m_scrollView = nullptr;
    LITabButton *m_addButton = nullptr;
    QPointer<QMenu> m_moreTabsMenu;

    struct DragState
    {
        LITabButton *button = nullptr;
        LITabButton *floating = nullptr;
        LITabItemPtr mixedItem;
        LITabItemPtr selectedItem;
        QList<LITabButton *> order;
        double originX = 0;
        double startX = 0;
        double previousX = 0;
        bool moved = false;
        bool sideBorders = false;
    } m_drag;
};
