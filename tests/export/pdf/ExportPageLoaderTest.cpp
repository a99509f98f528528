/*
 * Checks that export HTML is loaded from memory into a web page, which addresses that page may
 * reach, and what happens when loads, stops and prints overlap. The two address tables call static
 * functions and need no page. The loader tests build a LoaderFixture, which records the loaded()
 * reports, and then compare the number of reports and read the page back through runScript. Tests
 * that must act in the middle of a load use RequestWatch and loadABusyPage, and those that act
 * during a print use longPage. Waits on a condition that is never true just let time pass, so that
 * a late extra report would be counted.
 */
#include "foundation/web/ExportPageLoader.h"
#include "foundation/web/ExportPageSchemeHandler.h"
#include "foundation/web/ExportRequestInterceptor.h"
#include "export/pdf/PdfPageAssembler.h"

#include "common/TestSupport.h"
#include "export/pdf/ExportPdfTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMarginsF>
#include <QPageSize>
#include <QPointer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>


#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <signal.h>
#include <sys/resource.h>

using velto::test::runScript;
using velto::test::waitFor;
using velto::test::waitForScript;

namespace {

// A loader with a base folder, docs, that holds one image, and a second image just outside that
// folder. Members are destroyed in reverse order, so the loader goes before the temporary folder
// its page reads from.
struct LoaderFixture
{
    QTemporaryDir dir;
    QString docs;
    ExportPageLoader loader;
    // The `ok` of every loaded() report.
    QList<bool> loadedSpy;

    LoaderFixture()
    {
        QObject::connect(&loader, &ExportPageLoader::loaded, &loader, [this](bool ok) { loadedSpy.append(ok); });
        docs = dir.filePath(QStringLiteral("docs"));
        QDir().mkpath(docs + QStringLiteral("/img"));
        // The two images differ in size, 7 and 9 pixels wide, so a script can tell from
        // naturalWidth which one was served.
        velto::test::writePng(docs + QStringLiteral("/img/a.png"), 7, 5);
        velto::test::writePng(dir.filePath(QStringLiteral("outside.png")), 9, 9);
    }

    // Returns true once a report newer than this call has arrived, also when that report says the
    // load failed; tests that care look at loadedSpy.last(). Earlier reports do not count, because
    // the number is noted before the load starts.
    bool loadAndWait(const QString &html)
    {
        const int before = int(loadedSpy.count());
        loader.load(html, QUrl::fromLocalFile(docs));
        return waitFor([&] { return loadedSpy.count() > before; }, std::chrono::seconds(60));
    }
};

// The image's handlers write the outcome to data-state. Until one of them has run the attribute is
// missing, so a script can tell a pending image from a refused one.
QString imageProbe(const QString &id, const QString &src)
{
    return QStringLiteral("<img id='%1' src='%2' onload='this.dataset.state=\"ok\"' "
                          "onerror='this.dataset.state=\"error\"'>")
        .arg(id, src);
}

} // namespace

TEST(ExportPageSchemeHandler, MapsPageRelativeAddressesToLocalfileRequests)
{
    // The path after the host's slash becomes the query of a localfile address, with its percent
    // encoding kept and its own query and fragment dropped. An empty path, another host or another
    // scheme gives an empty address.
    struct Row
    {
        const char *url;
        const char *mapped;
    } rows[] = {
        {"veltoexport://page/img/a.png", "localfile://path?img/a.png"},
        {"veltoexport://page/with%20space/%C3%A4.png", "localfile://path?with%20space/%C3%A4.png"},
        {"veltoexport://page/a.png?x=1#f", "localfile://path?a.png"},
        {"veltoexport://page/", ""},
        {"veltoexport://other/a.png", ""},
        {"localfile://page/a.png", ""},
    };
    // Comparing the fully encoded form keeps %20 and %C3%A4 as written in the table instead of
    // decoding them for display.
    for (const Row &row : rows)
        EXPECT_EQ(ExportPageSchemeHandler::fileRequestURL(QUrl(QString::fromUtf8(row.url))).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(row.mapped))
            << row.url;
}

