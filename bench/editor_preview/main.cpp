// Prints, per generated document size (headings, lists, code, tables, links), each size and its
// double: open_read (the file read into a document), open_first_frame (from the open, the read
// included, to the editor's first painted frame; _cpu: the main thread's CPU time in it),
// open_whole_text (until the rest of a long text has gone in after that frame; _cpu as above),
// open_fill_longest_wait (the longest the event loop waited meanwhile),
// open_first_screen_formats (until the first screen's lines carry the highlighter's formats;
// open_first_screen_formats_while_filling: 1 when that came before the text was whole),
// keystroke, markdown_render (one render of the whole text) and
// markdown_render_after_edit (one word typed, with the memory of the render before),
// preview_load (until the page shows content) and preview_load_whole (until it holds all of it),
// and preview_update (median of three, on a settled page), all in ms.
// preview_update is read from a mutation observer in the page; preview_update_drawn adds the next
// frame; preview_update_textcontent is the same update found by searching the content's text.
// An update that has not reached the page after 30 s is printed as a "# ... missed" line with the
// page's state, and preview_update_missed is 1 (0 when every update arrived). A question to the
// page that has no answer after 30 s is printed as a "# page_answer missed" line, page_answer_missed
// is 1 and the size's figures that need the page are given up.
// The keystroke figure is the text view's and the editor's change road with the highlighter the
// editor has registered (the plain one when none is).
// peak_memory is the largest sum, sampled from the editor's opening to the last preview update, of
// the resident sizes of the bench and all its processes (the web engine's too), and
// peak_memory_main_process that of the bench's own process; memory_at_end_pss the sum at that
// point with shared pages counted once. The bench's own work that the application does not do (a
// second editor for keystroke_plain_highlighter, the whole renders of markdown_render) comes after
// that. It ends with the time(2n)/time(n) ratios and the machine's load.
#include "editor/controller/QMREditorVC.h"
#include "platform/HeapPages.h"
#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/controller/EditorHighlighter.h"
#include "editor/textview/QMREditorTextView.h"
#include "highlight/QMRMarkdownHighlighter.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWebViewPool.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/UrlSchemes.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWebEnginePage>

#include "../common/BenchSupport.h"
#include "../../tests/common/ProcessTreeMemory.h"

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The figures printed, by name and size, for the ratios at the end.
std::map<std::string, std::map<std::string, double>> &figures()
{
    static std::map<std::string, std::map<std::string, double>> all;
    return all;
}

void figure(const char *name, const char *label, double value, const char *unit, int decimals = 1)
{
    std::printf("%s-%s: %.*f %s\n", name, label, decimals, value, unit);
    std::fflush(stdout);
    figures()[name][label] = value;
}

