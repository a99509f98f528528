/*
 * Sends made-up wheel, mouse, enter and leave events straight to the shared widgets and checks how
 * they react and which events travel on to a parent. QApplication::sendEvent returns only after
 * delivery, so the tests read scroll positions, counters and flags right after it without running
 * an event loop. The closing test clicks a real button instead.
 */
#include "foundation/views/QMRCustomOutlineView.h"
#include "foundation/views/QMRHoverOverButton.h"
#include "foundation/views/QMRNeedCheckHelpDocViewController.h"
#include "foundation/views/QMRNoScrollScrollView.h"
#include "foundation/views/QMRPopoverStyleView.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Sends one downward notch of 120 at the receiver's centre. QApplication offers a wheel event that
// the receiver ignores to its parents in turn, which is how an outer scroll area can get it.
void sendWheelDown(QWidget *receiver)
{
    const QPointF position(receiver->width() / 2.0, receiver->height() / 2.0);
    QWheelEvent wheel(position, receiver->mapToGlobal(position), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(receiver, &wheel);
}

void sendMouse(QWidget *receiver, QEvent::Type type, QPoint position)
{
    // The buttons argument holds those still down after the event, so a release reports none while
    // a press reports the left one.
    QMouseEvent event(type, position, receiver->mapToGlobal(position), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

// Counts the presses that reach it. The override leaves the event accepted, so a press goes no
// further up.
class PressCountingWidget : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

TEST(SharedViews, PopoverSwallowsMousePresses)
{
    PressCountingWidget parent;
    // Both children sit at the parent's origin and overlap, which does no harm because sendEvent
    // names its receiver and does no hit testing.
    auto *bubble = new QMRPopoverStyleView(&parent);
    auto *plain = new QWidget(&parent);
    bubble->resize(50, 50);
    plain->resize(50, 50);
    sendMouse(bubble, QEvent::MouseButtonPress, {25, 25});
    EXPECT_EQ(parent.presses, 0);
    // The counterpart to the bubble: a plain QWidget ignores the press, so it propagates and the
    // parent counts 1. Without this step, a count of 0 above could also mean that presses never
    // propagate.
    sendMouse(plain, QEvent::MouseButtonPress, {25, 25});
    EXPECT_EQ(parent.presses, 1);
}

// An outer scroll area holding a tall page whose top holds the inner scroll view.
struct NestedScrolling
{
    QScrollArea outer;
    // Created without a parent, then placed in the page, which the outer area takes over in
    // setWidget. Destroying the outer area therefore deletes the page, this view and its table.
    QMRNoScrollScrollView *inner = new QMRNoScrollScrollView;

    NestedScrolling()
    {
        auto *page = new QWidget;
        page->setFixedSize(300, 2000);
        inner->setParent(page);
        // A 1000 high table in a 150 high view, on a 2000 high page in a 400 high area, gives both
        // levels room to scroll, so the bar that moves shows who handled the wheel.
        inner->setGeometry(0, 0, 280, 150);
        auto *tallTable = new QWidget;
        tallTable->setFixedSize(260, 1000);
        inner->setWidget(tallTable);
        outer.setWidget(page);
        outer.resize(320, 400);
        outer.show();
    }
};

TEST(SharedViews, NoScrollViewHandsWheelEventsOnUntilAllowedToScroll)
{
    NestedScrolling views;
    EXPECT_FALSE(views.inner->isScrollViewCanScroll());
    EXPECT_EQ(views.inner->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(views.inner->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    sendWheelDown(views.inner->viewport());
    EXPECT_GT(views.outer.verticalScrollBar()->value(), 0);
    EXPECT_EQ(views.inner->verticalScrollBar()->value(), 0);

    // Back to 0, so that the final check on the outer bar sees only the second wheel event.
    views.outer.verticalScrollBar()->setValue(0);
    views.inner->setIsScrollViewCanScroll(true);
    EXPECT_EQ(views.inner->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    sendWheelDown(views.inner->viewport());
    EXPECT_GT(views.inner->verticalScrollBar()->value(), 0);
    EXPECT_EQ(views.outer.verticalScrollBar()->value(), 0);
}

TEST(SharedViews, HoverButtonHighlightsWhilePointerIsInside)
{
    QMRHoverOverButton button;
    button.resize(40, 20);
    EXPECT_EQ(button.highlightColor(), QColor(Qt::transparent));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isPointerInButton());
    // The expected default is a two-thirds grey at a quarter opacity. Setting a tint while the
    // pointer is inside swaps the colour at once and keeps the same opacity.
    QColor grey = QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3);
    grey.setAlphaF(0.25f);
    EXPECT_EQ(button.highlightColor(), grey);
    button.setContentTintColor(Qt::blue);
    QColor tint(Qt::blue);
    tint.setAlphaF(0.25f);
    EXPECT_EQ(button.highlightColor(), tint);

    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The point is midway across and close to the top edge, clear of the rounded corners; its blue
    // comes from the tint set above.
    EXPECT_GT(qBlue(image.pixel(20, 2)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isPointerInButton());

    // The leave event cleared the flag, so the pointer has to enter again before the click is
    // tried.
    QApplication::sendEvent(&button, &enter);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, [&clicks] { ++clicks; });
    sendMouse(&button, QEvent::MouseButtonPress, {20, 10});
    EXPECT_TRUE(button.isPointerInButton());
    sendMouse(&button, QEvent::MouseButtonRelease, {20, 10});
    EXPECT_EQ(clicks, 1);
    // No leave event was sent this time: the release itself ends the highlight, after the click
    // has been reported.
    EXPECT_FALSE(button.isPointerInButton());
}

TEST(SharedViews, OutlineTogglesRowsFromTheDisclosureIndicator)
{
    QStandardItemModel model;
    auto *parentItem = new QStandardItem(QStringLiteral("Category"));
    parentItem->appendRow(new QStandardItem(QStringLiteral("Child")));
    model.appendRow(parentItem);
    model.appendRow(new QStandardItem(QStringLiteral("Leaf")));

    QMRCustomOutlineView outline;
    outline.setModel(&model);
    outline.resize(300, 200);
    outline.show();
    const QModelIndex category = model.index(0, 0);
    const QRect itemRect = outline.visualRect(category);
    // visualRect leaves out the indentation, so the indicator lies to the left of it; half an
    // indentation back is the middle of that column.
    const QPoint indicator(itemRect.left() - outline.indentation() / 2, itemRect.center().y());

    sendMouse(outline.viewport(), QEvent::MouseButtonPress, indicator);
    // Checked before the release is sent, so the press alone must toggle the row.
    EXPECT_TRUE(outline.isExpanded(category));
    sendMouse(outline.viewport(), QEvent::MouseButtonRelease, indicator);
    sendMouse(outline.viewport(), QEvent::MouseButtonPress, indicator);
    EXPECT_FALSE(outline.isExpanded(category));
    // A click on the row's text selects without toggling.
    sendMouse(outline.viewport(), QEvent::MouseButtonPress, itemRect.center());
    EXPECT_FALSE(outline.isExpanded(category));

    // The row is collapsed at this point, so a direct toggle has to expand it.
    outline.toggleExpenderItem(category);
    EXPECT_TRUE(outline.isExpanded(category));

    using Appearance = QMRCustomOutlineView::Appearance;
    EXPECT_EQ(QMRCustomOutlineView::disclosureAppearanceForWindow(true), Appearance::Aqua);
    EXPECT_EQ(QMRCustomOutlineView::disclosureAppearanceForWindow(false), Appearance::VibrantDark);
    outline.setWindowVibrantDark(true);
    EXPECT_EQ(outline.disclosureButtonAppearance(), Appearance::Aqua);
}

TEST(SharedViews, HelpNoteShowsItsTextsAndCloses)
{
    QMRNeedCheckHelpDocViewController note;
    // Both sides use the same lookup, so the check does not depend on the language in use.
    EXPECT_EQ(note.lbNote()->text(), velto::platform::localizedString("letUserCheckHelpDocumentNote"));
    EXPECT_EQ(note.btnClose()->text(), velto::platform::localizedString("Close"));
    note.show();
    // Being visible first is what makes the later check prove that the button hid the note.
    ASSERT_TRUE(note.isVisible());
    note.btnClose()->click();
    EXPECT_FALSE(note.isVisible());
}

} // namespace
