/*
 * Checks that a wheel turn over a web view inside a scroll area moves the area and leaves the web
 * page where it was. The page is taller than its view and the view's parent is taller than the
 * area, so either could scroll.
 */
#include "foundation/views/QMRNoScrollWebView.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWebEnginePage>
#include <QWheelEvent>

namespace {

TEST(SharedViews, NoScrollWebViewScrollsItsContainerNotThePage)
{
    QScrollArea outer;
    auto *page = new QWidget;
    page->setFixedSize(400, 3000);
    auto *web = new QMRNoScrollWebView(page);
    web->setGeometry(0, 0, 380, 200);
    outer.setWidget(page);
    outer.resize(420, 500);
    outer.show();

    bool loaded = false;
    QObject::connect(web, &QWebEngineView::loadFinished, web, [&loaded](bool ok) { loaded = ok; });
    web->setHtml(QStringLiteral("<html><body style='height:5000px;margin:0'>tall</body></html>"));
    // The load alone is not enough: the wheel event below is sent to the focus proxy, which must
    // exist by then.
    ASSERT_TRUE(velto::test::waitFor([&] { return loaded && web->focusProxy(); }));

    // The engine's drawing widget is where the window system delivers wheel events.
    QWidget *surface = web->focusProxy();
    const QPointF position(50, 50);
    // An angle delta of -240 is two downward notches of 120.
    QWheelEvent wheel(position, surface->mapToGlobal(position), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(surface, &wheel);
    EXPECT_GT(outer.verticalScrollBar()->value(), 0);

    QVariant pageScroll;
    web->page()->runJavaScript(QStringLiteral("window.scrollY"),
                               [&pageScroll](const QVariant &value) { pageScroll = value; });
    // The script's answer arrives through a callback, so the still invalid QVariant means no
    // answer yet.
    ASSERT_TRUE(velto::test::waitFor([&] { return pageScroll.isValid(); }));
    EXPECT_EQ(pageScroll.toInt(), 0);
}

} // namespace
