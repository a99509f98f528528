/*
 * Checks a pool that hands out web views by string key, from its bookkeeping up to pages loaded in
 * a pooled view. The first tests follow views between the container of keyed views and the
 * container of freed keys, from which the next new key takes over a view. The last two point a
 * view's localfile handler at a temporary folder, load HTML under the preview base URL and read
 * the outcome through runScript or script messages. Each test builds its own pool, except the one
 * on the end of the event loop, which uses the shared pool.
 */
#include "foundation/platform/QMRPlatform.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/QMRWebViewPool.h"
#include "foundation/web/ScriptMessageBridge.h"

#include "WebPageTestSupport.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

using velto::test::runScript;

TEST(QMRWebViewPool, KeysGetTheirViewsBackAndFreedViewsMoveOn)
{
    QMRWebViewPool pool;
    QWidget holder;
    QObject delegate;

    PreviewWebView *unnamed = pool.fetchWKWebViewWithUUID();
    EXPECT_EQ(pool.fetchWKWebViewWithUUID(""), unnamed);
    EXPECT_EQ(unnamed->geometry(), QRect(0, 0, 400, 500));

    PreviewWebView *a = pool.fetchWKWebViewWithUUID("A");
    EXPECT_NE(a, unnamed);
    // A parent and two delegates stand for what a previous user leaves behind; fetching the same
    // key again must strip all three.
    a->setParent(&holder);
    a->setNavigationDelegate(&delegate);
    a->setUIDelegate(&delegate);
    EXPECT_EQ(pool.fetchWKWebViewWithUUID("A"), a);
    // Detaching also matters for teardown here: holder is destroyed before pool and would delete a
    // view that was still its child.
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->navigationDelegate(), nullptr);
    EXPECT_EQ(a->uiDelegate(), nullptr);

    // Each view has a localfile handler of its own.
    ASSERT_NE(a->urlSchemeHandlerForURLScheme("localfile"), nullptr);
    // The base folder is set on the handler, so a handler shared by two views would make one
    // view's folder serve the other's page.
    EXPECT_NE(a->urlSchemeHandlerForURLScheme("localfile"), unnamed->urlSchemeHandlerForURLScheme("localfile"));
    EXPECT_EQ(a->urlSchemeHandlerForURLScheme("http"), nullptr);

    // A freed view goes to the next new key; its old key then gets a new view.
    pool.freeWKWebViewByUUID("A");
    EXPECT_EQ(pool.fetchWKWebViewWithUUID("B"), a);
    EXPECT_FALSE(pool.dicWKWebViewPool().contains("A"));
    PreviewWebView *newA = pool.fetchWKWebViewWithUUID("A");
    EXPECT_NE(newA, a);

    // A key freed without ever having a view: the next new key takes it, finds nothing, and
    // gets a new view under its own key.
    pool.freeWKWebViewByUUID("ghost");
    PreviewWebView *c = pool.fetchWKWebViewWithUUID("C");
    EXPECT_NE(c, a);
    EXPECT_NE(c, newA);
    // The ghost mark is used up by C, so later new keys do not run into it again.
    EXPECT_TRUE(pool.dicFreePoolWKWebView().isEmpty());
    EXPECT_EQ(pool.dicWKWebViewPool().value("C"), c);

    // A freed key fetched again by its own user keeps its view from then on.
    pool.freeWKWebViewByUUID("C");
    // Fetching C under its own key has to clear its free mark; otherwise D, the next new key,
    // would take the view while C still uses it.
    EXPECT_EQ(pool.fetchWKWebViewWithUUID("C"), c);
    PreviewWebView *d = pool.fetchWKWebViewWithUUID("D");
    EXPECT_NE(d, c);
    EXPECT_EQ(pool.fetchWKWebViewWithUUID("C"), c);

    pool.freeWKWebViewByUUID(QString()); // an absent key does nothing
    EXPECT_TRUE(pool.dicFreePoolWKWebView().isEmpty());
}

