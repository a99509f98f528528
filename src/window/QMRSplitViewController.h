#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>
#include <memory>

class QMRMySplitView;

class QWidget;

// The content of a document window: a horizontal split of up to three panes. Each pane is an
// item; by its minimum width an item is the sidebar (180), the document list (240) or the content
// (any other, 460 by convention). The sidebar and the list collapse (through setCollapsed, never
// by dragging: a dragged divider stops at the panes' minimum widths); a collapsed item keeps its
// last width for when it is shown again. The collapsed flag is the truth the window reads; the
// widths follow it, at once or animated over the splitter's sizes.
class QMRSplitViewController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSidebarMinimumWidth = 180;
    static constexpr int kListMinimumWidth = 240;
    static constexpr int kContentMinimumWidth = 460;
    static constexpr int kAnimationMs = 200;

    struct Item
    {
        QPointer<QWidget> view;
        int minimumThickness = 0;
        bool collapsed = false;
        int lastWidth = 0;
    };

    explicit QMRSplitViewController(QObject *parent = nullptr);
    ~QMRSplitViewController() override;

    QMRMySplitView *splitView() const { return m_splitView; }

    // Adds a pane; the items are sorted by their role as they are added (sidebar, list, content).
    void addItem(QWidget *view, int minimumThickness);

    Item *catItem() { return m_cat.get(); }
    Item *listItem() { return m_list.get(); }
    Item *contentItem() { return m_content.get(); }

    // One group of collapse changes, applied together; the completion runs once they are done
    // (animated: when the animation has finished; else before this returns).
    struct Change
    {
        Item *item = nullptr;
        bool collapsed = false;
    };
    void setCollapsed(const QList<Change> &changes, bool animated, std::function<void()> completion = {});
    bool isAnimating() const { return m_animation != nullptr; }

    // Called after the panes changed size (a divider moved, a pane collapsed or expanded); the
    // window tells its editor area to lay itself out again.
    std::function<void()> didResizeSubviews;

Q_SIGNALS:
    // The divider with index 1 moved (the toolbar's tracking spacer follows it).
    void dividerMoved(int index, int position);

private:
    QList<int> targetSizes() const;
    // A divider dragged past a pane's minimum width stops there.
    void keepMinimumWidths();
    void orderWidgets();

    QMRMySplitView *m_splitView = nullptr;
    std::unique_ptr<Item> m_cat;
    std::unique_ptr<Item> m_list;
    std::unique_ptr<Item> m_content;
    QPointer<QVariantAnimation> m_animation;
};