QByteArray generated(qsizetype bytes)
{
    QByteArray text;
    int n = 0;
    while (text.size() < bytes) {
        ++n;
        text += "## Heading " + QByteArray::number(n) + "\n\nSome text with a [link](https://example.com/" +
                QByteArray::number(n) + ") and *emphasis*.\n\n- one\n- two\n  - nested\n\n```cpp\nint x = " +
                QByteArray::number(n) + ";\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    }
    return text;
}

// `condition`, asked at most every `everyMs`: each look is a round trip to the page, which would
// otherwise be asked again and again while it works.
std::function<bool()> paced(std::function<bool()> condition, int everyMs = 10)
{
    auto last = std::make_shared<QElapsedTimer>();
    return [condition = std::move(condition), last, everyMs] {
        if (last->isValid() && last->elapsed() < everyMs)
            return false;
        last->start();
        return condition();
    };
}

// How long a script run in the page may take to answer. A page that has not answered by then is
// stuck (or its renderer is gone): the figures of the size that need the page are given up.
constexpr int kPageAnswerLimitMs = 30000;

// Set when the page of the size being measured did not answer in time: it is not asked again, and
// every wait that asks it ends.
bool &pageSilent()
{
    static bool silent = false;
    return silent;
}

// The answer of a script run in the page, waited for; null once the page did not answer in time.
QVariant pageAnswer(QMREditorVC &editor, const QString &script)
{
    if (pageSilent())
        return {};
    // Shared with the call-back, which may answer after this has given up.
    const auto answer = std::make_shared<std::optional<QVariant>>();
    editor.previewWebView()->page()->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
    if (!bench::waitUntil([&] { return answer->has_value(); }, kPageAnswerLimitMs)) {
        pageSilent() = true;
        std::printf("# page_answer missed: the page did not answer in %d ms to: %s\n", kPageAnswerLimitMs,
                    qPrintable(script.simplified().left(100)));
        return {};
    }
    return answer->value();
}

// Watches the content for the block holding `marker`: the page notes the wall-clock time when it
// is put in (the mutation observer runs as the script that changed the content ends) and when
// the next frame after that has been drawn.
void watchFor(QMREditorVC &editor, const QString &marker)
{
    pageAnswer(editor, QStringLiteral(R"JS(
(function (marker) {
  window.velto_bench_seen = 0;
  window.velto_bench_drawn = 0;
  var ct = document.getElementById('markdown_content');
  var observer = new MutationObserver(function (records) {
    for (var i = 0; i < records.length; i++) {
      var added = records[i].addedNodes;
      for (var j = 0; j < added.length; j++) {
        if ((added[j].textContent || '').indexOf(marker) >= 0) {
          window.velto_bench_seen = Date.now();
          observer.disconnect();
          requestAnimationFrame(function () {
            setTimeout(function () { window.velto_bench_drawn = Date.now(); }, 0);
          });
          return;
        }
      }
    }
  });
  observer.observe(ct, { childList: true, subtree: true });
  return true;
})('%1');
)JS")
                               .arg(marker));
}

// What the page holds of `marker` when an update did not show it: its content's version, whether
// its kept HTML or its elements hold the marker, and where the page is scrolled.
QString pageStateFor(QMREditorVC &editor, const QString &marker)
{
    if (pageSilent())
        return QStringLiteral("no answer");
    return pageAnswer(editor, QStringLiteral(R"JS(
(function (marker) {
  var ct = document.getElementById('markdown_content');
  var s = { version: ct ? ct.velto_version : null, fetching: velto_content_fetch !== null,
            inElements: ct ? ct.textContent.indexOf(marker) >= 0 : false, scrollY: window.scrollY,
            height: document.body.scrollHeight, seen: window.velto_bench_seen || 0 };
  if (velto_lazy) {
    var parts = velto_lazy.parts, groups = velto_lazy.groups, built = [];
    s.parts = parts.length;
    s.groups = groups.length;
    for (var i = 0; i < parts.length; i++) { if (parts[i].indexOf(marker) >= 0) { s.inPart = i; break; } }
    for (var g = 0; g < groups.length; g++) {
      if (groups[g].nodes) { built.push(g); }
      if (s.inPart !== undefined && groups[g].start <= s.inPart && s.inPart < groups[g].start + groups[g].count) {
        s.inGroup = g; s.groupBuilt = !!groups[g].nodes; s.groupLine = velto_lazy_line(groups[g]);
      }
    }
    s.built = built.join(',');
  }
  return JSON.stringify(s);
})('%1');
)JS")
                                  .arg(marker))
        .toString();
}

// Whether the page shows a heading: a look at its first one, cheap at any size (the content's
// whole text, asked while the page builds a 10 MB document, would take the page's main thread a
// while at every look).
bool pageShowsHeading(QMREditorVC &editor, const QString &marker)
{
    return pageAnswer(editor, QStringLiteral("(function () { var c = document.getElementById('markdown_content');"
                                             " var h = c && c.querySelector('h1,h2,h3,h4,h5,h6');"
                                             " return !!h && h.textContent.indexOf('%1') >= 0; })()")
                                  .arg(marker))
        .toBool();
}

bool pageContains(QMREditorVC &editor, const QString &marker)
{
    return pageAnswer(editor, QStringLiteral("document.getElementById('markdown_content').textContent.indexOf('%1') >= 0")
                                  .arg(marker))
        .toBool();
}

// One key typed in the middle of the text until the text view has painted it, with the work the
// keystroke posted (the highlighter's pass) done: the median of five, each after the editor has
// finished what was pending.
double keystroke(QMREditorVC &editor, qsizetype position)
{
    QTextCursor cursor(editor.textView()->document());
    cursor.setPosition(int(position));
    editor.textView()->setTextCursor(cursor);
    std::vector<double> runs;
    for (int k = 0; k < 5; ++k) {
        bench::waitUntil([] { return false; }, 300);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(editor.textView(), Qt::Key_A);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        editor.textView()->viewport()->grab();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

} // namespace

int main(int argc, char **argv)
{
    // As the application starts (see there).
    velto::platform::restartWithHugePageHeap(argv);
    velto::platform::restoreTunablesForChildren();
    velto::platform::keepFreedHeapForReuse();
    QTemporaryDir home;
    // Everything the settings and the library touch stays in a temporary home.
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.filePath("config")), 1);
    setenv("XDG_DATA_HOME", qPrintable(home.filePath("data")), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    velto::platform::registerApplicationUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The bench's own pool: its web views and their profiles go before the application object.
    QMRWebViewPool pool;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::reportLoad();
    // An argument limits the sizes: "1MB" stops after the 1 MB document, "=1MB" runs only that one.
    QString last = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("20MB");
    const bool onlyOne = last.startsWith(QLatin1Char('='));
    if (onlyOne)
        last.remove(0, 1);

    // Each size and its double (n and 2n); the preview of the largest is not timed.
    const std::pair<const char *, qsizetype> sizes[] = {{"100KB", qsizetype(100) << 10}, {"1MB", qsizetype(1) << 20},
                                                        {"2MB", qsizetype(2) << 20},    {"10MB", qsizetype(10) << 20},
                                                        {"20MB", qsizetype(20) << 20}};
    for (const auto &[label, bytes] : sizes) {
        if (onlyOne && last != QLatin1String(label))
            continue;
        const QString path = home.filePath(QStringLiteral("doc-%1.md").arg(label));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(generated(bytes)) < 0)
            return 1;
        file.close();
        // The resident memory of all processes, sampled while this size runs (cheaply: the
        // proportional sizes would take the main thread for a while on each sample).
        qint64 peakMemory = 0;
        qint64 peakMain = 0;
        QTimer sampler;
        const auto sample = [&peakMemory, &peakMain] {
            peakMemory = std::max(peakMemory, velto::test::processTreeMemory(false).rssBytes);
            peakMain = std::max(peakMain, bench::ownStatusBytes("VmRSS:"));
        };
        QObject::connect(&sampler, &QTimer::timeout, sample);
        sampler.start(200);

        // From the open: the file read and its text set up, then the editor made and painted.
        QElapsedTimer timer;
        timer.start();
        const qint64 openCpu = bench::threadCpuNs();
        auto document = std::make_shared<QMRZNDocument>();
        const QUrl url = QUrl::fromLocalFile(path);
        DocumentError error;
        if (!document->readFromURL(url, DocumentController::typeForContentsOfURL(url), &error))
            return 1;
        figure("open_read", label, double(timer.nsecsElapsed()) / 1e6, "ms");
        auto editor = std::make_unique<QMREditorVC>(document, QStringLiteral("bench-%1").arg(label));
        editor->setWebViewPool(&pool);
        editor->resize(1200, 800);
        editor->show();
        editor->grab();
        figure("open_first_frame", label, double(timer.nsecsElapsed()) / 1e6, "ms");
        figure("open_first_frame_cpu", label, double(bench::threadCpuNs() - openCpu) / 1e6, "ms");
        // A long text goes on going in after the first frame, by slices on the event loop: until
        // it is whole, and the longest the event loop waited meanwhile (a slice and the frame
        // after it).
        {
            QElapsedTimer gap;
            gap.start();
            qint64 longestGap = 0;
            QTimer probe;
            probe.setInterval(0);
            // The view's own storage: asking the document for it would put the rest in at once.
            QTextDocument *shown = editor->textView()->document();
            const auto firstScreenHasFormats = [shown] {
                QTextBlock block = shown->begin();
                for (int n = 0; block.isValid() && n < 40; ++n, block = block.next()) {
                    if (!QMRMarkdownHighlighter::formatsOf(block).isEmpty())
                        return true;
                }
                return false;
            };
            qint64 formatsAt = -1;
            bool formatsWhileFilling = false;
            const auto seeFormats = [&] {
                if (formatsAt < 0 && firstScreenHasFormats()) {
                    formatsAt = timer.nsecsElapsed();
                    formatsWhileFilling = document->isTextFilling();
                }
            };
            QObject::connect(&probe, &QTimer::timeout, [&] {
                longestGap = std::max(longestGap, gap.nsecsElapsed());
                seeFormats();
                gap.restart();
            });
            probe.start();
            bench::waitUntil([&] { return !document->isTextFilling(); }, 120000);
            probe.stop();
            figure("open_whole_text", label, double(timer.nsecsElapsed()) / 1e6, "ms");
            figure("open_whole_text_cpu", label, double(bench::threadCpuNs() - openCpu) / 1e6, "ms");
            figure("open_fill_longest_wait", label, double(longestGap) / 1e6, "ms");
            bench::waitUntil([&] {
                seeFormats();
                return formatsAt >= 0;
            }, 120000);
            figure("open_first_screen_formats", label, double(formatsAt) / 1e6, "ms");
            figure("open_first_screen_formats_while_filling", label, formatsWhileFilling ? 1. : 0., "", 0);
        }

        figure("keystroke", label, keystroke(*editor, bytes / 2), "ms", 2);
        if (bytes <= (qsizetype(10) << 20)) {
            // Loaded once the page shows content: a long page builds only the part on screen, which
            // is where the caret left it (the middle of the text), not necessarily its first heading.
            // The typing above may have loaded the page already (the live preview's timer): it
            // is loaded again, as a theme change or a killed renderer would, so the figure is a
            // whole load of the page and its content.
            const bool wasLoaded = editor->isWkWebViewContentLoaded();
            timer.restart();
            editor->setupEditorAndPreviewViewMode();
            if (wasLoaded)
                editor->reloadPreviewWebView();
            editor->renderEditorPreviewWebViewIfNeeded();
            const bool loaded = bench::waitUntil([&] { return editor->isWkWebViewContentLoaded(); }, 240000)
                && bench::waitUntil(paced([&] {
                    return pageSilent() || pageShowsHeading(*editor, QStringLiteral("Heading "));
                }), 240000)
                && !pageSilent();
            figure("preview_load", label, double(timer.nsecsElapsed()) / 1e6, "ms");
            // A long page shows the part at the editor's line while the rest arrives: until the
            // page holds all of its content.
            const bool whole = loaded && bench::waitUntil(paced([&] {
                return pageSilent() || pageAnswer(*editor, QStringLiteral("velto_content_fetch === null")).toBool();
            }), 240000) && !pageSilent();
            if (whole)
                figure("preview_load_whole", label, double(timer.nsecsElapsed()) / 1e6, "ms");
            if (loaded) {
                // The page settles first; then the median of three updates, each typed in the middle.
                bench::waitUntil([] { return false; }, 3000);
                // preview_update: from the timer to the block with the typed text in the page's
                // content, as the page's own mutation observer saw it (a few cheap polls of the
                // time it noted); preview_update_drawn: to the end of the next frame after it.
                // An update that has not reached the page in this long is reported as missed (a
                // failure line) instead of holding the bench until its own timeout.
                constexpr int kUpdateLimitMs = 30000;
                bool missed = false;
                std::vector<double> runs;
                std::vector<double> drawn;
                for (int k = 0; k < 3; ++k) {
                    const QString marker = QStringLiteral("zqmarker%1").arg(k);
                    watchFor(*editor, marker);
                    editor->textView()->typeText(marker + QLatin1Char(' '));
                    const qint64 start = QDateTime::currentMSecsSinceEpoch();
                    editor->doLivePreviewAction();
                    qint64 seen = 0;
                    qint64 drawnAt = 0;
                    const bool arrived = bench::waitUntil(
                        [&] {
                            const QVariantList times =
                                pageAnswer(*editor, QStringLiteral("[window.velto_bench_seen, window.velto_bench_drawn]"))
                                    .toList();
                            seen = times.value(0).toLongLong();
                            drawnAt = times.value(1).toLongLong();
                            if (!drawnAt && !pageSilent())
                                bench::waitUntil([] { return false; }, 5);
                            return drawnAt != 0 || pageSilent();
                        },
                        kUpdateLimitMs) && !pageSilent();
                    if (!arrived) {
                        std::printf("# preview_update-%s missed: update %d not in the page after %d ms; page: %s\n", label,
                                    k, kUpdateLimitMs, qPrintable(pageStateFor(*editor, marker)));
                        missed = true;
                        break;
                    }
                    runs.push_back(double(seen - start));
                    drawn.push_back(double(drawnAt - start));
                    bench::waitUntil([] { return false; }, 1000);
                }
                figure("preview_update_missed", label, missed ? 1. : 0., "", 0);
                if (!missed) {
                    std::sort(runs.begin(), runs.end());
                    std::sort(drawn.begin(), drawn.end());
                    figure("preview_update", label, runs[1], "ms");
                    figure("preview_update_drawn", label, drawn[1], "ms");
                }

                // The earlier probe: the content's whole text searched for the typed text until it
                // is found. Each search takes the page's main thread for a while, and one that
                // comes after the update waits for the frame that follows it.
                std::vector<double> polled;
                for (int k = 0; k < 3 && !missed; ++k) {
                    const QString marker = QStringLiteral("zqpolled%1").arg(k);
                    editor->textView()->typeText(marker + QLatin1Char(' '));
                    timer.restart();
                    editor->doLivePreviewAction();
                    if (!bench::waitUntil([&] { return pageSilent() || pageContains(*editor, marker); }, kUpdateLimitMs)
                        || pageSilent()) {
                        std::printf("# preview_update_textcontent-%s missed: update %d not in the page after %d ms; "
                                    "page: %s\n",
                                    label, k, kUpdateLimitMs, qPrintable(pageStateFor(*editor, marker)));
                        missed = true;
                        break;
                    }
                    polled.push_back(double(timer.nsecsElapsed()) / 1e6);
                    bench::waitUntil([] { return false; }, 1000);
                }
                if (!missed) {
                    std::sort(polled.begin(), polled.end());
                    figure("preview_update_textcontent", label, polled[1], "ms");
                }
            } else {
                std::printf("# preview_update-%s failed to load\n", label);
            }
            figure("page_answer_missed", label, pageSilent() ? 1. : 0., "", 0);
            pageSilent() = false;
        }
        sample();
        sampler.stop();
        const velto::test::ProcessTreeMemory now = velto::test::processTreeMemory();
        figure("peak_memory", label, double(peakMemory) / 1048576.0, "MB", 0);
        figure("peak_memory_main_process", label, double(peakMain) / 1048576.0, "MB", 0);
        figure("memory_at_end_pss", label, double(now.pssBytes) / 1048576.0, "MB", 0);

        // The bench's own work, after the memory is taken: a second editor and whole renders of
        // the text are not what the application holds.
        {
            // The same keystroke with the plain highlighter: the difference is the live highlighter's share.
            auto plainDocument = std::make_shared<QMRZNDocument>();
            if (plainDocument->readFromURL(url, DocumentController::typeForContentsOfURL(url), &error)) {
                EditorHighlighter::setFactory([](QMRZNDocument &d, QMREditorTextView &v, const QString &theme, qint64) {
                    return EditorHighlighter::makePlain(d, v, theme);
                });
                QMREditorVC plain(plainDocument, QStringLiteral("bench-plain-%1").arg(label));
                plain.setWebViewPool(&pool);
                plain.resize(1200, 800);
                plain.show();
                plain.grab();
                // As above: typed in the middle of the whole text, not at the top of its first pieces.
                bench::waitUntil([&] { return !plainDocument->isTextFilling(); }, 120000);
                figure("keystroke_plain_highlighter", label, keystroke(plain, bytes / 2), "ms", 2);
                plain.clearAllResources();
                EditorHighlighter::setFactory({});
            }
            plainDocument->close();
        }

        // The markdown engine's share of a preview update: one render of the whole text.
        timer.restart();
        QMRMarkdownParser::htmlStringByMarkdownString(document->documentPureString(), true, false, false, false, false,
                                                      false, false, true, 0, nullptr);
        figure("markdown_render", label, double(timer.nsecsElapsed()) / 1e6, "ms");
        {
            // The same after a word typed in the middle, with the memory of that render (what the
            // live preview's updates do): only the part typed in is rendered again.
            QMRMarkdownRenderMemory memory;
            QString text = document->documentPureString();
            QMRMarkdownToHTMLInfo info;
            QMRMarkdownParser::htmlStringByMarkdownString(text, true, false, false, false, false, false, false, true, 0,
                                                          &info, &memory);
            text.insert(text.size() / 2, QStringLiteral("typed "));
            timer.restart();
            QMRMarkdownParser::htmlStringByMarkdownString(text, true, false, false, false, false, false, false, true, 0,
                                                          &info, &memory);
            figure("markdown_render_after_edit", label, double(timer.nsecsElapsed()) / 1e6, "ms");
        }

        editor->clearAllResources();
        editor.reset();
        document->close();
        // The pool would keep this size's web views, and their renderers, for the next size.
        pool.releaseAllViews();
        bench::waitUntil([] { return false; }, 1000);
        // And the heap this size freed goes back to the system, so the next size starts clean.
        malloc_trim(0);
        if (last == QLatin1String(label))
            break;
    }
    // time(2n)/time(n) for each figure measured at both sizes.
    for (const auto &[name, bySize] : figures()) {
        for (const auto &[small, large] : {std::pair<const char *, const char *>{"1MB", "2MB"}, {"10MB", "20MB"}}) {
            const auto n = bySize.find(small), twice = bySize.find(large);
            if (n != bySize.end() && twice != bySize.end() && n->second > 0)
                std::printf("%s-ratio-%s-%s: %.2f x\n", name.c_str(), large, small, twice->second / n->second);
        }
    }
    bench::reportLoad();
    return 0;
}
