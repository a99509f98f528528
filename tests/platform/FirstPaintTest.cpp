#include "platform/FirstPaint.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

// Paints its whole area itself, so the window beneath gets no paint of its own.
class OpaqueChild : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::darkGreen); }
};

} // namespace

// Called once, at the first paint of the window or of what covers it; not for another window's
// paint, nor for a window that goes unpainted.
TEST(FirstPaint, CallsOnceAtTheWindowsFirstPaintEvenWhenItsChildrenCoverIt)
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *child = new OpaqueChild(window.get());
    child->setAttribute(Qt::WA_OpaquePaintEvent);
    layout->addWidget(child);
    window->resize(200, 120);

    int calls = 0;
    velto::platform::whenFirstPainted(window.get(), [&calls] { ++calls; });

    QWidget other;
    other.resize(50, 50);
    bool otherPainted = false;
    velto::platform::whenFirstPainted(&other, [&otherPainted] { otherPainted = true; });
    other.show();
    ASSERT_TRUE(velto::test::waitFor([&otherPainted] { return otherPainted; }));
    other.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0) << "another window's paint";

    window->show();
    ASSERT_TRUE(velto::test::waitFor([&calls] { return calls > 0; }));
    window->repaint();
    child->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    int unpaintedCalls = 0;
    auto hidden = std::make_unique<QWidget>();
    velto::platform::whenFirstPainted(hidden.get(), [&unpaintedCalls] { ++unpaintedCalls; });
    hidden.reset();
    other.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(unpaintedCalls, 0);
}