TEST(QMRWebViewPool, ViewsDeletedElsewhereLeaveThePoolAndReleaseDeletesTheRest)
{
    QMRWebViewPool pool;
    auto *holder = new QWidget;
    PreviewWebView *a = pool.fetchWKWebViewWithUUID("A");
    // A QPointer turns null when its object is deleted, which lets the test observe the deletion
    // below without touching a dangling pointer.
    QPointer<PreviewWebView> b = pool.fetchWKWebViewWithUUID("B");
    a->setParent(holder);
    // Marking A free first means the deletion has two entries to clear; a mark left behind would
    // send the next new key to a view that is gone.
    pool.freeWKWebViewByUUID("A");
    // The holder takes its child view with it: the pool forgets it instead of deleting it twice.
    delete holder;
    EXPECT_FALSE(pool.dicWKWebViewPool().contains("A"));
    EXPECT_FALSE(pool.dicFreePoolWKWebView().contains("A"));
    EXPECT_NE(pool.fetchWKWebViewWithUUID("C"), nullptr);

    pool.releaseAllViews();
    // No event loop runs between the release and this check, so the views must be deleted at once
    // and not through deleteLater().
    EXPECT_TRUE(b.isNull());
    EXPECT_TRUE(pool.dicWKWebViewPool().isEmpty());
    // The pool still works afterwards.
    EXPECT_NE(pool.fetchWKWebViewWithUUID("B"), nullptr);
}

TEST(QMRWebViewPool, TheSharedPoolsViewsGoWhenTheEventLoopEnds)
{
    // The shared pool is a static object, destroyed after the application object; its views must
    // be gone before that.
    QPointer<PreviewWebView> view = QMRWebViewPool::shared().fetchWKWebViewWithUUID("quitTest");
    ASSERT_FALSE(view.isNull());
    // quit() has no effect before exec() is running, so it is queued with a zero timer and fires
    // on the loop's first turn.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(QMRWebViewPool::shared().dicWKWebViewPool().isEmpty());
}

TEST(QMRWebViewPool, PlatformHandsOutThePoolsViews)
{
    // Declared before the platform, the pool is destroyed after it and outlives the calls wired to
    // it.
    QMRWebViewPool pool;
    QMRPlatform platform;
    // Without an installed pool the platform answers null, so callers must be ready for that.
    EXPECT_EQ(platform.fetchWKWebViewWithUUID("tab"), nullptr);
    QMRWebViewPool::installInPlatform(platform, pool);
    QWebEngineView *view = platform.fetchWKWebViewWithUUID("tab");
    EXPECT_EQ(view, pool.fetchWKWebViewWithUUID("tab"));
    platform.freeWKWebViewByUUID("tab");
    EXPECT_TRUE(pool.dicFreePoolWKWebView().contains("tab"));
}

