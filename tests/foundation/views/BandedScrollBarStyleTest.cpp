#include "foundation/views/BandedScrollBarStyle.h"

#include "common/ScrollBarWaits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStyleFactory>

#include <memory>

using velto::foundation::BandedScrollBarStyle;

namespace {

// The bar's parent drawn whole: the bar lies away from the parent's corner, as in a window.
QImage render(QWidget &parent, qreal ratio)
{
    QImage image(parent.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    parent.render(&image);
    return image;
}

struct BarCase
{
    Qt::Orientation orientation;
    QSize size;
    int value;
    bool enabled;
    qreal ratio;
};

TEST(BandedScrollBarStyle, DrawsTheSamePixelsAsTheApplicationsStyle)
{
    const BarCase cases[] = {
        {Qt::Vertical, {15, 900}, 0, true, 1},     {Qt::Vertical, {15, 900}, 500, true, 1},
        {Qt::Vertical, {15, 901}, 1000, true, 1},  {Qt::Vertical, {15, 900}, 300, false, 1},
        {Qt::Vertical, {15, 700}, 640, true, 2},   {Qt::Vertical, {15, 95}, 10, true, 1},
        {Qt::Vertical, {15, 96}, 10, true, 1},     {Qt::Horizontal, {900, 15}, 450, true, 1},
        {Qt::Horizontal, {600, 15}, 0, true, 2},   {Qt::Vertical, {15, 600}, 200, true, 1.5},
    };
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QApplication::style()->name()));
    ASSERT_TRUE(plain);
    for (const BarCase &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.orientation == Qt::Vertical ? "vertical " : "horizontal ")
                                        << c.size.width() << "x" << c.size.height() << " value " << c.value
                                        << " ratio " << c.ratio);
        QWidget bandedParent;
        QWidget referenceParent;
        auto *banded = new QScrollBar(c.orientation, &bandedParent);
        auto *reference = new QScrollBar(c.orientation, &referenceParent);
        BandedScrollBarStyle::install(banded);
        reference->setStyle(plain.get());
        for (QScrollBar *bar : {banded, reference}) {
            bar->parentWidget()->resize(c.size + QSize(10, 20));
            bar->move(3, 7);
            bar->setRange(0, 1000);
            bar->setPageStep(120);
            bar->setValue(c.value);
            bar->setEnabled(c.enabled);
            bar->resize(c.size);
        }
        const QImage expected = render(referenceParent, c.ratio);
        const QImage drawn = render(bandedParent, c.ratio);
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_TRUE(drawn == expected);
    }
}

// Qt's painter hands a fill of many pixel rows to the threads of its pool and waits for them; a
// tall bar drawn by the application's style does, the banded one never waits.
TEST(BandedScrollBarStyle, ATallBarIsDrawnWithoutWaitingForOtherThreads)
{
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QApplication::style()->name()));
    QScrollBar banded(Qt::Vertical);
    QScrollBar reference(Qt::Vertical);
    BandedScrollBarStyle::install(&banded);
    reference.setStyle(plain.get());
    using velto::test::waitsWhileDrawingTall;
    // The premise: the application's style waits for the painter's threads.
    EXPECT_GT(waitsWhileDrawingTall(reference), 0);
    EXPECT_EQ(waitsWhileDrawingTall(banded), 0);
}

} // namespace
