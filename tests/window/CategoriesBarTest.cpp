/*
 * Checks the categories bar at three levels: the static layout function, the widget itself and the
 * adapter through which the editor drives it, plus the popover base view that follows dark mode.
 * Layout tests hand layoutPieces an input with fixed text metrics and compare the returned pieces
 * by kind, text and rectangle. Widget tests use setters, sent mouse events and rendering to an
 * image, then read back state, colours and pixels. Their steps build on each other: a later check
 * relies on the width, hover or auto-hide state that earlier lines left.
 */
#include "foundation/helpers/QMRCommon.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "window/WindowEditorViews.h"
#include "window/views/QMRCategoriesAndTagsInfoView.h"
#include "window/views/QMRPopoverBaseViewController.h"
#include "foundation/views/QMRPopoverStyleView.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QTimeZone>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using Bar = QMRCategoriesAndTagsInfoView;
using velto::platform::DateFormatter;
using velto::platform::NotificationCenter;

namespace {

// Holds time still, so an edit's age in hours is exact; the test derives its edit times from the
// same member.
class TestClock : public velto::platform::Clock
{
public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2026, 3, 10), QTime(14, 0), QTimeZone::utc());
};

// Every character 7 px wide and 16 px high, so the table below does not depend on fonts.
Bar::LayoutInput input(double contentWidth, const QStringList &cats, const QStringList &tags, const QString &date,
                       bool inTrash = false)
{
    Bar::LayoutInput in;
    // The widget is exactly as wide as the text column here, so the strip is not shifted by
    // centring; that case is checked separately through stripRect.
    in.bounds = QSizeF(contentWidth, 60);
    in.contentWidth = contentWidth;
    in.categories = cats;
    in.tags = tags;
    in.dateText = date;
    in.isInTrash = inTrash;
    // Equal metrics for both fonts make widths plain arithmetic: "In Trash" has 8 characters and
    // is 56 px wide.
    in.bodyTextSize = [](const QString &t) { return QSizeF(7.0 * t.size(), 16); };
    in.smallTextSize = [](const QString &t) { return QSizeF(7.0 * t.size(), 16); };
    return in;
}

QString kinds(const QList<Bar::Piece> &pieces)
{
    // Indexed by the numeric value of the kind, so the order must match the Kind enum, and a new
    // kind needs a name here before a layout returns it.
    static const char *names[] = {"strip", "trash", "catIcon", "cats", "tagIcon", "tags", "date"};
    QStringList list;
    for (const Bar::Piece &p : pieces)
        list << QString::fromLatin1(names[p.kind]);
    return list.join(QLatin1Char(' '));
}

// Gives the first piece of that kind, or a null string if there is none. A dropped text and an
// empty one look the same, which is why the cases compare the kinds as well.
QString textOf(const QList<Bar::Piece> &pieces, Bar::Piece::Kind kind)
{
    for (const Bar::Piece &p : pieces)
        if (p.kind == kind)
            return p.text;
    return {};
}

} // namespace

// What is drawn at each width: pieces after the categories icon are dropped when they do not
// fit, and two or more categories are shortened to the first one before that.
TEST(CategoriesBar, LayoutByWidth)
{
    const QStringList four{"Alpha", "Beta", "Gamma", "Delta"};
    const QString date(20, QLatin1Char('D'));
    struct Case
    {
        double width;
        QStringList cats;
        bool trash;
        QString pieces;
        QString catsText;
    };
    // The four names joined take 25 characters, 175 px, while "Alpha, ..." takes 70, so at 400 the
    // short form leaves room for the tags and the 140 px date. At 250 even the short form does
    // not. A single category has no shorter form: its 22 characters need 154 px, too much beside
    // the icon at 180, so only the icon stays. An empty list shows a prompt in place of names.
    const Case cases[] = {
        {4, four, false, "", ""},
        {5, four, false, "strip catIcon", ""},
        {600, four, false, "strip catIcon cats tagIcon tags date", "Alpha, Beta, Gamma, Delta"},
        {600, four, true, "strip trash catIcon cats tagIcon tags date", "Alpha, Beta, Gamma, Delta"},
        {400, four, false, "strip catIcon cats tagIcon tags date", "Alpha, ..."},
        {250, four, false, "strip catIcon cats", "Alpha, ..."},
        {180, {"Alpha Beta Gamma Delta"}, false, "strip catIcon", ""},
        {400, {}, false, "strip catIcon cats tagIcon tags date", "Set Cats..."},
    };
    for (const Case &c : cases) {
        const auto pieces = Bar::layoutPieces(input(c.width, c.cats, {"t1"}, date, c.trash));
        EXPECT_EQ(kinds(pieces), c.pieces) << c.width;
        EXPECT_EQ(textOf(pieces, Bar::Piece::CategoriesText), c.catsText) << c.width;
    }
}