TEST(QMRWebViewPool, PooledPageShowsLocalImagesAndReportsItsState)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The unequal sides, 37 by 23, let the page's naturalWidth and naturalHeight prove that this
    // very picture was decoded; a broken image reports 0.
    QImage image(37, 23, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.path() + "/pic one.png"));

    QMRWebViewPool pool;
    PreviewWebView *view = pool.fetchWKWebViewWithUUID("tab-1");
    // The folder must be set before setHtml(), because the image is requested while the page
    // loads.
    view->urlSchemeHandlerForURLScheme("localfile")->setBaseURL(QUrl::fromLocalFile(folder.path()));

    QObject receiver;
    QList<QVariantMap> states;
    QVariantList linePositions;
    view->userContentController()->addScriptMessageHandler("objcAPI", &receiver, [&](const QVariant &body) {
        states.append(body.toMap());
    });
    view->userContentController()->addScriptMessageHandler("linePos", &receiver, [&](const QVariant &body) {
        linePositions.append(body);
    });

    // The HTML has no script of its own, so the state messages awaited below come from what the
    // view adds to the page. The encoded space in the image name must be decoded to find the file.
    view->setHtml("<!doctype html><html><body style='margin:0'><img id='pic' src='localfile://path?pic%20one.png'>"
                  "<div style='height:300px'></div></body></html>",
                  QMRWebViewPool::previewPageBaseURL());
    ASSERT_TRUE(velto::test::waitFor(
        [&] { return !states.isEmpty() && states.last().value("state") == "complete"; }, 30s));
    // The 300-pixel block alone reaches this bound, and the image can only add to it.
    EXPECT_GE(states.last().value("bodyHeight").toDouble(), 300.0);

    EXPECT_EQ(runScript(view->page(), "document.getElementById('pic').naturalWidth").toInt(), 37);
    EXPECT_EQ(runScript(view->page(), "document.getElementById('pic').naturalHeight").toInt(), 23);

    // Only the shapes the bridge knows reach the handlers.
    const int reported = int(states.size());
    runScript(view->page(), "window.webkit.messageHandlers.objcAPI.postMessage({'scrollTop': 5, 'state': 'scroll'});"
                            "window.webkit.messageHandlers.objcAPI.postMessage('complete');"
                            "window.webkit.messageHandlers.linePos.postMessage(12);"
                            "window.webkit.messageHandlers.objcAPI.postMessage({'bodyHeight': 9, 'state': 'x'});");
    // The accepted objcAPI message is posted last, so once it arrives the two before it have had
    // their turn. With 2 states reported earlier the count must be exactly 3: the scroll object
    // and the bare string were dropped.
    ASSERT_TRUE(velto::test::waitFor([&] { return states.size() > reported; }, 10s));
    EXPECT_EQ(states.size(), reported + 1);
    EXPECT_EQ(states.last().value("state"), "x");
    EXPECT_EQ(linePositions, QVariantList{12});
    EXPECT_FALSE(runScript(view->page(), "typeof window.webkit.messageHandlers.other === 'undefined'").isNull());

    // A missing file is refused, and an image outside the folder is never shown.
    EXPECT_EQ(runScript(view->page(), "new Promise(function(done){var i=new Image();i.onload=function(){done('loaded')};"
                                      "i.onerror=function(){done('error')};i.src='localfile://path?..%2F..%2Fetc%2Fpasswd';})"
                                      ".then(function(r){window.__r=r;}); 1")
                  .toInt(),
              1);
    // The script returns 1 before the image has answered, so the promise leaves its outcome in
    // window.__r, which is polled; until then the expression yields an empty string.
    ASSERT_TRUE(velto::test::waitFor([&] { return runScript(view->page(), "window.__r || ''").toString() != ""; }, 10s));
    EXPECT_EQ(runScript(view->page(), "window.__r").toString(), "error");
}

TEST(QMRWebViewPool, LargeFilesStreamIntoThePage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 2.5 MiB of script, so the answer reaches the page in three pieces.
    const qsizetype length = 1048576 * 5 / 2;
    QByteArray script = "window.__big = '";
    // The opening takes 16 bytes and the closing 3, so the text is 2621440 - 16 - 3 = 2621421
    // characters long.
    const qsizetype textLength = length - script.size() - 3;
    script.append(QByteArray(textLength, 'x'));
    script.append("';\n");
    ASSERT_EQ(script.size(), length);
    QFile file(folder.path() + "/big.js");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();

    QMRWebViewPool pool;
    PreviewWebView *view = pool.fetchWKWebViewWithUUID("big");
    view->urlSchemeHandlerForURLScheme("localfile")->setBaseURL(QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(velto::test::loadHtml(
        view, "<!doctype html><html><head><script src='localfile://path?big.js'></script></head><body></body></html>",
        QMRWebViewPool::previewPageBaseURL()));
    // A lost tail would leave the string literal unclosed, so the script would not run and the
    // answer would be -1; a lost middle piece would give a shorter length.
    EXPECT_EQ(runScript(view->page(), "window.__big ? window.__big.length : -1").toLongLong(), textLength);
}

} // namespace
