// Pages in a real (offscreen) web engine: the help window's navigation and the Evernote
// conversion script.

#include "app/resources/QMRAppResources.h"
#include "app/resources/QMRHelpWindowController.h"
#include "app/resources/QMRWebViewVC.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWebViewPool.h"
#include "common/TestSupport.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kHelpFixtures = velto::test::fixturePath("app/help");

// runJavaScript answers later through a callback, so this runs the event loop in 10 ms slices
// until the answer arrives or 15 seconds have passed. A timeout is recorded as a test failure and
// gives an invalid QVariant, which callers read as an empty string, 0 or false.
QVariant runJS(QWebEnginePage *page, const QString &script)
{
    // The optional tells "not answered yet" from an answer that is itself an invalid QVariant, as
    // a script ending in undefined gives.
    std::optional<QVariant> result;
    page->runJavaScript(script, [&result](const QVariant &value) { result = value; });
    QElapsedTimer waited;
    waited.start();
    while (!result && waited.elapsed() < 15000)
        QTest::qWait(10);
    EXPECT_TRUE(result.has_value()) << script.toStdString();
    return result.value_or(QVariant());
}

// Collects the URLs handed to the desktop for a scheme while it lives.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // setUrlHandler finds the slot by its name at run time, so catchUrl has to stay a slot with
    // exactly this name; the compiler would not notice a rename.
    explicit UrlCatcher(const QStringList &schemes) : m_schemes(schemes)
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "catchUrl");
    }
    // Handlers are registered for the whole process, so they are taken back here, before the
    // object they point to is gone.
    ~UrlCatcher() override
    {
        for (const QString &scheme : m_schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;

public Q_SLOTS:
    void catchUrl(const QUrl &url) { urls << url; }

private:
    QStringList m_schemes;
};

// QUrl::fileName leaves out query and fragment, so "first.html#part" still compares equal to
// "first.html".
QString pageFileName(QWebEngineView *view)
{
    return view->url().fileName();
}

// The closing "true" gives the script a plain result to return. The navigation a click causes may
// come after runJS returns, so callers wait for its effect separately.
void clickLink(QWebEnginePage *page, const QString &id)
{
    runJS(page, QStringLiteral("document.getElementById('%1').click(); true").arg(id));
}

// One page object goes through every kind of navigation in turn, so each step relies on the page
// the step before left: "First" stays loaded until the link to the second page, and Back restores
// it.
TEST(AppWebPagesTest, HelpWindowKeepsHelpNavigationInside)
{
    QMRWebViewPool pool; // outlives the window, and goes while the application runs
    QMRHelpWindowController help(kHelpFixtures, nullptr, &pool);
    help.show();
    QMRWebViewVC *vc = help.webViewVC();
    PreviewWebView *view = vc->webView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(help.isAncestorOf(view));
    QSignalSpy loaded(vc, &QMRWebViewVC::contentLoaded);

    help.helpDocumentLoadHelpDocByFileName("first.html");
    ASSERT_TRUE(velto::test::waitFor([&] { return vc->isWkWebViewContentLoaded() && pageFileName(view) == "first.html"; }, std::chrono::milliseconds(20000)));
    QWebEnginePage *page = view->page();

    // All three schemes are caught, so a link wrongly handed over would raise the count below
    // instead of opening a program on the machine running the test.
    UrlCatcher catcher({"https", "http", "ftp"});

    // A web link goes to the desktop; the help page stays.
    clickLink(page, "toWeb");
    ASSERT_TRUE(velto::test::waitFor([&] { return catcher.urls.size() == 1; }));
    EXPECT_EQ(catcher.urls.first(), QUrl("https://example.com/velto"));
    // Other schemes, an image and a PDF do nothing.
    clickLink(page, "toOther");
    clickLink(page, "toImage");
    clickLink(page, "toPdf");
    // That nothing happens cannot be waited for as a condition, so the three clicks get a fixed
    // half second to show an effect. The one URL still counted is the web link from before.
    QTest::qWait(500);
    EXPECT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(pageFileName(view), "first.html");
    EXPECT_EQ(runJS(page, "document.title").toString(), "First");

    // An anchor scrolls within the page.
    clickLink(page, "toAnchor");
    ASSERT_TRUE(velto::test::waitFor([&] { return runJS(page, "window.scrollY").toDouble() > 0; }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(runJS(page, "document.title").toString(), "First");

    // Reload is allowed.
    const int beforeReload = loaded.count();
    // The title is "First" before and after a reload and proves nothing by itself; the growing
    // number of contentLoaded signals shows that the page was loaded again.
    page->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(velto::test::waitFor([&] { return loaded.count() > beforeReload; }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(runJS(page, "document.title").toString(), "First");

    // Another help page loads in place.
    const int loadsBefore = loaded.count();
    clickLink(page, "toSecond");
    // The title is asked for only once a further load has been counted, so the script does not run
    // on the page that is being left.
    ASSERT_TRUE(velto::test::waitFor(
        [&] { return loaded.count() > loadsBefore && runJS(page, "document.title").toString() == "Second"; },
        std::chrono::milliseconds(20000)));
    EXPECT_TRUE(vc->isWkWebViewContentLoaded());

    // Back is allowed.
    page->triggerAction(QWebEnginePage::Back);
    ASSERT_TRUE(velto::test::waitFor([&] { return runJS(page, "document.title").toString() == "First"; },
                                     std::chrono::milliseconds(20000)));

    // Names that leave the help folder load nothing.
    help.helpDocumentLoadHelpDocByFileName("../feeds/same.xml");
    QTest::qWait(300);
    EXPECT_EQ(runJS(page, "document.title").toString(), "First");
}

// A page with the conversion script and a stub converter that records its steps.
QString evernotePage(const QString &body)
{
    // The stub comes first in the head, so html2enml exists when the conversion script runs. Each
    // of its five methods only notes its name in window.steps, which shows the order of the calls.
    // The body's red colour is there to be found again in the converted text.
    return QStringLiteral(R"(<!DOCTYPE html><html><head><script>
window.steps = [];
function html2enml() {}
['transCanvas2Background', 'transCssByAllStyle', 'clearAllClass', 'transId2Name', 'transCheck2Todo'].forEach(function (name) {
  html2enml.prototype[name] = function () { window.steps.push(name); };
});
</script>)") + QMRAppResources::evernoteHTML2ENMLScriptString()
        + QStringLiteral("</head><body style=\"color: red\">") + body + QStringLiteral("</body></html>");
}

TEST(AppWebPagesTest, EvernoteScriptConvertsThePage)
{
    QWebEngineView view;
    view.resize(600, 400);
    // The spy is attached before setHtml, so the end of the load cannot be missed.
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    view.setHtml(evernotePage(R"(<p id="para">Text</p>
<div _echarts_instance_="ec_1"><svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20"/></svg></div>
<script>window.inlineRan = true;</script>)"),
                 QUrl("https://velto.invalid/"));
    ASSERT_TRUE(velto::test::waitFor([&] { return !finished.isEmpty(); }, std::chrono::milliseconds(20000)));
    QWebEnginePage *page = view.page();

    // Before the conversion ran (400 ms after the page was ready): nothing.
    EXPECT_EQ(runJS(page, "theVeltoToEvernoteHtmlString('key')").toString(), "");
    // The script sets this flag when its delayed conversion is done; the checks below read the
    // changed page and hold only after that.
    ASSERT_TRUE(velto::test::waitFor([&] { return runJS(page, "isVeltoToEvernoteHtmlReady").toBool(); }, std::chrono::milliseconds(10000)));

    EXPECT_EQ(runJS(page, "window.steps.join(',')").toString(),
              "transCanvas2Background,transCssByAllStyle,clearAllClass,transId2Name,transCheck2Todo");
    EXPECT_EQ(runJS(page, "document.getElementsByTagName('svg').length").toInt(), 0);
    // Only the body is searched, since the stub and the conversion script themselves stand in the
    // head.
    EXPECT_EQ(runJS(page, "document.body.getElementsByTagName('script').length").toInt(), 0);
    EXPECT_FALSE(runJS(page, "document.querySelector('div').hasAttribute('_echarts_instance_')").toBool());
    // The chart's svg has become an img whose source holds the drawing itself; %3C is the encoded
    // "<" of "<svg". The width of 40 checked below was taken over from the svg.
    const QString src = runJS(page, "document.querySelector('div img').getAttribute('src')").toString();
    EXPECT_TRUE(src.startsWith("data:image/svg+xml;charset=utf8,%3Csvg")) << src.toStdString();
    EXPECT_EQ(runJS(page, "document.querySelector('div img').getAttribute('width')").toString(), "40");

    const QString xml = runJS(page, "theVeltoToEvernoteHtmlString('key')").toString();
    // The body's style comes back on a div around the content, so page-wide formatting survives
    // without a body element.
    EXPECT_TRUE(xml.contains("<div style=\"color: red\">")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<p id=\"para\">Text</p>")) << xml.toStdString();
    // The XHTML namespace shows that the text was written as XML; plain HTML output would not
    // carry it.
    EXPECT_TRUE(xml.contains("xmlns=\"http://www.w3.org/1999/xhtml\"")) << xml.toStdString();
}

} // namespace

#include "AppWebPagesTest.moc"