TEST(ExportRequestInterceptor, LetsOnlyPageLocalAndRemoteImageOrFontRequestsThrough)
{
    using RT = QWebEngineUrlRequestInfo::ResourceType;
    // For remote addresses the type decides: a.png passes as an image over https, while a.js as a
    // script does not. For file: and ftp: even an image is refused, so being an image is not
    // enough without http or https.
    struct Row
    {
        const char *url;
        RT type;
        bool allowed;
    } rows[] = {
        {"veltoexport://page/a.js", RT::ResourceTypeScript, true},
        {"localfile://assets/mathjax/tex-chtml-full.js", RT::ResourceTypeScript, true},
        {"data:image/png;base64,AAAA", RT::ResourceTypeImage, true},
        {"https://example.invalid/a.png", RT::ResourceTypeImage, true},
        {"http://example.invalid/f.woff2", RT::ResourceTypeFontResource, true},
        {"https://example.invalid/a.js", RT::ResourceTypeScript, false},
        {"https://example.invalid/", RT::ResourceTypeMainFrame, false},
        {"https://example.invalid/x", RT::ResourceTypeXhr, false},
        {"https://example.invalid/s.css", RT::ResourceTypeStylesheet, false},
        {"file:///etc/hostname", RT::ResourceTypeImage, false},
        {"file:///etc/hostname", RT::ResourceTypeXhr, false},
        {"ftp://example.invalid/a.png", RT::ResourceTypeImage, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ExportRequestInterceptor::isRequestAllowed(QUrl(QString::fromUtf8(row.url)), row.type), row.allowed)
            << row.url;
}

TEST(ExportPageLoader, LoadsAPageOverTwoMegabytesFromMemory)
{
    LoaderFixture f;
    // 3,145,728 characters, which is more than QWebEnginePage::setHtml can show, as its content is
    // limited to 2 MB. Reading the text's length back shows that nothing was cut off.
    const QString filler = QString(QStringLiteral("x")).repeated(3 * 1024 * 1024);
    ASSERT_TRUE(f.loadAndWait(QStringLiteral("<html><body><p id='big'>%1</p></body></html>").arg(filler)));
    EXPECT_TRUE(f.loadedSpy.last());
    EXPECT_EQ(runScript(*f.loader.page(), QStringLiteral("document.getElementById('big').textContent.length")).toInt(),
              filler.size());
}

// A page no window shows counts as in the background, and where the engine may raise the priority
// again (as root) it lowers its process's: an export's prints then got a fraction of a busy machine.
TEST(ExportPageLoader, TheProcessOfAPageNoWindowShowsKeepsTheApplicationsPriority)
{
    LoaderFixture f;
    ASSERT_TRUE(f.loadAndWait(QStringLiteral("<html><body><p>text</p></body></html>")));
    const qint64 pid = f.loader.page()->renderProcessPid();
    // Must be fatal: getpriority takes the id 0 as the calling process, so the comparison below
    // would hold without looking at the page's process at all.
    ASSERT_GT(pid, 0);
    // The wait below looks for a difference from this value, so the test passes by letting the
    // full 1.5 seconds run out.
    const int own = getpriority(PRIO_PROCESS, 0);
    // The engine lowers a hidden page's process soon after it starts.
    EXPECT_FALSE(velto::test::waitFor([&] { return getpriority(PRIO_PROCESS, id_t(pid)) != own; },
                                      std::chrono::milliseconds(1500)))
        << "page process at " << getpriority(PRIO_PROCESS, id_t(pid)) << ", application at " << own;
}

TEST(ExportPageLoader, ServesRelativeFilesOfTheBaseFolderOnly)
{
    LoaderFixture f;
    // One image inside the base folder and four ways to reach the one outside it: a relative path
    // with .., a file: address, a bare absolute path, which is resolved against the page's own
    // address, and a localfile address with .. in its query.
    const QString html = QStringLiteral("<html><body>%1%2%3%4%5</body></html>")
                             .arg(imageProbe(QStringLiteral("inside"), QStringLiteral("img/a.png")),
                                  imageProbe(QStringLiteral("dotdot"), QStringLiteral("../outside.png")),
                                  imageProbe(QStringLiteral("file"), QUrl::fromLocalFile(f.dir.filePath(
                                                                          QStringLiteral("outside.png")))
                                                                          .toString()),
                                  imageProbe(QStringLiteral("absolute"), f.dir.filePath(QStringLiteral("outside.png"))),
                                  imageProbe(QStringLiteral("localfile"), QStringLiteral("localfile://path?../outside.png")));
    ASSERT_TRUE(f.loadAndWait(html));
    QWebEnginePage &page = *f.loader.page();
    // Waits until each image has loaded or failed, so that the checks below never read a state
    // that is not set yet.
    ASSERT_TRUE(waitForScript(page, QStringLiteral("Array.from(document.images).every(i => i.dataset.state)")));
    // The width of 7 shows that a.png itself was decoded; outside.png would give 9.
    EXPECT_EQ(runScript(page, QStringLiteral("document.getElementById('inside').dataset.state + ':' + "
                                             "document.getElementById('inside').naturalWidth"))
                  .toString(),
              QStringLiteral("ok:7"));
    for (const char *id : {"dotdot", "file", "absolute", "localfile"})
        EXPECT_EQ(runScript(page, QStringLiteral("document.getElementById('%1').dataset.state").arg(QLatin1String(id)))
                      .toString(),
                  QStringLiteral("error"))
            << id;
}

TEST(ExportPageLoader, PageScriptsCannotReadFilesNavigateOrOpenWindows)
{
    LoaderFixture f;
    // The fetch is answered later, so its result starts as pending and is waited for. The result
    // of window.open is known at once: null, recorded as false, when no window was opened.
    const QString html = QStringLiteral(
        "<html><body><script>"
        "window.fileRead = 'pending';"
        "fetch('file:///etc/hostname').then(r => r.text()).then(t => { window.fileRead = 'read:' + t; },"
        "  () => { window.fileRead = 'refused'; });"
        "window.opened = String(window.open('https://example.invalid/') !== null);"
        "</script></body></html>");
    ASSERT_TRUE(f.loadAndWait(html));
    QWebEnginePage &page = *f.loader.page();
    // Taken before the page tries to leave, to compare with afterwards.
    const QUrl pageURL = f.loader.currentPageURL();
    ASSERT_TRUE(waitForScript(page, QStringLiteral("window.fileRead !== 'pending'")));
    EXPECT_EQ(runScript(page, QStringLiteral("window.fileRead")).toString(), QStringLiteral("refused"));
    EXPECT_EQ(runScript(page, QStringLiteral("window.opened")).toString(), QStringLiteral("false"));

    // A page setting location stays where it is, for remote and for own-scheme addresses.
    runScript(page, QStringLiteral("window.marker = 42; location.href = 'https://example.invalid/'; 1"));
    runScript(page, QStringLiteral("location.href = '%1'; 1").arg(pageURL.toString()));
    runScript(page, QStringLiteral("location.reload(); 1"));
    // Navigation starts only after the script has returned, so an unwanted one gets half a second
    // to happen.
    waitFor([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(page.url(), pageURL);
    EXPECT_EQ(runScript(page, QStringLiteral("window.marker")).toInt(), 42);
    // The refused navigations must not appear as further loads to whoever listens to loaded().
    EXPECT_EQ(f.loadedSpy.count(), 1);
}

TEST(ExportPageLoader, LatestLoadWinsAndStopEmptiesThePage)
{
    LoaderFixture f;
    // Replaced by the next load before any event is processed, so this one must give no report:
    // the count below is 1, not 2.
    f.loader.load(QStringLiteral("<p id='v'>first</p>"), QUrl::fromLocalFile(f.docs));
    ASSERT_TRUE(f.loadAndWait(QStringLiteral("<p id='v'>second</p>")));
    waitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(runScript(*f.loader.page(), QStringLiteral("document.getElementById('v').textContent")).toString(),
              QStringLiteral("second"));
    EXPECT_EQ(f.loadedSpy.count(), 1);

    f.loader.load(QStringLiteral("<p>third</p>"), QUrl::fromLocalFile(f.docs));
    f.loader.stop();
    // The page is emptied some time after stop() returns, so its address has to be waited for.
    ASSERT_TRUE(waitFor([&] { return f.loader.page()->url() == QUrl(QStringLiteral("about:blank")); }));
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    // Neither the stopped third load nor the loading of about:blank is reported, so the count
    // stays at the 1 from the second load.
    EXPECT_EQ(f.loadedSpy.count(), 1);
    EXPECT_FALSE(f.loader.isLoading());
}

TEST(ExportPageLoader, ALoadRightAfterAStopIsReported)
{
    // The stop's emptying of the page must not swallow the report of the load that follows it,
    // whether a load was running or the page was idle.
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running);
        LoaderFixture f;
        if (running)
            f.loader.load(QStringLiteral("<p>old</p>"), QUrl::fromLocalFile(f.docs));
        else
            ASSERT_TRUE(f.loadAndWait(QStringLiteral("<p>old</p>")));
        // 0 when a load is still running and 1 when the page is idle, so the new load must bring
        // the count to 1 or 2.
        const qsizetype before = f.loadedSpy.count();
        f.loader.stop();
        ASSERT_TRUE(f.loadAndWait(QStringLiteral("<p id='v'>new</p>")));
        EXPECT_TRUE(f.loadedSpy.last());
        EXPECT_EQ(f.loadedSpy.count(), before + 1);
        EXPECT_FALSE(f.loader.isLoading());
        EXPECT_EQ(runScript(*f.loader.page(), QStringLiteral("document.getElementById('v').textContent")).toString(),
                  QStringLiteral("new"));
        // Nothing more arrives later.
        waitFor([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(f.loadedSpy.count(), before + 1);
    }
}

namespace {

// Notes the requests of a page's sub-resources (and lets them all through).
class RequestWatch : public QWebEngineUrlRequestInterceptor
{
public:
    void interceptRequest(QWebEngineUrlRequestInfo &info) override { requested.append(info.requestUrl()); }
    QList<QUrl> requested;
};

// Loads a page whose script keeps its process busy for 5 s, and waits until the process has read
// the page (it asked for the page's image), so that the script runs next.
void loadABusyPage(LoaderFixture &f, const RequestWatch &watch)
{
    // The image stands before the script, so its request goes out although the script then blocks
    // the page's process. The loop watches the clock and therefore lasts 5 seconds on a fast
    // machine too.
    f.loader.load(QStringLiteral("<img src='img/a.png'><p>old</p>"
                                 "<script>const end = Date.now() + 5000; while (Date.now() < end) {}</script>"),
                  QUrl::fromLocalFile(f.docs));
    // A process id is required as well as the image request, because one of the callers kills that
    // process. A fatal assertion only leaves this function, which is why callers check
    // HasFatalFailure() before they go on.
    ASSERT_TRUE(waitFor(
        [&] {
            return f.loader.page()->renderProcessPid() > 0
                && std::any_of(watch.requested.cbegin(), watch.requested.cend(),
                               [](const QUrl &url) { return url.path().endsWith(QStringLiteral("a.png")); });
        },
        std::chrono::seconds(20)));
}

} // namespace

TEST(ExportPageLoader, ALoadAfterAStopWaitsUntilThePageIsDoneWithTheStoppedLoad)
{
    // A page whose process is busy (here its script, on a loaded machine the sheer work) ends the
    // stopped load, and the emptying after it, seconds after the stop. A load started before that
    // got no report of its own from the engine, and the export waited for it forever.
    LoaderFixture f;
    RequestWatch watch;
    f.loader.profile()->setUrlRequestInterceptor(&watch);
    loadABusyPage(f, watch);
    if (HasFatalFailure())
        return;
    // Both calls are made while the page's script still holds its process, so the new load is
    // asked for before the stopped one can end.
    f.loader.stop();
    f.loader.load(QStringLiteral("<p id='v'>new</p>"), QUrl::fromLocalFile(f.docs));
    ASSERT_TRUE(waitFor([&] { return !f.loadedSpy.isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(f.loadedSpy.last());
    EXPECT_FALSE(f.loader.isLoading());
    EXPECT_EQ(runScript(*f.loader.page(), QStringLiteral("document.getElementById('v').textContent")).toString(),
              QStringLiteral("new"));
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    // One report in all: the stopped load and the emptying must stay silent even when they end
    // late.
    EXPECT_EQ(f.loadedSpy.count(), 1);
    // The profile does not own the interceptor, and the watch, declared after the fixture, is
    // destroyed before it. The profile must let go of it first.
    f.loader.profile()->setUrlRequestInterceptor(nullptr);
}

TEST(ExportPageLoader, APageWhoseProcessEndsMidLoadReportsAFailureAndLoadsAgain)
{
    LoaderFixture f;
    RequestWatch watch;
    f.loader.profile()->setUrlRequestInterceptor(&watch);
    loadABusyPage(f, watch);
    if (HasFatalFailure())
        return;
    ::kill(pid_t(f.loader.page()->renderProcessPid()), SIGKILL);
    // The killed process can no longer finish the load, so the loader has to report the failure
    // itself, or a caller would wait for it without end.
    ASSERT_TRUE(waitFor([&] { return !f.loadedSpy.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(f.loadedSpy.last());
    // Uses the same loader again, which shows that its page gets a new process and is not left
    // unusable by the lost one.
    ASSERT_TRUE(f.loadAndWait(QStringLiteral("<p id='v'>new</p>")));
    EXPECT_TRUE(f.loadedSpy.last());
    EXPECT_EQ(runScript(*f.loader.page(), QStringLiteral("document.getElementById('v').textContent")).toString(),
              QStringLiteral("new"));
    f.loader.profile()->setUrlRequestInterceptor(nullptr);
}

namespace {

// A page of a few printed pages, so its print takes a while.
QString longPage(const QString &marker)
{
    // The heading has the id the replacement pages use for their text, so reading v afterwards
    // tells the old page from the new one.
    QString body = QStringLiteral("<h1 id='v'>%1</h1>").arg(marker);
    for (int i = 0; i < 300; ++i)
        body += QStringLiteral("<p>Paragraph %1 of a page that prints on a few sheets of paper.</p>").arg(i);
    return body;
}

// Margins given without a unit are in points, so 10 is about 3.5 mm on each side.
const QPageLayout kA4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10));

} // namespace

TEST(ExportPageLoader, AStopWhileAPrintRunsEmptiesThePageAfterThePrint)
{
    // Stopping a page's navigation while its print request is on its way brought the whole
    // application down. The print now reports first; the page is emptied after it, and a load
    // asked for meanwhile starts after the emptying; the page prints again afterwards.
    for (const int delayMs : {0, 10, 60}) {
        for (const bool loadAfterStop : {false, true}) {
            SCOPED_TRACE(QStringLiteral("delay %1 ms, load after the stop: %2").arg(delayMs).arg(loadAfterStop).toStdString());
            LoaderFixture f;
            ASSERT_TRUE(f.loadAndWait(longPage(QStringLiteral("old"))));
            // Counted instead of flagged, so that a print reported a second time, by the stop for
            // instance, would be noticed at the end of the round.
            int reports = 0;
            f.loader.printToPdf([&reports](const QByteArray &) { ++reports; }, kA4);
            // The state must be set as soon as printToPdf returns, since a stop can follow at
            // once.
            EXPECT_TRUE(f.loader.isPrinting());
            if (delayMs > 0)
                waitFor([] { return false; }, std::chrono::milliseconds(delayMs));
            f.loader.stop();
            // 1 here, from the first page. Both branches below add one more load, so the count
            // must end at 2, with nothing added by the stop or the emptying.
            const qsizetype loadsBefore = f.loadedSpy.count();
            if (loadAfterStop)
                f.loader.load(QStringLiteral("<p id='v'>new</p>"), QUrl::fromLocalFile(f.docs));
            // A stopped print still has to call back. Its data is not looked at, only that it
            // reports.
            ASSERT_TRUE(waitFor([&] { return reports == 1; }, std::chrono::seconds(30)));
            EXPECT_FALSE(f.loader.isPrinting());
            if (loadAfterStop) {
                ASSERT_TRUE(waitFor([&] { return f.loadedSpy.count() > loadsBefore; }, std::chrono::seconds(20)));
                EXPECT_TRUE(f.loadedSpy.last());
                EXPECT_EQ(runScript(*f.loader.page(), QStringLiteral("document.getElementById('v').textContent")).toString(),
                          QStringLiteral("new"));
            } else {
                // With no load asked for, the page must end up empty; the load after that shows
                // the loader still works.
                ASSERT_TRUE(waitFor([&] { return f.loader.page()->url() == QUrl(QStringLiteral("about:blank")); }));
                ASSERT_TRUE(f.loadAndWait(QStringLiteral("<p>new</p>")));
            }
            waitFor([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_EQ(f.loadedSpy.count(), loadsBefore + 1);
            EXPECT_EQ(reports, 1);

            QByteArray pdf;
            // An empty result is how a failed print would look, and the wait below is for data
            // that is not empty. Storing a word instead ends the wait at once and shows up in the
            // message of the %PDF check.
            f.loader.printToPdf([&pdf](const QByteArray &data) { pdf = data.isEmpty() ? QByteArray("none") : data; }, kA4);
            ASSERT_TRUE(waitFor([&] { return !pdf.isEmpty(); }, std::chrono::seconds(30)));
            EXPECT_TRUE(pdf.startsWith("%PDF")) << pdf.left(16).toStdString();
        }
    }
}

TEST(ExportPageLoader, ALoaderThatGoesWhileItsPagePrintsLeavesThePageUntilThePrintReported)
{
    // Deleting a page under a running print brought the whole application down (a sheet closed
    // with its window while it printed).
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped);
        // Held by pointer so that the test can destroy the loader at a chosen moment, in the
        // middle of the print.
        auto f = std::make_unique<LoaderFixture>();
        ASSERT_TRUE(f->loadAndWait(longPage(QStringLiteral("gone"))));
        // Kept outside the fixture because the print reports after the fixture is gone.
        bool reported = false;
        f->loader.printToPdf([&reported](const QByteArray &) { reported = true; }, kA4);
        if (stopped)
            f->loader.stop();
        // These pointers do not own anything and become null when their object is deleted, so they
        // show how long the page and the profile outlive the loader.
        const QPointer<QWebEnginePage> page(f->loader.page());
        const QPointer<QWebEngineProfile> profile(f->loader.profile());
        f.reset();
        // No event has been processed since the reset, so the print cannot have reported yet and
        // the page must still exist.
        EXPECT_FALSE(page.isNull());
        // The page must not be kept for good either: after the report both it and its profile have
        // to go.
        ASSERT_TRUE(waitFor([&] { return reported && page.isNull() && profile.isNull(); }, std::chrono::seconds(30)));
        // A fresh loader shows that web pages still load in this application after the delayed
        // deletion.
        LoaderFixture next;
        EXPECT_TRUE(next.loadAndWait(QStringLiteral("<p>after</p>")));
    }
}

TEST(PdfPageAssembler, TheExportPageHighlightsEachCodeBlockOnce)
{
    // The page's own configuration script highlights the code on DOMContentLoaded; the
    // highlighter's automatic run would do it all again. A script at the end of the body counts
    // the highlights of each block.
    QMRMarkdownToHTMLInfo info;
    info.isHaveCodeBlock = true;
    // The inline script runs while the body is parsed, before DOMContentLoaded, so its hook is in
    // place when highlighting starts. It uses Prism directly, so the head scripts must already
    // have defined it.
    const QString body = QStringLiteral(
        "<pre><code class='language-javascript'>var a = 1;</code></pre>"
        "<pre><code class='language-javascript'>function b() { return 2; }</code></pre>"
        "<script>window.highlights = 0; Prism.hooks.add('before-highlight', function () { ++window.highlights; });"
        "</script>");
    const QString page = PdfPageAssembler::pageHTML(body, QString(), QString(), QString(),
                                                    PdfPageAssembler::headScripts(PdfRenderOptions(), info));
    LoaderFixture f;
    ASSERT_TRUE(f.loadAndWait(page));
    QWebEnginePage &webPage = *f.loader.page();
    // Two blocks highlighted once give 2; a second, automatic run would give 4.
    EXPECT_EQ(runScript(webPage, QStringLiteral("window.highlights")).toInt(), 2);
    // The count alone would not show a result, so each block must also contain a marked keyword,
    // such as var or function.
    EXPECT_TRUE(runScript(webPage, QStringLiteral("Array.from(document.querySelectorAll('pre code'))"
                                                  ".every(c => c.querySelector('.token.keyword'))"))
                    .toBool());
    // One toolbar wrapper for each block.
    EXPECT_EQ(runScript(webPage, QStringLiteral("document.querySelectorAll('div.code-toolbar').length")).toInt(), 2);
}