// Positions counted upwards from the bottom edge land at the bar's bottom in widget coordinates.
TEST(CategoriesBar, GeometryFromTheBottomEdge)
{
    const auto pieces = Bar::layoutPieces(input(600, {"Work"}, {}, "D", true));
    ASSERT_EQ(kinds(pieces), "strip trash catIcon cats tagIcon tags date");
    // The strip is the lower half of the 60 px bar, inset 5 px on both sides: 600 - 10 = 590.
    EXPECT_EQ(pieces[0].rect, QRectF(5, 30, 590, 30));
    EXPECT_EQ(pieces[1].rect, QRectF(15, 36, 56, 16));   // "In Trash" at the content's start
    // The trash mark ends at 15 + 56 = 71, so the icon starts at 91; its top is 60 - 7 - 16 = 37.
    EXPECT_EQ(pieces[2].rect, QRectF(91, 37, 16, 16));   // 20 after the trash mark, 7 up
    // The icon ends at 91 + 16 = 107 and the text follows 10 px later.
    EXPECT_EQ(pieces[3].rect.left(), 117);
    // The tag list is empty, so this piece carries a prompt and is not dropped.
    EXPECT_EQ(pieces[5].text, "New tag...");
    EXPECT_EQ(pieces[6].rect, QRectF(595 - 17, 36, 7, 16)); // right-aligned, 10 from the strip's end
    // A bar wider than the text column centres the strip.
    EXPECT_EQ(Bar::stripRect(QSizeF(800, 60), 600), QRectF(105, 30, 590, 30));
}

