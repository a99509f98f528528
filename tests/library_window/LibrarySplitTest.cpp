// The window split: dividers stop at the panes' minimum widths, a split without a list pane, and
// the centred icon view of the sidebars.
#include "LibraryWindowWidgetSupport.h"

#include "foundation/views/QMRLightImageView.h"
#include "foundation/views/QMRMySplitView.h"
#include "window/QMRSplitViewController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>

namespace velto::test {
namespace {

// Drags the divider's handle horizontally by `dx` points with real mouse events.
void dragHandle(QSplitterHandle *handle, int dx)
{
    const QPointF start(handle->width() / 2.0, handle->height() / 2.0);
    auto send = [&](QEvent::Type type, const QPointF &local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, handle->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, start + QPointF(dx * step / 4.0, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPointF(dx, 0), Qt::NoButton);
}

class LibrarySplitTest : public LibraryWindowTest
{
};

TEST_F(LibrarySplitTest, DividersStopAtTheMinimumWidthsAndTheEditorIsToldAfterEachResize)
{
    openWindow(5, 2);
    auto *split = m_window->splitViewController();
    auto *view = split->splitView();
    ASSERT_EQ(view->count(), 3);
    int told = 0;
    auto previous = split->didResizeSubviews;
    split->didResizeSubviews = [&] {
        ++told;
        if (previous)
            previous();
    };
    view->setSizes({300, 400, 700});
    dragHandle(view->handle(1), -400); // the sidebar's divider far to the left
    EXPECT_EQ(view->sizes().at(0), QMRSplitViewController::kSidebarMinimumWidth);
    dragHandle(view->handle(2), -600); // the list's divider into the list
    EXPECT_EQ(view->sizes().at(1), QMRSplitViewController::kListMinimumWidth);
    dragHandle(view->handle(2), 2000); // into the editor area
    EXPECT_GE(view->sizes().at(2), QMRSplitViewController::kContentMinimumWidth);
    EXPECT_GE(told, 3);

    // Collapsing through the window still works.
    split->setCollapsed({{split->catItem(), true}}, false);
    EXPECT_EQ(view->sizes().at(0), 0);
}

TEST(LibrarySplitPlainTest, ASplitWithoutListPaneWorks)
{
    QMRSplitViewController split;
    auto *sidebar = new QWidget;
    auto *content = new QWidget;
    split.addItem(content, QMRSplitViewController::kContentMinimumWidth);
    split.addItem(sidebar, QMRSplitViewController::kSidebarMinimumWidth);
    split.splitView()->resize(900, 400);
    EXPECT_EQ(split.listItem(), nullptr);
    ASSERT_TRUE(split.catItem());
    EXPECT_EQ(split.splitView()->widget(0), sidebar);
    split.setCollapsed({{split.catItem(), true}, {split.listItem(), true}}, false);
    EXPECT_TRUE(split.catItem()->collapsed);
    EXPECT_EQ(split.splitView()->sizes().at(0), 0);
    delete split.splitView();
}

TEST(LibraryLightImageViewTest, IconsAreCentredUnscaledAndClipped)
{
    QImage icon(6, 6, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    QImage canvas(11, 3, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        QMRLightImageView::drawCentered(painter, QRectF(0, 0, 11, 3), icon);
    }
    // 6 wide in 11: placed at x = 2.5, unscaled (six red columns), the rows beyond 3 clipped.
    int red = 0;
    for (int x = 0; x < canvas.width(); ++x)
        red += canvas.pixelColor(x, 1) == QColor(Qt::red);
    EXPECT_EQ(red, 6);
    EXPECT_EQ(canvas.pixelColor(5, 0), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(5, 2), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(9, 1), QColor(Qt::white));

    QMRLightImageView view;
    view.resize(11, 3);
    view.setImage(icon);
    EXPECT_EQ(view.image(), icon);
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 1), QColor(Qt::red));
}

} // namespace
} // namespace velto::test
