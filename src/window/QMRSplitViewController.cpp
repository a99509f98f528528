/*
 * Maps up to three items onto a splitter and computes the pane widths from their collapsed flags
 * and remembered widths. A user's drag passes through keepMinimumWidths before the signal and the
 * callback go out. setCollapsed records the current widths, flips the flags and moves the splitter
 * to what targetSizes returns. The loops walk sidebar, list and content in that order and skip
 * items without a view, so their running index matches the splitter's own pane index.
 */
#include "window/QMRSplitViewController.h"

#include "foundation/views/QMRMySplitView.h"

#include <QVariantAnimation>
#include <QWidget>

QMRSplitViewController::QMRSplitViewController(QObject *parent)
    : QObject(parent)
    , m_splitView(new QMRMySplitView(Qt::Horizontal))
{
    m_splitView->setChildrenCollapsible(true);
    m_splitView->setHandleWidth(1);
    // QSplitter emits splitterMoved for handle moves but not for setSizes, so the correction in
    // keepMinimumWidths does not call this handler again. Listeners hear of the move after the
    // widths are corrected.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this](int pos, int index) {
        keepMinimumWidths();
        Q_EMIT dividerMoved(index, pos);
        if (didResizeSubviews)
            didResizeSubviews();
    });
}

QMRSplitViewController::~QMRSplitViewController()
{
    // The animation is a child object that lives until the QObject base deletes it, so it is
    // stopped while the members its ticks use still exist.
    if (m_animation)
        m_animation->stop();
}

void QMRSplitViewController::addItem(QWidget *view, int minimumThickness)
{
    auto item = std::make_unique<Item>();
    item->view = view;
    item->minimumThickness = minimumThickness;
    // Gives a pane that is collapsed before any width was recorded a width to come back to.
    item->lastWidth = minimumThickness;
    if (minimumThickness == kSidebarMinimumWidth)
        m_cat = std::move(item);
    else if (minimumThickness == kListMinimumWidth)
        m_list = std::move(item);
    else
        m_content = std::move(item);
    orderWidgets();
}

void QMRSplitViewController::orderWidgets()
{
    int index = 0;
    for (Item *item : {m_cat.get(), m_list.get(), m_content.get()}) {
        if (!item || !item->view)
            continue;
        // insertWidget moves a widget that is already in the splitter, so calling this after each
        // addItem sorts the panes whatever order they were added in.
        m_splitView->insertWidget(index, item->view);
        // The side panes must be collapsible for the splitter to accept the width 0 that
        // targetSizes gives them. The stretch factors let the content take the change when the
        // window is resized.
        m_splitView->setCollapsible(index, item != m_content.get());
        m_splitView->setStretchFactor(index, item == m_content.get() ? 1 : 0);
        ++index;
    }
    m_splitView->setSizes(targetSizes());
}

// Raises panes that are too narrow and takes the same amount from the others. With widths 100,
// 300, 600 and minimums 180, 240, 460, the sidebar lacks 80; the content can spare 140 and gives
// 80, so the result is 180, 300, 520 and the sum stays 1000.
void QMRSplitViewController::keepMinimumWidths()
{
    QList<int> sizes = m_splitView->sizes();
    int index = 0;
    int missing = 0;
    int contentIndex = -1;
    for (Item *item : {m_cat.get(), m_list.get(), m_content.get()}) {
        if (!item || !item->view)
            continue;
        if (index >= sizes.size())
            break;
        if (item == m_content.get())
            contentIndex = index;
        if (!item->collapsed && sizes[index] < item->minimumThickness) {
            missing += item->minimumThickness - sizes[index];
            sizes[index] = item->minimumThickness;
        }
        ++index;
    }
    if (missing == 0)
        return;
    // The width goes back to the pane that was dragged into, the content first.
    QList<int> order;
    if (contentIndex >= 0)
        order.append(contentIndex);
    // After the content, the remaining panes give up width from right to left.
    for (int i = int(sizes.size()) - 1; i >= 0; --i)
        if (i != contentIndex)
            order.append(i);
    index = 0;
    QList<int> minimums;
    for (Item *item : {m_cat.get(), m_list.get(), m_content.get()})
        if (item && item->view)
            minimums.append(item->collapsed ? 0 : item->minimumThickness);
    for (int i : order) {
        const int spare = qMax(0, sizes[i] - (i < minimums.size() ? minimums[i] : 0));
        const int take = qMin(spare, missing);
        sizes[i] -= take;
        missing -= take;
        if (missing == 0)
            break;
    }
    m_splitView->setSizes(sizes);
}

QList<int> QMRSplitViewController::targetSizes() const
{
    QList<int> sizes;
    const QList<int> current = m_splitView->sizes();
    int total = 0;
    for (int s : current)
        total += s;
    int used = 0;
    int contentIndex = -1;
    for (Item *item : {m_cat.get(), m_list.get(), m_content.get()}) {
        if (!item || !item->view)
            continue;
        if (item == m_content.get()) {
            contentIndex = int(sizes.size());
            sizes.append(0);
            continue;
        }
        // The maximum keeps a remembered width below the pane's minimum from coming back.
        const int width = item->collapsed ? 0 : qMax(item->lastWidth, item->minimumThickness);
        sizes.append(width);
        used += width;
    }
    // The content gets what the side panes leave. With a total of 1000, a sidebar of 200 and a
    // list of 240 it gets 560, or 760 once the sidebar is collapsed.
    if (contentIndex >= 0)
        sizes[contentIndex] = qMax(total - used, kContentMinimumWidth);
    return sizes;
}

void QMRSplitViewController::setCollapsed(const QList<Change> &changes, bool animated,
                                          std::function<void()> completion)
{
    // Remember the widths of the items about to collapse, then flip the flags.
    const QList<int> before = m_splitView->sizes();
    int index = 0;
    for (Item *item : {m_cat.get(), m_list.get(), m_content.get()}) {
        if (!item || !item->view)
            continue;
        // A collapsed pane reports 0, which must not overwrite the width it will return to. The
        // content is left out because its width is always computed from the rest.
        if (index < before.size() && before[index] > 0 && item != m_content.get())
            item->lastWidth = before[index];
        ++index;
    }
    for (const Change &change : changes)
        if (change.item)
            change.item->collapsed = change.collapsed;
    const QList<int> after = targetSizes();
    // Two running animations would both set the sizes. The new one starts from the widths read
    // above.
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
    }
    // The animation pairs before[i] with after[i], so lists of different length are applied at
    // once.
    if (!animated || before.size() != after.size()) {
        m_splitView->setSizes(after);
        if (didResizeSubviews)
            didResizeSubviews();
        if (completion)
            completion();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setDuration(kAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, before, after](const QVariant &value) {
        const double t = value.toDouble();
        QList<int> sizes;
        // Linear between the two lists: a pane going from 200 to 0 is 150 wide at t = 0.25.
        for (qsizetype i = 0; i < after.size(); ++i)
            sizes.append(int(before[i] + (after[i] - before[i]) * t));
        m_splitView->setSizes(sizes);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, after, completion, animation] {
        // Sets the exact final widths before the callbacks run. The resize callback comes once
        // here, not on each tick, and isAnimating() still answers true during both callbacks
        // because deleteLater waits for the event loop.
        m_splitView->setSizes(after);
        animation->deleteLater();
        if (didResizeSubviews)
            didResizeSubviews();
        if (completion)
            completion();
    });
    animation->start();
}