TEST(CategoriesBar, AutoHideHoverDateAndClick)
{
    NotificationCenter center;
    Bar bar(nullptr, &center);
    bar.resize(600, 60);
    EXPECT_FALSE(bar.isDrawing());
    bar.setContentWidth(4);
    EXPECT_FALSE(bar.isDrawing());
    bar.setContentWidth(5);
    EXPECT_TRUE(bar.isDrawing());
    bar.setContentWidth(600);
    bar.setIsAutoHideMode(true);
    EXPECT_FALSE(bar.isDrawing());
    // An open popover overrides auto-hide, so the bar is drawn as long as it stays open.
    bar.setIsPopoverOpening(true);
    EXPECT_TRUE(bar.isDrawing());
    bar.setIsPopoverOpening(false);
    bar.setIsAutoHideMode(false);

    // The 12-hour rule: time alone for an edit 11 hours ago, the date alone at 13 hours.
    TestClock clock;
    bar.setClock(&clock);
    const DateFormatter timeOnly(DateFormatter::Style::None, DateFormatter::Style::Medium);
    const DateFormatter dateOnly(DateFormatter::Style::Medium, DateFormatter::Style::None);
    // Both edits fall on the clock's own day, at 03:00 and 01:00 UTC, so the switch from time to
    // date depends on the hours passed and not on midnight.
    bar.setLastModif(clock.time.addSecs(-11 * 3600));
    EXPECT_EQ(bar.dateText(), "Last edit: " + timeOnly.format(bar.lastModif()));
    bar.setLastModif(clock.time.addSecs(-13 * 3600));
    EXPECT_EQ(bar.dateText(), "Last edit: " + dateOnly.format(bar.lastModif()));

    // Hovering the strip moves the fill by 0.05 instead of 0.03.
    const QColor base(200, 210, 220);
    bar.setLineColorLight(base);
    EXPECT_EQ(bar.fillColor(), QMRCommon::currentLineBackgroundColorByColor(base, 0.03));
    // Qt delivers a move without a pressed button only to a widget with mouse tracking, so this
    // step also needs the bar to have tracking on.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 45), QPointF(300, 45), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    EXPECT_TRUE(bar.isMouseEnter());
    EXPECT_EQ(bar.fillColor(), QMRCommon::currentLineBackgroundColorByColor(base, 0.05));
    // y = 10 is inside the widget but above the strip, which starts at y = 30, so hover must end
    // although the pointer has not left the widget.
    QMouseEvent above(QEvent::MouseMove, QPointF(300, 10), QPointF(300, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &above);
    EXPECT_FALSE(bar.isMouseEnter());

    // Painted: the strip's fill at its right end, nothing above it.
    QImage image(600, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background, so pixels the bar does not paint keep
    // the alpha of 0 tested below.
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor fill = bar.fillColor();
    // The date ends 10 px before the strip's end at 595, so x = 590 shows the fill without text
    // over it.
    const QColor probe = image.pixelColor(590, 40);
    EXPECT_NEAR(probe.red(), fill.red(), 2);
    EXPECT_NEAR(probe.blue(), fill.blue(), 2);
    EXPECT_EQ(image.pixelColor(300, 10).alpha(), 0);
    // Auto-hidden, nothing at all.
    bar.setIsAutoHideMode(true);
    image.fill(Qt::transparent);
    bar.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(image.pixelColor(590, 40).alpha(), 0);

    int clicks = 0;
    const void *sender = nullptr;
    velto::platform::ScopedObserver observer(center, center.addObserver(kQMRCategoriesAndTagsInfoViewDidClickNotification, nullptr,
                                                                        [&](const velto::platform::Notification &n) {
                                                                            ++clicks;
                                                                            sender = n.sender;
                                                                        }));
    // The point lies above the strip and the bar is still auto-hidden: the whole widget takes
    // clicks, even while it draws nothing.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, &bar);
}

// The editor's bar interface reaches the drawn bar; its click calls the editor's handler.
TEST(CategoriesBar, EditorAdapter)
{
    NotificationCenter center;
    QWidget parent;
    CategoriesBarAdapter adapter(&parent, center);
    int clicked = 0;
    adapter.setClickHandler([&] { ++clicked; });
    adapter.setCategories({"A/B"});
    adapter.setTags({"x"});
    adapter.setContentWidth(300);
    adapter.setIsPopoverOpening(true);
    EXPECT_EQ(adapter.bar()->categories(), QStringList{"A/B"});
    EXPECT_EQ(adapter.bar()->contentWidth(), 300);
    EXPECT_TRUE(adapter.bar()->isPopoverOpening());
    EXPECT_EQ(adapter.view()->parentWidget(), &parent);
    QTest::mouseClick(adapter.view(), Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    setCategoriesBarsAutoHide(&parent, true);
    EXPECT_TRUE(adapter.bar()->isAutoHideMode());

    EditorExtrasHooks hooks;
    registerWindowEditorViews(hooks);
    // Ends the test if registration left the hook empty, since the next line calls it.
    ASSERT_TRUE(hooks.makeCategoriesBar);
    const auto made = hooks.makeCategoriesBar(&parent);
    EXPECT_NE(dynamic_cast<CategoriesBarAdapter *>(made.get()), nullptr);
}

// A popover content over the styled view: black or white, with the shadow of its mode.
TEST(CategoriesBar, PopoverBaseFollowsTheMode)
{
    QMRPopoverBaseViewController controller;
    auto *view = dynamic_cast<QMRPopoverStyleView *>(controller.view());
    ASSERT_NE(view, nullptr);
    controller.setIsDarkMode(true);
    EXPECT_EQ(view->bgColor(), QColor(Qt::black));
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(view->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->color(), QColor(Qt::black));
    EXPECT_EQ(shadow->offset(), QPointF(1, 4));
    EXPECT_EQ(shadow->blurRadius(), 4);
    controller.setIsDarkMode(false);
    EXPECT_EQ(view->bgColor(), QColor(Qt::white));
    // Read through the pointer fetched in dark mode, so a mode change must recolour the existing
    // effect; setting a new one would delete this object.
    EXPECT_EQ(shadow->color(), QColor(Qt::gray));
}
